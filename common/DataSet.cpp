#include "DataSet.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QSaveFile>

#include "FormatoBR.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// ---------------------------------------------------------------------------------------------------------------
// Values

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

// The plain text of a stored value, the way the table hands it out (no display format).
QString plainText(FieldType type, const QVariant& v) {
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

// Orders two stored values of one type; an empty value comes before any other.
int compareValues(const QVariant& a, const QVariant& b, FieldType type, bool caseInsensitive) {
    const bool an = a.isNull();
    const bool bn = b.isNull();
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    const auto three = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    // Sorting a large table compares each value many times: values stored in their column's own type are compared
    // in place; only others take the converting way.
    const int ta = a.metaType().id();
    const int tb = b.metaType().id();
    switch (type) {
    case FieldType::String: {
        const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
        const int c = ta == QMetaType::QString && tb == QMetaType::QString
                          ? QString::compare(*static_cast<const QString*>(a.constData()),
                                             *static_cast<const QString*>(b.constData()), cs)
                          : QString::compare(a.toString(), b.toString(), cs);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case FieldType::Integer:
    case FieldType::LargeInt:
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
        return three(a.toDateTime().toMSecsSinceEpoch(), b.toDateTime().toMSecsSinceEpoch());
    case FieldType::Boolean:
        return three(int(a.toBool()), int(b.toBool()));
    }
    return 0;
}

QChar fold(QChar c, bool caseInsensitive) {
    return caseInsensitive ? c.toCaseFolded() : c;
}

// '%' matches any run of characters, '_' exactly one; everything else stands for itself.
bool likeMatch(QStringView text, QStringView pattern, bool caseInsensitive) {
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
    while (p < pattern.size() && pattern[p] == QLatin1Char('%'))
        ++p;
    return p == pattern.size();
}

bool textToBool(const QString& text, bool& out) {
    const QString s = text.trimmed().toLower();
    static const QStringList yes = {QStringLiteral("true"), QStringLiteral("t"), QStringLiteral("s"),
                                    QStringLiteral("sim"), QStringLiteral("1")};
    static const QStringList no = {QStringLiteral("false"), QStringLiteral("f"),   QStringLiteral("n"),
                                   QStringLiteral("não"),   QStringLiteral("nao"), QStringLiteral("0")};
    if (yes.contains(s))
        return out = true, true;
    if (no.contains(s))
        return out = false, true;
    return false;
}

QDate textToDate(const QString& text) {
    for (const char* f : {"dd/MM/yyyy", "d/M/yyyy", "yyyy-MM-dd"}) {
        const QDate d = QDate::fromString(text, QLatin1String(f));
        if (d.isValid())
            return d;
    }
    return {};
}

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

QString typeName(FieldType type) {
    switch (type) {
    case FieldType::String:
        return QStringLiteral("texto");
    case FieldType::Integer:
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

QStringList splitFieldList(const QStringList& list) {
    QStringList out;
    for (const QString& item : list)
        for (const QString& piece : item.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString name = piece.trimmed();
            if (!name.isEmpty())
                out << name;
        }
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// File format: magic, format version, payload size, SHA-1 of the payload, payload. The payload holds the field
// definitions, the index definitions, the current index name and the rows; every count in it is bounded by the
// bytes that remain, so a hostile file cannot make the reader allocate or loop without end.

const QByteArray kMagic = QByteArrayLiteral("KVTTAB\r\n");
constexpr quint32 kFormatVersion = 1;
constexpr int kDigestSize = 20;
constexpr int kHeaderSize = 8 + 4 + 8 + kDigestSize;

class PayloadWriter {
public:
    explicit PayloadWriter(QByteArray* buffer) : m_stream(buffer, QIODevice::WriteOnly) {
        m_stream.setByteOrder(QDataStream::BigEndian);
    }
    void u8(quint8 v) { m_stream << v; }
    void u32(quint32 v) { m_stream << v; }
    void i32(qint32 v) { m_stream << v; }
    void i64(qint64 v) { m_stream << v; }
    void f64(double v) { m_stream << v; }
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
        quint8 spec = 0;
        if (!r.i64(ms) || !r.u8(spec))
            return false;
        QDateTime dt;
        if (spec == 0) {
            dt = QDateTime::fromMSecsSinceEpoch(ms);
        } else if (spec == 1) {
            dt = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        } else if (spec == 2) {
            qint32 offset = 0;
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
    return false;
}

} // namespace

// -------------------------------------------------------------------------------------------------------------------

DataSet::DataSet(const QString& name, QObject* parent) : QObject(parent), m_name(name) {}

DataSet::~DataSet() = default;

// Definition ---------------------------------------------------------------------------------------------------------

void DataSet::clearFields() {
    if (isActive())
        close();
    if (m_fields.isEmpty())
        return;
    m_fields.clear();
    invalidateView();
    notify(true);
}

bool DataSet::addField(const FieldDef& field) {
    if (isActive()) {
        m_lastError = QStringLiteral("Os campos da tabela só podem ser definidos com a tabela fechada.");
        return false;
    }
    if (field.name.trimmed().isEmpty()) {
        m_lastError = QStringLiteral("O nome do campo não pode ser vazio.");
        return false;
    }
    if (hasField(field.name)) {
        m_lastError = QStringLiteral("O campo '%1' já existe.").arg(field.name);
        return false;
    }
    FieldDef f = field;
    f.name = f.name.trimmed();
    f.size = qMax(0, f.size);
    m_fields.append(f);
    invalidateView();
    notify(true);
    return true;
}

int DataSet::fieldIndex(const QString& name) const {
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

FieldDef* DataSet::findField(const QString& name) {
    const int i = fieldIndex(name);
    return i < 0 ? nullptr : &m_fields[i];
}

const FieldDef* DataSet::findField(const QString& name) const {
    const int i = fieldIndex(name);
    return i < 0 ? nullptr : &m_fields.at(i);
}

void DataSet::setFieldDisplay(const QString& name, const std::function<void(FieldDef&)>& change) {
    FieldDef* f = findField(name);
    if (!f || !change)
        return;
    // Only the display properties may change on an open table; what the rows depend on stays.
    const FieldDef kept = *f;
    change(*f);
    f->name = kept.name;
    f->type = kept.type;
    f->size = kept.size;
    f->required = kept.required;
    notify(true);
}

void DataSet::clearIndexes() {
    const bool hadCurrent = !m_indexName.isEmpty();
    m_indexes.clear();
    m_indexName.clear();
    if (hadCurrent) {
        invalidateView();
        notify(true);
    }
}

int DataSet::indexPos(const QString& name) const {
    for (int i = 0; i < m_indexes.size(); ++i)
        if (m_indexes.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool DataSet::addIndex(const IndexDef& index) {
    IndexDef def = index;
    def.name = def.name.trimmed();
    if (def.name.isEmpty()) {
        m_lastError = QStringLiteral("O nome do índice não pode ser vazio.");
        return false;
    }
    // Field lists may come as one "A;B;C" text.
    def.fields = splitFieldList(def.fields);
    def.descendingFields = splitFieldList(def.descendingFields);
    const int pos = indexPos(def.name);
    if (pos >= 0)
        m_indexes[pos] = def;
    else
        m_indexes.append(def);
    if (!m_indexName.isEmpty() && m_indexName.compare(def.name, Qt::CaseInsensitive) == 0) {
        m_indexName = def.name;
        invalidateView();
        notify(true);
    }
    return true;
}

bool DataSet::hasIndex(const QString& name) const {
    return indexPos(name) >= 0;
}

bool DataSet::setIndexName(const QString& name) {
    QString target;
    if (!name.trimmed().isEmpty()) {
        const int pos = indexPos(name.trimmed());
        if (pos < 0) {
            m_lastError = QStringLiteral("O índice '%1' não existe.").arg(name);
            return false;
        }
        target = m_indexes.at(pos).name;
    }
    if (!checkBrowseMode())
        return false;
    if (target == m_indexName)
        return true;
    viewPos(); // pin the current row so that it stays current in the new order
    m_indexName = target;
    invalidateView();
    notify(true);
    return true;
}

// Life cycle ---------------------------------------------------------------------------------------------------------

void DataSet::createDataSet() {
    m_buffer.clear();
    m_editId = -1;
    m_rows.clear();
    m_currentId = -1;
    m_currentHint = 0;
    m_eof = m_bof = true;
    m_changeCount = 0;
    invalidateView();
    setState(State::Browse);
    notify(true);
}

void DataSet::close() {
    m_buffer.clear();
    m_editId = -1;
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_currentId = -1;
    m_currentHint = 0;
    m_eof = m_bof = true;
    invalidateView();
    setState(State::Inactive);
    notify(true);
}

void DataSet::emptyDataSet() {
    if (!isActive())
        return;
    m_buffer.clear();
    m_editId = -1;
    m_rows.clear();
    m_currentId = -1;
    m_currentHint = 0;
    m_eof = m_bof = true;
    invalidateView();
    setState(State::Browse);
    notify(true);
}

// Navigation ---------------------------------------------------------------------------------------------------------

int DataSet::recordCount() const {
    if (!isActive())
        return 0;
    ensureView();
    return int(m_view.size());
}

void DataSet::first() {
    if (!isActive() || !checkBrowseMode())
        return;
    ensureView();
    moveTo(m_view.empty() ? -1 : 0);
    m_bof = true;
    m_eof = m_view.empty();
    notifyCurrent();
}

void DataSet::last() {
    if (!isActive() || !checkBrowseMode())
        return;
    ensureView();
    moveTo(int(m_view.size()) - 1);
    m_eof = true;
    m_bof = m_view.empty();
    notifyCurrent();
}

void DataSet::next() {
    if (!isActive() || !checkBrowseMode())
        return;
    const int pos = viewPos();
    if (pos >= 0 && pos + 1 < int(m_view.size())) {
        moveTo(pos + 1);
        m_bof = m_eof = false;
        notifyCurrent();
    } else {
        m_eof = true;
        if (pos < 0)
            m_bof = true;
    }
}

void DataSet::prior() {
    if (!isActive() || !checkBrowseMode())
        return;
    const int pos = viewPos();
    if (pos > 0) {
        moveTo(pos - 1);
        m_bof = m_eof = false;
        notifyCurrent();
    } else {
        m_bof = true;
        if (pos < 0)
            m_eof = true;
    }
}

bool DataSet::eof() const {
    return !isActive() || m_eof || recordCount() == 0;
}

bool DataSet::bof() const {
    return !isActive() || m_bof || recordCount() == 0;
}

int DataSet::recNo() const {
    if (!isActive())
        return 0;
    return viewPos() + 1;
}

bool DataSet::setRecNo(int recNo) {
    if (!isActive() || !checkBrowseMode())
        return false;
    ensureView();
    if (recNo < 1 || recNo > int(m_view.size()))
        return false;
    moveTo(recNo - 1);
    m_bof = m_eof = false;
    notifyCurrent();
    return true;
}

int DataSet::currentRow() const {
    return isActive() ? viewPos() : -1;
}

QVariant DataSet::valueAt(int row, int fieldIndex) const {
    if (!isActive() || fieldIndex < 0 || fieldIndex >= fieldCount())
        return {};
    ensureView();
    if (row < 0 || row >= int(m_view.size()))
        return {};
    return m_rows[size_t(m_view[size_t(row)])].values.value(fieldIndex);
}

const QVariantList& DataSet::rowValuesAt(int row) const {
    static const QVariantList nenhum;
    if (!isActive())
        return nenhum;
    ensureView();
    if (row < 0 || row >= int(m_view.size()))
        return nenhum;
    return m_rows[size_t(m_view[size_t(row)])].values;
}

// Values -------------------------------------------------------------------------------------------------------------

QVariant DataSet::value(const QString& field) const {
    return value(fieldIndex(field));
}

QVariant DataSet::value(int fieldIndex) const {
    if (!isActive() || fieldIndex < 0 || fieldIndex >= fieldCount())
        return {};
    if (m_state == State::Edit || m_state == State::Insert)
        return m_buffer.value(fieldIndex);
    // The current row is read straight by its id while it is certainly in the view, so that events and loops
    // that read values after each post do not force the view to be rebuilt.
    const int rp = rowPosById(m_currentId);
    if (rp >= 0 && !m_viewDirty && m_viewOf[size_t(rp)] >= 0)
        return m_rows[size_t(rp)].values.value(fieldIndex);
    if (rp >= 0 && m_viewDirty && (!filterActive() || rowPasses(m_rows[size_t(rp)], compileFilter())))
        return m_rows[size_t(rp)].values.value(fieldIndex);
    const int pos = viewPos();
    if (pos < 0)
        return {};
    return m_rows[size_t(m_view[size_t(pos)])].values.value(fieldIndex);
}

QString DataSet::text(const QString& field) const {
    const int i = fieldIndex(field);
    if (i < 0)
        return QString();
    return plainText(m_fields.at(i).type, value(i));
}

bool DataSet::convertValue(const FieldDef& field, const QVariant& in, QVariant& out, QString& error) const {
    out = QVariant();
    if (in.isNull())
        return true;
    const auto refuse = [&]() {
        error = QStringLiteral("O valor '%1' não é válido para o campo '%2' (%3).")
                    .arg(in.toString(), field.displayLabel(), typeName(field.type));
        return false;
    };
    switch (field.type) {
    case FieldType::String: {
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
            if (in.typeId() == QMetaType::ULongLong || in.typeId() == QMetaType::ULong) {
                if (in.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
                    return refuse();
            }
            v = in.toLongLong();
        } else if (in.typeId() == QMetaType::Bool) {
            v = in.toBool() ? 1 : 0;
        } else if (isFloating(in)) {
            const double d = in.toDouble();
            if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.0e18)
                return refuse();
            v = qint64(d);
        } else if (isText(in)) {
            const QString s = in.toString().trimmed();
            if (s.isEmpty())
                return true;
            bool ok = false;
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
        if (field.type == FieldType::Integer &&
            (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max()))
            return refuse();
        out = v;
        return true;
    }
    case FieldType::Float: {
        double d = 0;
        if (isIntegral(in) || isFloating(in)) {
            d = in.toDouble();
        } else if (isText(in)) {
            const QString s = in.toString().trimmed();
            if (s.isEmpty())
                return true;
            bool ok = false;
            d = FormatoBR::fromNumberText(s, &ok);
            if (!ok)
                return refuse();
        } else {
            return refuse();
        }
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
    return refuse();
}

// Editing ------------------------------------------------------------------------------------------------------------

bool DataSet::checkBrowseMode() {
    if (m_state == State::Edit || m_state == State::Insert)
        return post();
    return true;
}

bool DataSet::append() {
    if (!isActive()) {
        m_lastError = QStringLiteral("A tabela não está aberta.");
        return false;
    }
    if (m_readOnly) {
        m_lastError = QStringLiteral("A tabela é somente para leitura.");
        return false;
    }
    if (!checkBrowseMode())
        return false;
    if (beforeInsert) {
        const QString veto = beforeInsert(*this);
        if (!veto.isEmpty()) {
            m_lastError = veto;
            return false;
        }
    }
    m_buffer.clear();
    m_buffer.reserve(fieldCount());
    for (int i = 0; i < fieldCount(); ++i)
        m_buffer.append(QVariant());
    m_editId = -1;
    setState(State::Insert);
    if (afterInsert)
        afterInsert(*this);
    return true;
}

bool DataSet::insert() {
    return append();
}

bool DataSet::edit() {
    if (!isActive()) {
        m_lastError = QStringLiteral("A tabela não está aberta.");
        return false;
    }
    if (m_state == State::Edit || m_state == State::Insert)
        return true;
    if (m_readOnly) {
        m_lastError = QStringLiteral("A tabela é somente para leitura.");
        return false;
    }
    const int pos = viewPos();
    if (pos < 0) {
        m_lastError = QStringLiteral("Não há registro para alterar.");
        return false;
    }
    if (beforeEdit) {
        const QString veto = beforeEdit(*this);
        if (!veto.isEmpty()) {
            m_lastError = veto;
            return false;
        }
    }
    // The event may have moved the table; edit the row that is current now.
    const int now = viewPos();
    if (now < 0 || m_state != State::Browse) {
        m_lastError = QStringLiteral("Não há registro para alterar.");
        return false;
    }
    const Row& row = m_rows[size_t(m_view[size_t(now)])];
    m_buffer = row.values;
    m_editId = row.id;
    setState(State::Edit);
    return true;
}

bool DataSet::setValue(const QString& field, const QVariant& value) {
    const int i = fieldIndex(field);
    if (i < 0) {
        m_lastError = QStringLiteral("O campo '%1' não existe.").arg(field);
        return false;
    }
    return setValue(i, value);
}

bool DataSet::setValue(int fieldIndex, const QVariant& value) {
    if (m_state != State::Edit && m_state != State::Insert) {
        m_lastError = QStringLiteral("A tabela não está em modo de edição.");
        return false;
    }
    if (fieldIndex < 0 || fieldIndex >= fieldCount()) {
        m_lastError = QStringLiteral("O campo de número %1 não existe.").arg(fieldIndex);
        return false;
    }
    QVariant converted;
    QString error;
    if (!convertValue(m_fields.at(fieldIndex), value, converted, error)) {
        m_lastError = error;
        return false;
    }
    while (m_buffer.size() < fieldCount())
        m_buffer.append(QVariant());
    m_buffer[fieldIndex] = converted;
    return true;
}

bool DataSet::post() {
    if (m_state != State::Edit && m_state != State::Insert) {
        m_lastError = QStringLiteral("A tabela não está em modo de edição.");
        return false;
    }
    if (beforePost) {
        const QString veto = beforePost(*this);
        if (!veto.isEmpty()) {
            m_lastError = veto;
            return false;
        }
        // The event itself may have posted or cancelled.
        if (m_state != State::Edit && m_state != State::Insert)
            return m_state == State::Browse;
    }
    for (int i = 0; i < fieldCount(); ++i) {
        if (m_fields.at(i).required && m_buffer.value(i).isNull()) {
            m_lastError = QStringLiteral("O campo '%1' deve ter um valor.").arg(m_fields.at(i).displayLabel());
            return false;
        }
    }
    while (m_buffer.size() < fieldCount())
        m_buffer.append(QVariant());

    if (m_state == State::Insert) {
        const qint64 id = m_nextId++;
        m_rows.push_back(Row{id, m_buffer});
        const int rp = int(m_rows.size()) - 1;
        if (!m_viewDirty) {
            m_viewOf.push_back(-1);
            placeInView(rp);
        }
        m_currentId = id;
    } else {
        const int rp = rowPosById(m_editId);
        if (rp < 0) {
            m_buffer.clear();
            m_editId = -1;
            setState(State::Browse);
            m_lastError = QStringLiteral("O registro em edição não existe mais.");
            return false;
        }
        m_currentId = m_editId;
        viewPos(); // remember where the row stood, in case it leaves the filter
        const QList<KeyPart> key = currentKey();
        bool moves = false;
        for (const KeyPart& k : key)
            if (compareValues(m_rows[size_t(rp)].values.at(k.field), m_buffer.at(k.field), k.type, false) != 0)
                moves = true;
        const bool passedBefore = !filterActive() || rowPasses(m_rows[size_t(rp)], compileFilter());
        m_rows[size_t(rp)].values = m_buffer;
        const bool passesNow = !filterActive() || rowPasses(m_rows[size_t(rp)], compileFilter());
        // Only a changed key or a changed filter result moves the row; an edit elsewhere keeps the view.
        if (!m_viewDirty && (moves || passedBefore != passesNow))
            placeInView(rp);
    }
    if (m_logChanges)
        ++m_changeCount;
    m_buffer.clear();
    m_editId = -1;
    m_bof = m_eof = false;
    setState(State::Browse);
    notify(false);
    notifyCurrent();
    if (afterPost)
        afterPost(*this);
    return true;
}

void DataSet::placeInView(int rp) {
    // A stable sort of the insertion order is the order of (key, insertion position); putting the row where that
    // order says keeps the built view equal to a rebuild without sorting everything again.
    const int old = m_viewOf[size_t(rp)];
    if (old >= 0)
        m_view.erase(m_view.begin() + old);
    int from = old >= 0 ? old : int(m_view.size());
    if (!filterActive() || rowPasses(m_rows[size_t(rp)], compileFilter())) {
        const QList<KeyPart> key = currentKey();
        const auto at = std::lower_bound(m_view.begin(), m_view.end(), rp, [&](int a, int b) {
            const int c = key.isEmpty() ? 0 : compareRows(m_rows[size_t(a)], m_rows[size_t(b)], key);
            return c != 0 ? c < 0 : a < b;
        });
        const int vp = int(at - m_view.begin());
        m_view.insert(at, rp);
        from = qMin(from, vp);
    }
    m_viewOf[size_t(rp)] = -1;
    for (size_t i = size_t(from); i < m_view.size(); ++i)
        m_viewOf[size_t(m_view[i])] = int(i);
}

void DataSet::cancel() {
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    m_buffer.clear();
    m_editId = -1;
    setState(State::Browse);
    if (afterCancel)
        afterCancel(*this);
}

bool DataSet::remove() {
    if (!isActive()) {
        m_lastError = QStringLiteral("A tabela não está aberta.");
        return false;
    }
    if (m_readOnly) {
        m_lastError = QStringLiteral("A tabela é somente para leitura.");
        return false;
    }
    if (m_state == State::Insert) {
        cancel();
        return true;
    }
    if (m_state == State::Edit) {
        m_buffer.clear();
        m_editId = -1;
        setState(State::Browse);
    }
    if (viewPos() < 0) {
        m_lastError = QStringLiteral("Não há registro para excluir.");
        return false;
    }
    if (beforeDelete) {
        const QString veto = beforeDelete(*this);
        if (!veto.isEmpty()) {
            m_lastError = veto;
            return false;
        }
    }
    // The event may have moved the table; delete the row that is current now.
    const int vp = viewPos();
    if (vp < 0 || m_state != State::Browse) {
        m_lastError = QStringLiteral("Não há registro para excluir.");
        return false;
    }
    const int rp = m_view[size_t(vp)];
    const bool wasLast = vp + 1 == int(m_view.size());
    // The row that takes the deleted one's place becomes current: the next one, or the previous one at the end.
    if (!wasLast)
        m_currentId = m_rows[size_t(m_view[size_t(vp) + 1])].id;
    else if (vp > 0)
        m_currentId = m_rows[size_t(m_view[size_t(vp) - 1])].id;
    else
        m_currentId = -1;
    m_currentHint = wasLast ? qMax(0, vp - 1) : vp;
    m_rows.erase(m_rows.begin() + rp);
    // Patch the view rather than rebuild it, so that deleting many rows in a loop stays linear per row.
    m_view.erase(m_view.begin() + vp);
    for (int& p : m_view)
        if (p > rp)
            --p;
    m_viewOf.assign(m_rows.size(), -1);
    for (size_t i = 0; i < m_view.size(); ++i)
        m_viewOf[size_t(m_view[i])] = int(i);
    m_eof = wasLast || m_view.empty();
    m_bof = m_view.empty();
    if (m_logChanges)
        ++m_changeCount;
    notify(false);
    notifyCurrent();
    if (afterDelete)
        afterDelete(*this);
    return true;
}

// Filter and locate --------------------------------------------------------------------------------------------------

void DataSet::setFilter(const Filter& filter) {
    if (!checkBrowseMode())
        return;
    m_filter = filter;
    if (m_filtered) {
        m_currentId = -1;
        m_currentHint = 0;
        invalidateView();
        m_bof = true;
        m_eof = recordCount() == 0;
    }
    notify(true);
}

void DataSet::setFiltered(bool on) {
    if (on == m_filtered || !checkBrowseMode())
        return;
    m_filtered = on;
    m_currentId = -1;
    m_currentHint = 0;
    invalidateView();
    m_bof = true;
    m_eof = recordCount() == 0;
    notify(true);
}

QList<DataSet::Condition> DataSet::compileFilter() const {
    QList<Condition> out;
    for (const FilterCondition& fc : m_filter) {
        Condition c;
        c.field = fieldIndex(fc.field);
        c.op = fc.op;
        if (c.field >= 0) {
            const FieldDef& f = m_fields.at(c.field);
            if (fc.op == FilterOp::Like || fc.op == FilterOp::Contains) {
                c.value = fc.value.toString();
                c.usable = true;
            } else if (f.type == FieldType::String) {
                // Not cut to the field's size: a longer sought text matches nothing.
                c.value =
                    fc.value.isNull() || fc.value.toString().isEmpty() ? QVariant() : QVariant(fc.value.toString());
                c.usable = true;
            } else {
                QString error;
                c.usable = convertValue(f, fc.value, c.value, error);
            }
        }
        out.append(c);
    }
    return out;
}

bool DataSet::rowPasses(const Row& row, const QList<Condition>& conditions) const {
    for (const Condition& c : conditions) {
        if (c.field < 0 || !c.usable)
            return false;
        const FieldDef& f = m_fields.at(c.field);
        const QVariant& v = row.values.at(c.field);
        if (c.op == FilterOp::Like) {
            const QString text = f.type == FieldType::String ? v.toString() : plainText(f.type, v);
            if (!likeMatch(text, c.value.toString(), m_filterCaseInsensitive))
                return false;
            continue;
        }
        if (c.op == FilterOp::Contains) {
            const QString text = f.type == FieldType::String ? v.toString() : plainText(f.type, v);
            if (!text.contains(c.value.toString(), m_filterCaseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive))
                return false;
            continue;
        }
        const bool ci = m_filterCaseInsensitive && f.type == FieldType::String;
        // An empty value equals only an empty value and is neither less nor greater than anything.
        if (v.isNull() || c.value.isNull()) {
            const bool same = v.isNull() && c.value.isNull();
            if ((c.op == FilterOp::Equal && same) || (c.op == FilterOp::NotEqual && !same))
                continue;
            if (same && (c.op == FilterOp::LessOrEqual || c.op == FilterOp::GreaterOrEqual))
                continue;
            return false;
        }
        const int cmp = compareValues(v, c.value, f.type, ci);
        bool ok = false;
        switch (c.op) {
        case FilterOp::Equal:
            ok = cmp == 0;
            break;
        case FilterOp::NotEqual:
            ok = cmp != 0;
            break;
        case FilterOp::Less:
            ok = cmp < 0;
            break;
        case FilterOp::LessOrEqual:
            ok = cmp <= 0;
            break;
        case FilterOp::Greater:
            ok = cmp > 0;
            break;
        case FilterOp::GreaterOrEqual:
            ok = cmp >= 0;
            break;
        case FilterOp::Like:
        case FilterOp::Contains:
            break;
        }
        if (!ok)
            return false;
    }
    return true;
}

bool DataSet::locate(const QString& field, const QVariant& value, LocateOptions options) {
    // "A;B" with a list of values locates on several fields.
    if (field.contains(QLatin1Char(';')) && value.typeId() == QMetaType::QVariantList)
        return locate(splitFieldList({field}), value.toList(), options);
    return locate(QStringList{field}, QVariantList{value}, options);
}

bool DataSet::locate(const QStringList& fields, const QVariantList& values, LocateOptions options) {
    if (!isActive() || fields.isEmpty() || fields.size() != values.size())
        return false;
    if (!checkBrowseMode())
        return false;
    QList<int> idx;
    QVariantList sought;
    for (int i = 0; i < fields.size(); ++i) {
        const int fi = fieldIndex(fields.at(i).trimmed());
        if (fi < 0) {
            m_lastError = QStringLiteral("O campo '%1' não existe.").arg(fields.at(i));
            return false;
        }
        const FieldDef& f = m_fields.at(fi);
        QVariant v;
        if (f.type == FieldType::String) {
            const QString s = values.at(i).toString();
            v = s.isEmpty() ? QVariant() : QVariant(s);
        } else {
            QString error;
            if (!convertValue(f, values.at(i), v, error))
                return false;
        }
        idx.append(fi);
        sought.append(v);
    }
    ensureView();
    const Qt::CaseSensitivity cs = options.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (size_t p = 0; p < m_view.size(); ++p) {
        const Row& row = m_rows[size_t(m_view[p])];
        bool match = true;
        for (int i = 0; match && i < idx.size(); ++i) {
            const QVariant& have = row.values.at(idx.at(i));
            const QVariant& want = sought.at(i);
            const FieldDef& f = m_fields.at(idx.at(i));
            if (f.type == FieldType::String && !want.isNull()) {
                const QString h = have.toString();
                match = options.partialKey ? h.startsWith(want.toString(), cs) : h.compare(want.toString(), cs) == 0;
            } else if (want.isNull()) {
                match = have.isNull() || (options.partialKey && f.type == FieldType::String);
            } else {
                match = compareValues(have, want, f.type, false) == 0 && !have.isNull();
            }
        }
        if (match) {
            moveTo(int(p));
            m_bof = m_eof = false;
            notifyCurrent();
            return true;
        }
    }
    return false;
}

// Bookmarks ----------------------------------------------------------------------------------------------------------

Bookmark DataSet::bookmark() const {
    if (!isActive())
        return -1;
    const int pos = viewPos();
    return pos < 0 ? -1 : m_rows[size_t(m_view[size_t(pos)])].id;
}

bool DataSet::bookmarkValid(Bookmark bookmark) const {
    if (!isActive())
        return false;
    const int rp = rowPosById(bookmark);
    if (rp < 0)
        return false;
    ensureView();
    return m_viewOf[size_t(rp)] >= 0;
}

bool DataSet::gotoBookmark(Bookmark bookmark) {
    if (!isActive() || !checkBrowseMode())
        return false;
    if (!bookmarkValid(bookmark)) {
        m_lastError = QStringLiteral("O registro marcado não existe mais.");
        return false;
    }
    moveTo(m_viewOf[size_t(rowPosById(bookmark))]);
    m_bof = m_eof = false;
    notifyCurrent();
    return true;
}

// Controls -----------------------------------------------------------------------------------------------------------

void DataSet::disableControls() {
    ++m_disableCount;
}

void DataSet::enableControls() {
    if (m_disableCount == 0)
        return;
    if (--m_disableCount == 0 && m_pendingNotify) {
        m_pendingNotify = false;
        Q_EMIT structureChanged();
    }
}

void DataSet::notify(bool structural) {
    if (m_disableCount > 0) {
        m_pendingNotify = true;
        return;
    }
    if (structural)
        Q_EMIT structureChanged();
    else
        Q_EMIT rowsChanged();
}

void DataSet::notifyCurrent() {
    if (m_disableCount > 0) {
        m_pendingNotify = true;
        return;
    }
    // Finding the position needs the view; skip that work when nobody listens (bulk loads).
    static const QMetaMethod signal = QMetaMethod::fromSignal(&DataSet::currentChanged);
    if (isSignalConnected(signal))
        Q_EMIT currentChanged(currentRow());
}

void DataSet::setState(State state) {
    if (m_state == state)
        return;
    m_state = state;
    if (m_disableCount > 0) {
        m_pendingNotify = true;
        return;
    }
    Q_EMIT stateChanged();
}

// View ---------------------------------------------------------------------------------------------------------------

void DataSet::invalidateView() {
    m_viewDirty = true;
}

QList<DataSet::KeyPart> DataSet::currentKey() const {
    QList<KeyPart> key;
    if (m_indexName.isEmpty())
        return key;
    const int pos = indexPos(m_indexName);
    if (pos < 0)
        return key;
    const IndexDef& index = m_indexes.at(pos);
    for (const QString& name : index.fields) {
        const int fi = fieldIndex(name);
        if (fi < 0)
            continue; // a field the table lacks orders nothing
        bool desc = index.descending;
        for (const QString& d : index.descendingFields)
            if (d.compare(name, Qt::CaseInsensitive) == 0)
                desc = true;
        key.append(KeyPart{fi, m_fields.at(fi).type, desc, index.caseInsensitive});
    }
    return key;
}

int DataSet::compareRows(const Row& a, const Row& b, const QList<KeyPart>& key) const {
    for (const KeyPart& k : key) {
        const int c = compareValues(a.values.at(k.field), b.values.at(k.field), k.type, k.caseInsensitive);
        if (c != 0)
            return k.descending ? -c : c;
    }
    return 0;
}

void DataSet::ensureView() const {
    if (!m_viewDirty)
        return;
    m_view.clear();
    m_view.reserve(m_rows.size());
    if (filterActive()) {
        const QList<Condition> conditions = compileFilter();
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (rowPasses(m_rows[i], conditions))
                m_view.push_back(int(i));
    } else {
        for (size_t i = 0; i < m_rows.size(); ++i)
            m_view.push_back(int(i));
    }
    const QList<KeyPart> key = currentKey();
    if (!key.isEmpty())
        std::stable_sort(m_view.begin(), m_view.end(),
                         [&](int a, int b) { return compareRows(m_rows[size_t(a)], m_rows[size_t(b)], key) < 0; });
    m_viewOf.assign(m_rows.size(), -1);
    for (size_t i = 0; i < m_view.size(); ++i)
        m_viewOf[size_t(m_view[i])] = int(i);
    m_viewDirty = false;
}

int DataSet::rowPosById(qint64 id) const {
    if (id < 0)
        return -1;
    // Rows are kept in insertion order and ids only grow, so the rows are sorted by id.
    const auto it =
        std::lower_bound(m_rows.begin(), m_rows.end(), id, [](const Row& row, qint64 value) { return row.id < value; });
    return it != m_rows.end() && it->id == id ? int(it - m_rows.begin()) : -1;
}

int DataSet::viewPos() const {
    ensureView();
    const int rp = rowPosById(m_currentId);
    if (rp >= 0 && m_viewOf[size_t(rp)] >= 0) {
        m_currentHint = m_viewOf[size_t(rp)];
        return m_currentHint;
    }
    // The current row left the view (deleted, filtered out): the row now at its place becomes current.
    if (m_view.empty()) {
        m_currentId = -1;
        return -1;
    }
    m_currentHint = qBound(0, m_currentHint, int(m_view.size()) - 1);
    m_currentId = m_rows[size_t(m_view[size_t(m_currentHint)])].id;
    return m_currentHint;
}

void DataSet::moveTo(int viewPos) {
    if (viewPos < 0 || viewPos >= int(m_view.size())) {
        m_currentId = -1;
        m_currentHint = 0;
        return;
    }
    m_currentId = m_rows[size_t(m_view[size_t(viewPos)])].id;
    m_currentHint = viewPos;
}

// File ---------------------------------------------------------------------------------------------------------------

bool DataSet::saveToFile(const QString& path) {
    QByteArray payload;
    {
        PayloadWriter w(&payload);
        w.u32(quint32(m_fields.size()));
        for (const FieldDef& f : m_fields) {
            w.str(f.name);
            w.u8(quint8(f.type));
            w.i32(f.size);
            w.u8(quint8((f.required ? 1 : 0) | (f.visible ? 2 : 0) | (f.readOnly ? 4 : 0)));
            w.str(f.label);
            w.i32(f.displayWidth);
            w.str(f.displayFormat);
            w.str(f.editFormat);
            w.str(f.editMask);
        }
        w.u32(quint32(m_indexes.size()));
        for (const IndexDef& ix : m_indexes) {
            w.str(ix.name);
            w.strList(ix.fields);
            w.u8(quint8((ix.descending ? 1 : 0) | (ix.caseInsensitive ? 2 : 0)));
            w.strList(ix.descendingFields);
        }
        w.str(m_indexName);
        w.u32(quint32(m_rows.size()));
        for (const Row& row : m_rows)
            for (int i = 0; i < m_fields.size(); ++i)
                writeValue(w, m_fields.at(i).type, row.values.value(i));
    }
    QByteArray header = kMagic;
    {
        QDataStream h(&header, QIODevice::WriteOnly | QIODevice::Append);
        h.setByteOrder(QDataStream::BigEndian);
        h << kFormatVersion << quint64(payload.size());
    }
    header += QCryptographicHash::hash(payload, QCryptographicHash::Sha1);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_lastError = QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(path, file.errorString());
        return false;
    }
    if (file.write(header) != header.size() || file.write(payload) != payload.size() || !file.commit()) {
        m_lastError = QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}

bool DataSet::loadFromFile(const QString& path) {
    const auto fail = [&](const QString& why) {
        m_lastError = QStringLiteral("Não foi possível carregar o arquivo %1: %2").arg(path, why);
        return false;
    };
    QFile file(path);
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("o arquivo não existe."));
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return fail(QStringLiteral("o arquivo está vazio."));
    if (!bytes.startsWith(kMagic.left(qMin(kMagic.size(), bytes.size()))) || bytes.size() < kMagic.size())
        return fail(bytes.size() < kMagic.size() && bytes.startsWith(kMagic.left(bytes.size()))
                        ? QStringLiteral("o arquivo está incompleto.")
                        : QStringLiteral("o arquivo não é uma tabela deste programa."));
    if (bytes.size() < kHeaderSize)
        return fail(QStringLiteral("o arquivo está incompleto."));
    const QByteArray fixed = bytes.mid(kMagic.size(), 12);
    PayloadReader head(fixed);
    quint32 version = 0;
    qint64 size = 0;
    head.u32(version);
    head.i64(size);
    if (version != kFormatVersion)
        return fail(QStringLiteral("versão de formato %1 não suportada.").arg(version));
    const qint64 available = bytes.size() - kHeaderSize;
    if (size < 0 || size > available)
        return fail(QStringLiteral("o arquivo está incompleto."));
    if (size < available)
        return fail(QStringLiteral("o arquivo está danificado (dados além do fim)."));
    const QByteArray digest = bytes.mid(kHeaderSize - kDigestSize, kDigestSize);
    const QByteArray payload = bytes.mid(kHeaderSize);
    if (QCryptographicHash::hash(payload, QCryptographicHash::Sha1) != digest)
        return fail(QStringLiteral("o arquivo está danificado (soma de verificação não confere)."));

    const QString damaged = QStringLiteral("o arquivo está danificado (conteúdo inválido).");
    PayloadReader r(payload);
    QList<FieldDef> fields;
    quint32 n = 0;
    if (!r.u32(n) || n > quint64(r.remaining()))
        return fail(damaged);
    for (quint32 i = 0; i < n; ++i) {
        FieldDef f;
        quint8 type = 0, flags = 0;
        qint32 size32 = 0, width = 0;
        if (!r.str(f.name) || !r.u8(type) || !r.i32(size32) || !r.u8(flags) || !r.str(f.label) || !r.i32(width) ||
            !r.str(f.displayFormat) || !r.str(f.editFormat) || !r.str(f.editMask))
            return fail(damaged);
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
    std::vector<Row> rows;
    rows.reserve(rowCount);
    qint64 nextId = m_nextId;
    for (quint32 i = 0; i < rowCount; ++i) {
        Row row{nextId++, {}};
        row.values.reserve(fields.size());
        for (const FieldDef& f : fields) {
            QVariant v;
            if (!readValue(r, f.type, f.size, v))
                return fail(damaged);
            row.values.append(v);
        }
        rows.push_back(std::move(row));
    }
    if (!r.atEnd())
        return fail(damaged);

    // Everything read: only now the table changes.
    m_buffer.clear();
    m_editId = -1;
    m_fields = fields;
    m_indexes.clear();
    for (const IndexDef& ix : indexes)
        if (!ix.name.trimmed().isEmpty() && indexPos(ix.name) < 0)
            m_indexes.append(ix);
    const int current = indexPos(indexName);
    m_indexName = current >= 0 ? m_indexes.at(current).name : QString();
    m_rows = std::move(rows);
    m_nextId = nextId;
    m_changeCount = 0;
    m_currentId = -1;
    m_currentHint = 0;
    invalidateView();
    setState(State::Browse);
    m_bof = true;
    m_eof = recordCount() == 0;
    viewPos();
    notify(true);
    m_lastError.clear();
    return true;
}
