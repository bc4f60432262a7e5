#pragma once

#include "FieldDef.h"

#include <QString>
#include <QStringView>
#include <QVariant>

// How a DataSet holds, converts, shows and orders the values of its fields.
//
// Values are held as QVariant: QString for String, qint64 for Integer/LargeInt, double for Float, QDate for Date,
// QDateTime for DateTime, bool for Boolean; a null QVariant is an empty value.
namespace FieldValue {

// Converts `in` to the type of `field` (texts in the pt-BR forms: decimal comma, dd/mm/yyyy). A null or blank value
// gives a null one; a text longer than the field's size is cut. False, with the user's message in `error`, when the
// value does not convert or does not fit the field.
bool convert(const FieldDef& field, const QVariant& in, QVariant& out, QString& error);

// True when `value` is already what convert() makes of it for `field`: null, or a value of the field's own type that
// fits it.
bool isStoredForm(const FieldDef& field, const QVariant& value);

// The plain text of a stored value, the way the table hands it out (no display format); "" for an empty value.
QString plainText(FieldType type, const QVariant& value);

// Orders two stored values of one type (-1, 0, 1); an empty value comes before any other.
int compare(const QVariant& a, const QVariant& b, FieldType type, bool caseInsensitive);

// '%' matches any run of characters, '_' exactly one; everything else stands for itself.
bool likeMatch(QStringView text, QStringView pattern, bool caseInsensitive);

// The type's name as messages show it ("texto", "inteiro", ...).
QString typeName(FieldType type);

} // namespace FieldValue
