/*
 * Turns any QVariant into the one stored form a field's type keeps, and reads stored values back
 * as text, as an order and as LIKE matches. convert() dispatches on the field's type and sorts its
 * input by kind with the helpers above the public functions: integral, floating, text, or a Qt
 * date type. Texts are parsed in the pt-BR forms of FormatoBR and textToBool, and anything else is
 * refused with a message built from typeName(). isStoredForm() accepts exactly what convert() can
 * produce. compare() reads values of the column's own type in place and converts the rest.
 */
#include "FieldValue.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>

#include "FormatoBR.h"

#include <cmath>
#include <limits>

namespace {

// Bool is not in this list: convert() handles it apart in each numeric case, and for Float it is
// refused.
bool isIntegral(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isFloating(const QVariant& v) {
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

bool isText(const QVariant& v) {
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray || v.typeId() == QMetaType::QChar;
}

// Trims and lowercases first, so " SIM " becomes "sim" and is read as true; any text not in either
// list leaves `out` untouched and returns false.
bool textToBool(const QString& text, bool& out) {
    const QString s = text.trimmed().toLower();
    static const QStringList yes = {QStringLiteral("true"), QStringLiteral("t"), QStringLiteral("s"),
                                    QStringLiteral("sim"), QStringLiteral("1")};
    static const QStringList no = {QStringLiteral("false"), QStringLiteral("f"),   QStringLiteral("n"),
                                   QStringLiteral("não"),   QStringLiteral("nao"), QStringLiteral("0")};
    // The comma sets `out` and then gives true for having recognised the text.
    if (yes.contains(s))
        return out = true, true;
    if (no.contains(s))
        return out = false, true;
    return false;
}

// Formats are tried in order and the first valid date wins; an invalid QDate means no format
// matched, and convert() refuses it.
QDate textToDate(const QString& text) {
    for (const char* f : {"dd/MM/yyyy", "d/M/yyyy", "yyyy-MM-dd"}) {
        const QDate d = QDate::fromString(text, QLatin1String(f));
        if (d.isValid())
            return d;
    }
    return {};
}

// A text with no time part falls back to a date alone at the start of its day, so "01/02/2024"
// gives midnight of that day.
QDateTime textToDateTime(const QString& text) {
    for (const char* f : {"dd/MM/yyyy hh:mm:ss", "dd/MM/yyyy hh:mm", "d/M/yyyy h:mm:ss", "d/M/yyyy h:mm",
                          "yyyy-MM-dd hh:mm:ss", "yyyy-MM-ddThh:mm:ss", "yyyy-MM-ddThh:mm:ss.zzz"}) {
        const QDateTime dt = QDateTime::fromString(text, QLatin1String(f));
        if (dt.isValid())
            return dt;
    }
    const QDate d = textToDate(text);
    return d.isValid() ? d.startOfDay() : QDateTime();
}

// Case folding is applied one character at a time, as likeMatch compares them.
QChar fold(QChar c, bool caseInsensitive) {
    return caseInsensitive ? c.toCaseFolded() : c;
}

} // namespace

// Uses the same texts convert() makes when it turns a value into a String field, so a stored value
// and its converted text agree.
QString FieldValue::plainText(FieldType type, const QVariant& v) {
    if (v.isNull())
        return QString();
    switch (type) {
    case FieldType::String:
        return v.toString();
    case FieldType::Integer:
    case FieldType::LargeInt:
        return QString::number(v.toLongLong());
    case FieldType::Float:
        return FormatoBR::general(v.toDouble());
    case FieldType::Date:
        return FormatoBR::date(v.toDate());
    case FieldType::DateTime:
        return FormatoBR::dateTime(v.toDateTime());
    case FieldType::Boolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    }
    return v.toString();
}

// Nulls first: two nulls are equal, and a null against any value gives -1 or 1, whatever the type.
int FieldValue::compare(const QVariant& a, const QVariant& b, FieldType type, bool caseInsensitive) {
    const bool an = a.isNull();
    const bool bn = b.isNull();
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    // Relies only on operator<, so it serves qint64, double and int alike.
    const auto three = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    // Sorting a large table compares each value many times: values stored in their column's own type are compared
    // in place; only others take the converting way.
    const int ta = a.metaType().id();
    const int tb = b.metaType().id();
    switch (type) {
    case FieldType::String: {
        const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
        // Reads both strings in place, without a copy, when both variants hold a QString. The
        // result is folded to -1, 0 or 1 because QString::compare may return any negative or
        // positive number.
        const int c = ta == QMetaType::QString && tb == QMetaType::QString
                          ? QString::compare(*static_cast<const QString*>(a.constData()),
                                             *static_cast<const QString*>(b.constData()), cs)
                          : QString::compare(a.toString(), b.toString(), cs);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case FieldType::Integer:
    case FieldType::LargeInt:
        // Only a qlonglong pair is read in place; a mix such as int against qlonglong goes through
        // toLongLong.
        if (ta == QMetaType::LongLong && tb == QMetaType::LongLong)
            return three(*static_cast<const qlonglong*>(a.constData()), *static_cast<const qlonglong*>(b.constData()));
        return three(a.toLongLong(), b.toLongLong());
    case FieldType::Float:
        if (ta == QMetaType::Double && tb == QMetaType::Double)
            return three(*static_cast<const double*>(a.constData()), *static_cast<const double*>(b.constData()));
        return three(a.toDouble(), b.toDouble());
    case FieldType::Date:
        return three(a.toDate().toJulianDay(), b.toDate().toJulianDay());
    case FieldType::DateTime:
        // Compares instants, so the same moment given in two time zones compares equal.
        return three(a.toDateTime().toMSecsSinceEpoch(), b.toDateTime().toMSecsSinceEpoch());
    case FieldType::Boolean:
        // Orders false before true.
        return three(int(a.toBool()), int(b.toBool()));
    }
    return 0;
}

// Matching keeps only the last '%' seen. On a mismatch the pattern goes back to just after that
// '%', and the text restarts one character further on. Example: text "abc", pattern "a%c": 'a'
// matches, and '%' records starP=1, starT=1. Then 'c' against 'b' fails, so p=2 and t=2. Now 'c'
// matches, and p reaches 3, the pattern's size. There is no escape, so '%' and '_' can never be
// matched literally.
bool FieldValue::likeMatch(QStringView text, QStringView pattern, bool caseInsensitive) {
    qsizetype t = 0, p = 0, starP = -1, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == QLatin1Char('%')) {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && (pattern[p] == QLatin1Char('_') ||
                                          fold(pattern[p], caseInsensitive) == fold(text[t], caseInsensitive))) {
            ++p;
            ++t;
        } else if (starP >= 0) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Trailing '%' match the empty rest; an empty text thus matches only a pattern that is empty
    // or all '%'.
    while (p < pattern.size() && pattern[p] == QLatin1Char('%'))
        ++p;
    return p == pattern.size();
}

QString FieldValue::typeName(FieldType type) {
    switch (type) {
    case FieldType::String:
        return QStringLiteral("texto");
    case FieldType::Integer:
    // Both integer types share one name in messages.
    case FieldType::LargeInt:
        return QStringLiteral("inteiro");
    case FieldType::Float:
        return QStringLiteral("numérico");
    case FieldType::Date:
        return QStringLiteral("data");
    case FieldType::DateTime:
        return QStringLiteral("data e hora");
    case FieldType::Boolean:
        return QStringLiteral("lógico");
    }
    return QString();
}

// Mirrors convert()'s results. An empty QString is not a stored form, because convert() turns
// blank text into null. An Integer must fit in 32 bits, a Float must be finite, and dates must be
// valid.
bool FieldValue::isStoredForm(const FieldDef& field, const QVariant& value) {
    if (value.isNull())
        return true;
    switch (field.type) {
    case FieldType::String:
        if (value.typeId() == QMetaType::QString) {
            const QString& text = *static_cast<const QString*>(value.constData());
            return !text.isEmpty() && (field.size <= 0 || text.size() <= field.size);
        }
        return false;
    case FieldType::Integer:
        if (value.typeId() == QMetaType::LongLong) {
            const qint64 n = *static_cast<const qlonglong*>(value.constData());
            return n >= std::numeric_limits<qint32>::min() && n <= std::numeric_limits<qint32>::max();
        }
        return false;
    case FieldType::LargeInt:
        return value.typeId() == QMetaType::LongLong;
    case FieldType::Float:
        return value.typeId() == QMetaType::Double && std::isfinite(*static_cast<const double*>(value.constData()));
    case FieldType::Date:
        return value.typeId() == QMetaType::QDate && static_cast<const QDate*>(value.constData())->isValid();
    case FieldType::DateTime:
        return value.typeId() == QMetaType::QDateTime && static_cast<const QDateTime*>(value.constData())->isValid();
    case FieldType::Boolean:
        return value.typeId() == QMetaType::Bool;
    }
    return false;
}

bool FieldValue::convert(const FieldDef& field, const QVariant& in, QVariant& out, QString& error) {
    // `out` is reset first, so every refusal, and a null input, leave it null.
    out = QVariant();
    if (in.isNull())
        return true;
    const auto refuse = [&]() {
        error = QStringLiteral("O valor '%1' não é válido para o campo '%2' (%3).")
                    .arg(in.toString(), field.displayLabel(), FieldValue::typeName(field.type));
        return false;
    };
    switch (field.type) {
    case FieldType::String: {
        if (in.typeId() == QMetaType::QString) {
            // The usual case, a text for a text field: kept as it is, not copied, when it fits.
            const QString& text = *static_cast<const QString*>(in.constData());
            // When the text fits it is kept as is, and empty text stays null. A text that is too
            // long falls through to the general path below, which cuts it.
            if (field.size <= 0 || text.size() <= field.size) {
                if (!text.isEmpty())
                    out = in;
                return true;
            }
        }
        // Other values are written in the same forms plainText uses: dates as dd/MM/yyyy, floats
        // through FormatoBR::general, bools as "True"/"False". Integers go through canConvert and
        // toString.
        QString s;
        if (in.typeId() == QMetaType::QDate)
            s = FormatoBR::date(in.toDate());
        else if (in.typeId() == QMetaType::QDateTime)
            s = FormatoBR::dateTime(in.toDateTime());
        else if (isFloating(in))
            s = FormatoBR::general(in.toDouble());
        else if (in.typeId() == QMetaType::Bool)
            s = in.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        else if (in.canConvert<QString>())
            s = in.toString();
        else
            return refuse();
        // Example: size 3 and "abcdef" give "abc".
        if (field.size > 0 && s.size() > field.size)
            s.truncate(field.size);
        if (!s.isEmpty())
            out = s;
        return true;
    }
    case FieldType::Integer:
    case FieldType::LargeInt: {
        qint64 v = 0;
        if (isIntegral(in)) {
            // Only the 64-bit unsigned types can exceed qint64, for example 2^63; smaller unsigned
            // types always fit.
            if (in.typeId() == QMetaType::ULongLong || in.typeId() == QMetaType::ULong) {
                if (in.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
                    return refuse();
            }
            v = in.toLongLong();
        } else if (in.typeId() == QMetaType::Bool) {
            v = in.toBool() ? 1 : 0;
        } else if (isFloating(in)) {
            const double d = in.toDouble();
            // The value must be whole and within ±9e18, below qint64's limit of about 9.22e18, so
            // the cast cannot overflow. 3.0 gives 3; 2.5 is refused.
            if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.0e18)
                return refuse();
            v = qint64(d);
        } else if (isText(in)) {
            const QString s = in.toString().trimmed();
            if (s.isEmpty())
                return true;
            bool ok = false;
            // Plain digits are tried first; otherwise the text is read as a pt-BR number. "1.234"
            // reads as 1234 through its thousands group, while "1,5" gives 1.5 and is refused as
            // not whole.
            v = s.toLongLong(&ok, 10);
            if (!ok) {
                const double d = FormatoBR::fromNumberText(s, &ok);
                if (!ok || d != std::trunc(d) || std::fabs(d) > 9.0e18)
                    return refuse();
                v = qint64(d);
            }
        } else {
            return refuse();
        }
        // The 32-bit bound is checked after conversion: 3000000000 is refused for Integer but kept
        // for LargeInt.
        if (field.type == FieldType::Integer &&
            (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max()))
            return refuse();
        out = v;
        return true;
    }
    case FieldType::Float: {
        double d = 0;
        // Bool is neither integral nor floating here, so a bool given to a Float field is refused.
        if (isIntegral(in) || isFloating(in)) {
            d = in.toDouble();
        } else if (isText(in)) {
            const QString s = in.toString().trimmed();
            if (s.isEmpty())
                return true;
            bool ok = false;
            // Only the pt-BR form is read: "1.234,56" gives 1234.56, while "1234.56" is refused
            // because "1234" is too long for a thousands group.
            d = FormatoBR::fromNumberText(s, &ok);
            if (!ok)
                return refuse();
        } else {
            return refuse();
        }
        // Catches infinities and NaN arriving as doubles.
        if (!std::isfinite(d))
            return refuse();
        out = d;
        return true;
    }
    case FieldType::Date: {
        QDate d;
        if (in.typeId() == QMetaType::QDate)
            d = in.toDate();
        else if (in.typeId() == QMetaType::QDateTime)
            d = in.toDateTime().date();
        else if (isText(in)) {
            const QString s = in.toString().trimmed();
            if (s.isEmpty())
                return true;
            d = textToDate(s);
        }
        if (!d.isValid())
            return refuse();
        out = d;
        return true;
    }
    case FieldType::DateTime: {
        QDateTime dt;
        if (in.typeId() == QMetaType::QDateTime)
            dt = in.toDateTime();
        else if (in.typeId() == QMetaType::QDate)
            dt = in.toDate().startOfDay();
        else if (isText(in)) {
            const QString s = in.toString().trimmed();
            if (s.isEmpty())
                return true;
            dt = textToDateTime(s);
        }
        if (!dt.isValid())
            return refuse();
        out = dt;
        return true;
    }
    case FieldType::Boolean: {
        bool b = false;
        if (in.typeId() == QMetaType::Bool)
            b = in.toBool();
        else if (isIntegral(in))
            b = in.toLongLong() != 0;
        else if (isText(in)) {
            // Blank text gives null, like the other types.
            if (in.toString().trimmed().isEmpty())
                return true;
            if (!textToBool(in.toString(), b))
                return refuse();
        } else
            return refuse();
        out = b;
        return true;
    }
    }
    // Reached only for a value outside FieldType.
    return refuse();
}
