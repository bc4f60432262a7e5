#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstring>

// The program's one escaping of text written into XML.
namespace XmlEscape {

// Appends `text` as XML element content or attribute value: "&", "<", ">", the double quote and "'" become entities;
// CR, LF and TAB become character references (a value stays on its line and reads back unchanged); other control
// characters and U+FFFE/U+FFFF, which XML cannot carry, become "?".
void append(QString& out, QStringView text);
QString escaped(QStringView text);

// The same escaping written straight as Windows-1252 bytes: exactly toWindows1252(escaped(text)), without building
// the escaped text first when every character is ASCII or Latin-1 (nearly every value of a price table).
void appendWindows1252(QByteArray& out, QStringView text);

// The same bytes written at `out`, which must have room for six bytes a character ("&quot;" is the longest a
// character becomes); returns the end of what was written. For a writer that makes room for a whole row at once.
char* writeWindows1252(char* out, QStringView text);

// The text form of XML that the importer takes a product's digest of: only "&", "<", ">" and the double quote become
// entities. It stays as it always was, so that the digests of earlier imports still match.
void appendDigestForm(QString& out, QStringView text);
// The same form over UTF-8 bytes: exactly (appendDigestForm of the decoded text).toUtf8().
void appendDigestForm(QByteArray& out, QByteArrayView utf8);

// Appends bytes that need no escaping (tags, markup) as they are: what QByteArray::append does, at a fraction of its
// cost for the many short pieces of each row. `bytes` must not lie inside `out`.
inline void appendVerbatim(QByteArray& out, QByteArrayView bytes) {
    const qsizetype at = out.size();
    out.resize(at + bytes.size());
    if (!bytes.isEmpty())
        std::memcpy(out.data() + at, bytes.data(), size_t(bytes.size()));
}

} // namespace XmlEscape
