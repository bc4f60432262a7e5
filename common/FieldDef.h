#pragma once

#include <QString>

// The type and the definition of one column of a DataSet.
enum class FieldType { String, Integer, LargeInt, Float, Date, DateTime, Boolean };

struct FieldDef {
    QString name;
    FieldType type = FieldType::String;
    int size = 0; // characters for String; 0 means unbounded
    bool required = false;
    bool visible = true;
    bool readOnly = false;
    QString label;         // caption shown in grids; the name when empty
    int displayWidth = 0;  // in characters; 0 means automatic
    QString displayFormat; // e.g. "#,###,##0.00", "dd/mm/yyyy"
    QString editFormat;
    QString editMask;
    QString displayLabel() const { return label.isEmpty() ? name : label; }

    // A field in one expression: FieldDef::of("XNOME", FieldType::String, 70, "Nome", 50).asRequired().
    static FieldDef of(const QString& name, FieldType type = FieldType::String, int size = 0, const QString& label = {},
                       int displayWidth = 0) {
        FieldDef f;
        f.name = name;
        f.type = type;
        f.size = size;
        f.label = label;
        f.displayWidth = displayWidth;
        return f;
    }
    FieldDef asHidden() const {
        FieldDef f = *this;
        f.visible = false;
        return f;
    }
    FieldDef asRequired() const {
        FieldDef f = *this;
        f.required = true;
        return f;
    }
    FieldDef withFormat(const QString& format) const {
        FieldDef f = *this;
        f.displayFormat = format;
        return f;
    }
};
