#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

class QIODevice;

// A configuration file with the semantics of Windows profile files: sections and keys are matched
// without regard to case, every read and every write goes to the file (nothing is cached), a missing
// file, section or key, or a value that does not convert, yields the caller's default.
// The file is Windows-1252 text with CR LF (CR alone and LF alone are read as line ends too); a write rewrites it
// through a temporary file, so a failed write never leaves half a file, and leaves it readable by its owner alone,
// as it holds a password. Names or values holding CR or LF, and sections or keys holding
// "=", "[" or "]", are refused.
class IniFile {
public:
    explicit IniFile(const QString& path);

    QString path() const { return m_path; }
    // True when the file exists but cannot be read: every read then gives its default, which must not be taken for
    // a value that is missing.
    bool unreadable() const;

    QString readString(const QString& section, const QString& key, const QString& def = {}) const;
    int readInteger(const QString& section, const QString& key, int def = 0) const;
    bool readBool(const QString& section, const QString& key, bool def = false) const; // any non-zero integer is true
    QDate readDate(const QString& section, const QString& key, const QDate& def = {}) const; // dd/mm/yyyy
    bool valueExists(const QString& section, const QString& key) const;
    bool sectionExists(const QString& section) const;
    QStringList readSection(const QString& section) const; // the keys of a section, as written

    // Each returns false, with lastError() set, when the name or value is refused or the file cannot be written.
    bool writeString(const QString& section, const QString& key, const QString& value);
    // The same change, the file's whole new content going into `device` rather than replacing the file.
    bool writeString(const QString& section, const QString& key, const QString& value, QIODevice& device);
    bool writeInteger(const QString& section, const QString& key, int value);
    bool writeBool(const QString& section, const QString& key, bool value);
    bool writeDate(const QString& section, const QString& key, const QDate& value);
    bool deleteKey(const QString& section, const QString& key);

    QString lastError() const { return m_lastError; }

private:
    bool write(const QString& section, const QString& key, const QString* value, QIODevice* device = nullptr);

    QString m_path;
    mutable QString m_lastError;
};
