/*
 * Saves a DataSet to its own binary file and loads it back. write lays out the fields, indexes,
 * current index name and rows as a big-endian payload, then puts a header before it: magic, format
 * version, payload size and the payload's SHA-1. save hands write to SaveFile. read checks the
 * header, the exact size and the digest before parsing anything, and refuses any out-of-range
 * value. Only after the whole payload has parsed does it hand the result to adoptFileContents, so
 * a failed read leaves the table as it was.
 */
#include "DataSetFile.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>

#include "DataSet.h"
#include "SaveFile.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// File format: magic, format version, payload size, SHA-1 of the payload, payload. The payload holds the field
// definitions, the index definitions, the current index name and the rows; every count in it is bounded by the
// bytes that remain, so a hostile file cannot make the reader allocate or loop without end.

const QByteArray kMagic = QByteArrayLiteral("KVTTAB\r\n");
constexpr quint32 kFormatVersion = 1;
constexpr int kDigestSize = 20;
// 40 bytes: 8 of magic (kMagic must stay 8 bytes for this to hold), 4 of version, 8 of payload
// size and 20 of digest; read takes the digest from the last 20 of them.
constexpr int kHeaderSize = 8 + 4 + 8 + kDigestSize;

class PayloadWriter {
public:
    // PayloadReader decodes these bytes by hand in the same big-endian layout, so any change here
    // must be mirrored there.
    explicit PayloadWriter(QByteArray* buffer) : m_stream(buffer, QIODevice::WriteOnly) {
        m_stream.setByteOrder(QDataStream::BigEndian);
    }
    void u8(quint8 v) { m_stream << v; }
    void u32(quint32 v) { m_stream << v; }
    void i32(qint32 v) { m_stream << v; }
    void i64(qint64 v) { m_stream << v; }
    void f64(double v) { m_stream << v; }
    // Writes a four-byte byte count, not a character count, then the UTF-8 bytes with no
    // terminator.
    void str(const QString& s) {
        const QByteArray bytes = s.toUtf8();
        u32(quint32(bytes.size()));
        m_stream.writeRawData(bytes.constData(), int(bytes.size()));
    }
    void strList(const QStringList& list) {
        u32(quint32(list.size()));
        for (const QString& s : list)
            str(s);
    }

private:
    QDataStream m_stream;
};

// Parses over a referenced array that must outlive the reader. Each read returns false instead of
// reading past the end, and callers treat any false as damage.
class PayloadReader {
public:
    explicit PayloadReader(const QByteArray& data) : m_data(data) {}
    qsizetype remaining() const { return m_data.size() - m_pos; }
    bool atEnd() const { return m_pos == m_data.size(); }
    bool u8(quint8& v) {
        if (remaining() < 1)
            return false;
        v = quint8(m_data.at(m_pos++));
        return true;
    }
    // Assembles big-endian, e.g. bytes 00 00 01 02 give 258.
    bool u32(quint32& v) {
        if (remaining() < 4)
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | quint8(m_data.at(m_pos++));
        return true;
    }
    bool i32(qint32& v) {
        quint32 u = 0;
        if (!u32(u))
            return false;
        v = qint32(u);
        return true;
    }
    bool i64(qint64& v) {
        quint32 hi = 0, lo = 0;
        if (!u32(hi) || !u32(lo))
            return false;
        v = qint64((quint64(hi) << 32) | lo);
        return true;
    }
    bool f64(double& v) {
        qint64 bits = 0;
        if (!i64(bits))
            return false;
        std::memcpy(&v, &bits, sizeof v);
        return true;
    }
    // The length is checked against the remaining bytes before any text is built, so a huge length
    // fails at once rather than reading past the end.
    bool str(QString& s) {
        quint32 n = 0;
        if (!u32(n) || n > quint64(remaining()))
            return false;
        s = QString::fromUtf8(m_data.constData() + m_pos, qsizetype(n));
        m_pos += n;
        return true;
    }
    bool strList(QStringList& list) {
        quint32 n = 0;
        // Every text takes at least its four-byte length.
        if (!u32(n) || quint64(n) * 4 > quint64(remaining()))
            return false;
        list.clear();
        for (quint32 i = 0; i < n; ++i) {
            QString s;
            if (!str(s))
                return false;
            list << s;
        }
        return true;
    }

private:
    const QByteArray& m_data;
    qsizetype m_pos = 0;
};

