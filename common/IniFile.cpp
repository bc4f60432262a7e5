/*
 * Implements IniFile by reading the whole file into a list of lines on every call, finding a
 * "[section]" header and a "key=value" line by trimmed, case-insensitive comparison, and taking
 * the trimmed text after the first "=". The typed reads build on readString() and fall back to the
 * caller's default when the text does not convert. Every change goes through write(), which checks
 * the names, rereads the file, edits the line list in place and writes the whole text back as
 * Windows-1252 with CR LF, either into a given device or through a save file.
 */
#include "IniFile.h"

#include "AtomicWrite.h"
#include "Windows1252.h"

#include <QFile>
#include <QSaveFile>

namespace {

struct Lines {
    QStringList lines;
    // A missing file stays readable with no lines, so reads give their defaults and a write
    // creates the file.
    bool readable = true; // false when the file exists but cannot be read
};

Lines readLines(const QString& path) {
    Lines out;
    QFile file(path);
    if (!file.exists())
        return out;
    if (!file.open(QIODevice::ReadOnly)) {
        out.readable = false;
        return out;
    }
    out.lines = textLines(fromWindows1252(file.readAll()));
    return out;
}

// The section name of a "[name]" line, or a null string for any other line.
QString sectionOf(const QString& line) {
    const QString t = line.trimmed();
    if (t.size() >= 2 && t.startsWith('[') && t.endsWith(']'))
        return t.mid(1, t.size() - 2).trimmed();
    return QString();
}

// Splits "key=value"; false for a line that holds no "=".
bool keyValueOf(const QString& line, QString& key, QString& value) {
    // Only the first "=" splits the line, so a value may hold "=" itself: "url=a=b" gives key
    // "url" and value "a=b".
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return false;
    key = line.left(eq).trimmed();
    value = line.mid(eq + 1).trimmed();
    return true;
}

// Index range [begin, end) of a section's body; begin is -1 when the section is missing.
std::pair<int, int> findSection(const QStringList& lines, const QString& section) {
    for (int i = 0; i < lines.size(); ++i) {
        const QString name = sectionOf(lines[i]);
        // The first matching header wins, so a repeated section further down is never read. Its
        // body runs up to the next header or the end of the file, blank lines included.
        if (!name.isNull() && name.compare(section.trimmed(), Qt::CaseInsensitive) == 0) {
            int end = i + 1;
            while (end < lines.size() && sectionOf(lines[end]).isNull())
                ++end;
            return {i + 1, end};
        }
    }
    return {-1, -1};
}

int findKey(const QStringList& lines, std::pair<int, int> range, const QString& key) {
    // The i >= 0 test makes the {-1, -1} range of a missing section yield no key.
    for (int i = range.first; i >= 0 && i < range.second; ++i) {
        QString k, v;
        if (keyValueOf(lines[i], k, v) && k.compare(key.trimmed(), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool hasLineBreak(const QString& s) {
    return s.contains('\r') || s.contains('\n');
}

// Such characters would make the name read back as a header or as a different key.
bool badName(const QString& s) {
    return hasLineBreak(s) || s.contains('=') || s.contains('[') || s.contains(']');
}

} // namespace

IniFile::IniFile(const QString& path) : m_path(path) {}

bool IniFile::unreadable() const {
    return !readLines(m_path).readable;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const {
    const Lines l = readLines(m_path);
    const int at = findKey(l.lines, findSection(l.lines, section), key);
    if (at < 0)
        return def;
    QString k, v;
    keyValueOf(l.lines[at], k, v);
    return v;
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const {
    bool ok = false;
    const QString text = readString(section, key);
    const int v = text.toInt(&ok);
    if (ok)
        return v;
    // Profile files also hold hexadecimal integers written as 0x...
    const int hex = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toInt(&ok, 16) : 0;
    return ok ? hex : def;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const {
    // The default goes in as 1 or 0, so a missing or unconvertible value returns def unchanged.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

QDate IniFile::readDate(const QString& section, const QString& key, const QDate& def) const {
    // The format wants two-digit day and month, so "1/2/2020" does not parse and def is returned.
    const QDate d = QDate::fromString(readString(section, key), QStringLiteral("dd/MM/yyyy"));
    return d.isValid() ? d : def;
}

bool IniFile::valueExists(const QString& section, const QString& key) const {
    const Lines l = readLines(m_path);
    return findKey(l.lines, findSection(l.lines, section), key) >= 0;
}

bool IniFile::sectionExists(const QString& section) const {
    return findSection(readLines(m_path).lines, section).first >= 0;
}

QStringList IniFile::readSection(const QString& section) const {
    const Lines l = readLines(m_path);
    const auto range = findSection(l.lines, section);
    QStringList keys;
    // Lines without "=" and keys with an empty name are skipped; a key written twice is listed
    // twice.
    for (int i = range.first; i >= 0 && i < range.second; ++i) {
        QString k, v;
        if (keyValueOf(l.lines[i], k, v) && !k.isEmpty())
            keys << k;
    }
    return keys;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    return write(section, key, &value);
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value, QIODevice& device) {
    return write(section, key, &value, &device);
}

bool IniFile::writeInteger(const QString& section, const QString& key, int value) {
    const QString text = QString::number(value);
    return write(section, key, &text);
}

bool IniFile::writeBool(const QString& section, const QString& key, bool value) {
    return writeInteger(section, key, value ? 1 : 0);
}

bool IniFile::writeDate(const QString& section, const QString& key, const QDate& value) {
    // An invalid date is stored as an empty value; the key is kept, not deleted.
    const QString text = value.isValid() ? value.toString(QStringLiteral("dd/MM/yyyy")) : QString();
    return write(section, key, &text);
}

bool IniFile::deleteKey(const QString& section, const QString& key) {
    return write(section, key, nullptr);
}

bool IniFile::write(const QString& section, const QString& key, const QString* value, QIODevice* device) {
    m_lastError.clear();
    // The value is checked only when present, because a null value means the key is to be deleted.
    if (badName(section) || badName(key) || key.trimmed().isEmpty() || (value && hasLineBreak(*value))) {
        m_lastError = QStringLiteral("Nome de seção, chave ou valor inválido para o arquivo de configuração.");
        return false;
    }
    Lines l = readLines(m_path);
    if (!l.readable) {
        // Rewriting a file we cannot read would lose every other setting.
        m_lastError = QStringLiteral("Não foi possível ler o arquivo ") + m_path;
        return false;
    }
    auto range = findSection(l.lines, section);
    const int at = findKey(l.lines, range, key);
    if (!value) {
        // Deleting a key that is not there succeeds without rewriting the file.
        if (at < 0)
            return true;
        l.lines.removeAt(at);
    } else if (at >= 0) {
        QString k, v;
        keyValueOf(l.lines[at], k, v);
        // The key keeps the spelling it already has in the file, whatever the caller's case.
        l.lines[at] = k + "=" + *value;
    } else if (range.first >= 0) {
        // The new key goes after the section's last non-blank line, keeping the blank line before
        // the next header: with "[A]", "x=1", "", "[B]" the range is (1, 3), insertAt falls from 3
        // to 2, and the key lands right after "x=1".
        int insertAt = range.second;
        while (insertAt > range.first && l.lines[insertAt - 1].trimmed().isEmpty())
            --insertAt;
        l.lines.insert(insertAt, key.trimmed() + "=" + *value);
    } else {
        // A blank line separates the new section unless the file is empty or already ends with a
        // blank line.
        if (!l.lines.isEmpty() && !l.lines.last().trimmed().isEmpty())
            l.lines << QString();
        l.lines << "[" + section.trimmed() + "]" << key.trimmed() + "=" + *value;
    }
    QString text = l.lines.join(QStringLiteral("\r\n"));
    // The last line is terminated too, so the file ends with CR LF.
    text += QStringLiteral("\r\n");
    const QByteArray bytes = toWindows1252(text);
    const DeviceWriter fill = [&bytes](QIODevice& d, QString* e) { return writeAll(d, bytes, e); };
    bool ok = false;
    if (device) {
        ok = fill(*device, &m_lastError);
    } else {
        // The file holds the web service's password: readable by its owner alone, before a byte of it is written,
        // whatever the earlier file's permissions were.
        QSaveFile file(m_path);
        if (file.open(QIODevice::WriteOnly))
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ok = saveThrough(file, file, fill, &m_lastError);
    }
    // After any successful write, lastError() is empty.
    if (ok)
        m_lastError.clear();
    return ok;
}