// One presence byte (0 null, 1 value), then the value in the field's type. Integer and LargeInt
// both take 8 bytes, and a date is stored as its Julian day.
void writeValue(PayloadWriter& w, FieldType type, const QVariant& v) {
    if (v.isNull()) {
        w.u8(0);
        return;
    }
    w.u8(1);
    switch (type) {
    case FieldType::String:
        w.str(v.toString());
        break;
    case FieldType::Integer:
    case FieldType::LargeInt:
        w.i64(v.toLongLong());
        break;
    case FieldType::Float:
        w.f64(v.toDouble());
        break;
    case FieldType::Date:
        w.i64(v.toDate().toJulianDay());
        break;
    case FieldType::DateTime: {
        const QDateTime dt = v.toDateTime();
        w.i64(dt.toMSecsSinceEpoch());
        // Zone kinds match readValue: 1 UTC, 2 an offset in seconds that follows, 0 for any other
        // spec, which readValue rebuilds as local time.
        if (dt.timeSpec() == Qt::UTC) {
            w.u8(1);
        } else if (dt.timeSpec() == Qt::OffsetFromUTC) {
            w.u8(2);
            w.i32(dt.offsetFromUtc());
        } else {
            w.u8(0);
        }
        break;
    }
    case FieldType::Boolean:
        w.u8(v.toBool() ? 1 : 0);
        break;
    }
}

// Refuses rather than repairs. A present string must be non-empty and, when size > 0, at most size
// characters long. An Integer must fit in 32 bits, e.g. 3000000000 is refused. A float must be
// finite, and a date or date-time must be valid.
bool readValue(PayloadReader& r, FieldType type, int size, QVariant& out) {
    quint8 present = 0;
    if (!r.u8(present) || present > 1)
        return false;
    if (present == 0) {
        out = QVariant();
        return true;
    }
    switch (type) {
    case FieldType::String: {
        QString s;
        if (!r.str(s) || s.isEmpty() || (size > 0 && s.size() > size))
            return false;
        out = s;
        return true;
    }
    case FieldType::Integer:
    case FieldType::LargeInt: {
        qint64 v = 0;
        if (!r.i64(v))
            return false;
        if (type == FieldType::Integer &&
            (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max()))
            return false;
        out = v;
        return true;
    }
    case FieldType::Float: {
        double v = 0;
        if (!r.f64(v) || !std::isfinite(v))
            return false;
        out = v;
        return true;
    }
    case FieldType::Date: {
        qint64 jd = 0;
        if (!r.i64(jd))
            return false;
        const QDate d = QDate::fromJulianDay(jd);
        if (!d.isValid())
            return false;
        out = d;
        return true;
    }
    case FieldType::DateTime: {
        qint64 ms = 0;
        quint8 zoneKind = 0; // 0 local time, 1 UTC, 2 a fixed offset from UTC that follows
        if (!r.i64(ms) || !r.u8(zoneKind))
            return false;
        QDateTime dt;
        if (zoneKind == 0) {
            dt = QDateTime::fromMSecsSinceEpoch(ms);
        } else if (zoneKind == 1) {
            dt = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        } else if (zoneKind == 2) {
            qint32 offset = 0;
            // ±18 hours, i.e. ±64800 seconds.
            if (!r.i32(offset) || offset < -18 * 3600 || offset > 18 * 3600)
                return false;
            dt = QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset);
        } else {
            return false;
        }
        if (!dt.isValid())
            return false;
        out = dt;
        return true;
    }
    case FieldType::Boolean: {
        quint8 b = 0;
        if (!r.u8(b) || b > 1)
            return false;
        out = b == 1;
        return true;
    }
    }
    // Reached only by a type value outside the cases above.
    return false;
}

} // namespace

// The whole payload is built in memory first, because the header needs its size and digest before
// any byte is written.
bool DataSetFile::write(const DataSet& table, QIODevice& device, QString& error) {
    QByteArray payload;
    {
        PayloadWriter w(&payload);
        w.u32(quint32(table.m_fields.size()));
        for (const FieldDef& f : table.m_fields) {
            w.str(f.name);
            w.u8(quint8(f.type));
            w.i32(f.size);
            // Bits 1 required, 2 visible, 4 readOnly; read refuses any flags value above 7.
            w.u8(quint8((f.required ? 1 : 0) | (f.visible ? 2 : 0) | (f.readOnly ? 4 : 0)));
            w.str(f.label);
            w.i32(f.displayWidth);
            w.str(f.displayFormat);
            w.str(f.editFormat);
            w.str(f.editMask);
        }
        w.u32(quint32(table.m_indexes.size()));
        for (const IndexDef& ix : table.m_indexes) {
            w.str(ix.name);
            w.strList(ix.fields);
            w.u8(quint8((ix.descending ? 1 : 0) | (ix.caseInsensitive ? 2 : 0)));
            w.strList(ix.descendingFields);
        }
        w.str(table.m_indexName);
        // Rows go out in storage (insertion) order, not view order, with every field of each row.
        w.u32(quint32(table.m_rows.size()));
        for (size_t r = 0; r < table.m_rows.size(); ++r) {
            const RowView row = table.m_rows.row(r);
            for (int i = 0; i < table.m_fields.size(); ++i)
                writeValue(w, table.m_fields.at(i).type, row.value(i));
        }
    }
    QByteArray header = kMagic;
    {
        // Append is needed, or opening the buffer write-only would wipe the magic already in
        // header.
        QDataStream h(&header, QIODevice::WriteOnly | QIODevice::Append);
        h.setByteOrder(QDataStream::BigEndian);
        // The size goes out as 8 bytes; read takes it as signed and refuses a negative value.
        h << kFormatVersion << quint64(payload.size());
    }
    header += QCryptographicHash::hash(payload, QCryptographicHash::Sha1);

    // A short write counts as failure, like an error.
    if (device.write(header) != header.size() || device.write(payload) != payload.size()) {
        error = device.errorString();
        return false;
    }
    return true;
}

// The error text names the path and carries SaveFile's reason.
bool DataSetFile::save(const DataSet& table, const QString& path, QString& error) {
    QString reason;
    if (SaveFile::write(
            path, [&](QIODevice& device, QString& why) { return write(table, device, why); }, reason))
        return true;
    error = QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(path, reason);
    return false;
}

// Unreadable is kept for device trouble; every content problem goes through fail and is reported
// as Damaged.
DataSetFile::Outcome DataSetFile::read(QIODevice& device, DataSet& table, QString& error) {
    const auto fail = [&](const QString& why) {
        error = why;
        return Outcome::Damaged;
    };
    if (!device.isReadable()) {
        error = device.errorString();
        return Outcome::Unreadable;
    }
    const QByteArray bytes = device.readAll();
    // A read that failed halfway gives fewer bytes than the device holds: that is no damage of the file.
    if (!device.isSequential() && device.pos() < device.size()) {
        error = device.errorString();
        return Outcome::Unreadable;
    }
    if (bytes.isEmpty())
        return fail(QStringLiteral("o arquivo está vazio."));
    // Tells a file cut short inside the magic (incomplete) from one that starts with other bytes
    // (not this program's table). For example, a 5-byte file equal to the magic's first 5 bytes is
    // incomplete.
    if (!bytes.startsWith(kMagic.left(qMin(kMagic.size(), bytes.size()))) || bytes.size() < kMagic.size())
        return fail(bytes.size() < kMagic.size() && bytes.startsWith(kMagic.left(bytes.size()))
                        ? QStringLiteral("o arquivo está incompleto.")
                        : QStringLiteral("o arquivo não é uma tabela deste programa."));
    if (bytes.size() < kHeaderSize)
        return fail(QStringLiteral("o arquivo está incompleto."));
    // The 4-byte version and 8-byte size after the magic. These reads cannot fail, since at least
    // kHeaderSize bytes are present.
    const QByteArray fixed = bytes.mid(kMagic.size(), 12);
    PayloadReader head(fixed);
    quint32 version = 0;
    qint64 size = 0;
    head.u32(version);
    head.i64(size);
    if (version != kFormatVersion)
        return fail(QStringLiteral("versão de formato %1 não suportada.").arg(version));
    // The size must equal exactly what follows the header. For example, a 140-byte file leaves 100
    // bytes: a stated size of 110 is incomplete, and a stated size of 90 leaves trailing data.
    const qint64 available = bytes.size() - kHeaderSize;
    if (size < 0 || size > available)
        return fail(QStringLiteral("o arquivo está incompleto."));
    if (size < available)
        return fail(QStringLiteral("o arquivo está danificado (dados além do fim)."));
    const QByteArray digest = bytes.mid(kHeaderSize - kDigestSize, kDigestSize);
    const QByteArray payload = bytes.mid(kHeaderSize);
    // Checked before parsing, so a damaged payload is never read field by field.
    if (QCryptographicHash::hash(payload, QCryptographicHash::Sha1) != digest)
        return fail(QStringLiteral("o arquivo está danificado (soma de verificação não confere)."));

    const QString damaged = QStringLiteral("o arquivo está danificado (conteúdo inválido).");
    PayloadReader r(payload);
    QList<FieldDef> fields;
    quint32 n = 0;
    // Every field takes far more than one byte, so a count above the remaining bytes is damage,
    // and the loop stays bounded.
    if (!r.u32(n) || n > quint64(r.remaining()))
        return fail(damaged);
    for (quint32 i = 0; i < n; ++i) {
        FieldDef f;
        quint8 type = 0, flags = 0;
        qint32 size32 = 0, width = 0;
        if (!r.str(f.name) || !r.u8(type) || !r.i32(size32) || !r.u8(flags) || !r.str(f.label) || !r.i32(width) ||
            !r.str(f.displayFormat) || !r.str(f.editFormat) || !r.str(f.editMask))
            return fail(damaged);
        // The type must lie within the enum, the flags within three bits, and the name must not be
        // blank. Names must also be unique ignoring case, matching the case-insensitive lookup of
        // fieldIndex.
        if (type > quint8(FieldType::Boolean) || size32 < 0 || f.name.trimmed().isEmpty() || flags > 7)
            return fail(damaged);
        for (const FieldDef& other : fields)
            if (other.name.compare(f.name, Qt::CaseInsensitive) == 0)
                return fail(damaged);
        f.type = FieldType(type);
        f.size = size32;
        f.required = flags & 1;
        f.visible = flags & 2;
        f.readOnly = flags & 4;
        f.displayWidth = width;
        fields.append(f);
    }
    QList<IndexDef> indexes;
    if (!r.u32(n) || n > quint64(r.remaining()))
        return fail(damaged);
    for (quint32 i = 0; i < n; ++i) {
        IndexDef ix;
        quint8 flags = 0;
        // Index flags use two bits (descending 1, caseInsensitive 2). Index field names are not
        // checked against the fields here.
        if (!r.str(ix.name) || !r.strList(ix.fields) || !r.u8(flags) || !r.strList(ix.descendingFields) || flags > 3)
            return fail(damaged);
        ix.descending = flags & 1;
        ix.caseInsensitive = flags & 2;
        indexes.append(ix);
    }
    QString indexName;
    if (!r.str(indexName))
        return fail(damaged);
    quint32 rowCount = 0;
    if (!r.u32(rowCount))
        return fail(damaged);
    // Each value takes at least one byte; a table without fields has no rows.
    if ((fields.isEmpty() && rowCount > 0) || quint64(rowCount) * quint64(fields.size()) > quint64(r.remaining()))
        return fail(damaged);
    // The reserve is bounded by the check above, so a forged row count cannot force a large
    // allocation.
    RowStore rows(fields);
    rows.reserve(rowCount);
    // One buffer is reused for every row; readValue overwrites each slot, nulls included.
    QVariantList row(fields.size());
    for (quint32 i = 0; i < rowCount; ++i) {
        for (qsizetype f = 0; f < fields.size(); ++f)
            if (!readValue(r, fields.at(f).type, fields.at(f).size, row[f]))
                return fail(damaged);
        // The row's position in the file becomes its id, so ids ascend as insertion order
        // requires.
        rows.append(qint64(i), row);
    }
    // Bytes left after the last row are damage, even though the digest matched.
    if (!r.atEnd())
        return fail(damaged);

    // The table changes only here, once everything has parsed; fields and rows are moved in, not
    // copied.
    table.adoptFileContents(std::move(fields), indexes, indexName, std::move(rows));
    error.clear();
    return Outcome::Loaded;
}

// Missing when the path is not a regular file, Unreadable when it cannot be opened, and otherwise
// read's outcome. Every failure message is prefixed with the path.
DataSetFile::Outcome DataSetFile::load(const QString& path, DataSet& table, QString& error) {
    const auto fail = [&](Outcome outcome, const QString& why) {
        error = QStringLiteral("Não foi possível carregar o arquivo %1: %2").arg(path, why);
        return outcome;
    };
    if (!QFileInfo(path).isFile())
        return fail(Outcome::Missing, QStringLiteral("o arquivo não existe."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(Outcome::Unreadable, file.errorString());
    QString why;
    const Outcome outcome = read(file, table, why);
    return outcome == Outcome::Loaded ? outcome : fail(outcome, why);
}
