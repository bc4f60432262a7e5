/*
 * Rows live as raw blocks described by one shared RowLayout: a presence bitmap in whole eight-byte
 * words, then one eight-byte-aligned slot per field, with QString and QDateTime constructed in
 * place only when the layout is not plain. RowLayout creates, fills, destroys and text-shares
 * blocks. RowView reads a block without owning it and returns empty values for null, mistyped or
 * out-of-range fields. StoredRecord owns one block outside any store, and RowStore owns a vector
 * of id and block pairs. Every block must be destroyed through a layout of its own shape, since
 * only the layout knows which slots hold objects.
 */
#include "RowStore.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

// A text or a moment takes its object's own size; every other type fits the eight-byte word that
// put() writes as a qint64 or a double.
constexpr size_t SlotSize(FieldType type) {
    switch (type) {
    case FieldType::String:
        return sizeof(QString);
    case FieldType::DateTime:
        return sizeof(QDateTime);
    default:
        return 8;
    }
}

static_assert(sizeof(QString) % 8 == 0 && alignof(QString) <= 8, "texts lie in eight-byte slots");
static_assert(sizeof(QDateTime) % 8 == 0 && alignof(QDateTime) <= 8, "moments lie in eight-byte slots");

template <typename T> T& slotOf(std::byte* block, const RowLayout::Slot& slot) {
    return *std::launder(reinterpret_cast<T*>(block + slot.offset));
}

template <typename T> const T& slotOf(const std::byte* block, const RowLayout::Slot& slot) {
    return *std::launder(reinterpret_cast<const T*>(block + slot.offset));
}

// Field f is bit f % 8 of byte f / 8; field 10, for example, is bit 2 of byte 1.
void setPresent(std::byte* block, int field, bool present) {
    const std::byte bit = std::byte(1u << (field % 8));
    std::byte& b = block[size_t(field) / 8];
    b = present ? (b | bit) : (b & ~bit);
}

bool present(const std::byte* block, int field) {
    return (block[size_t(field) / 8] & std::byte(1u << (field % 8))) != std::byte(0);
}

// Static empty values give the reference-returning readers something to hand back for a missing or
// mistyped field.
const QString& noText() {
    static const QString none;
    return none;
}

const QDateTime& noMoment() {
    static const QDateTime none;
    return none;
}

} // namespace

// RowLayout ----------------------------------------------------------------------------------------------------------

RowLayout::RowLayout(const QList<FieldDef>& fields) {
    // The bitmap first, in whole eight-byte words so that every slot after it is aligned.
    size_t offset = (size_t(fields.size()) + 63) / 64 * 8;
    // With 19 fields the bitmap takes (19 + 63) / 64 * 8 = 8 bytes and the first slot starts at
    // offset 8; 65 fields take 16.
    m_slots.reserve(size_t(fields.size()));
    for (const FieldDef& f : fields) {
        m_slots.push_back(Slot{f.type, quint32(offset)});
        offset += SlotSize(f.type);
        // A single text or moment field makes the layout non-plain, so create() and destroy() must
        // run constructors and destructors.
        if (f.type == FieldType::String || f.type == FieldType::DateTime)
            m_plain = false;
    }
    m_bytes = std::max<size_t>(offset, 8);
}

std::byte* RowLayout::create() const {
    auto* block = static_cast<std::byte*>(::operator new(m_bytes));
    // Zeroing clears the bitmap, so every field starts null, and leaves numeric slots at 0; text
    // and moment objects are then constructed over the zeros.
    std::memset(block, 0, m_bytes);
    if (!m_plain)
        for (const Slot& s : m_slots) {
            if (s.type == FieldType::String)
                new (block + s.offset) QString();
            else if (s.type == FieldType::DateTime)
                new (block + s.offset) QDateTime();
        }
    return block;
}

// Only the slots that create() constructed are destroyed, and the storage goes back through the
// operator delete that matches create()'s operator new.
void RowLayout::destroy(std::byte* block) const {
    if (!block)
        return;
    if (!m_plain)
        for (const Slot& s : m_slots) {
            if (s.type == FieldType::String)
                slotOf<QString>(block, s).~QString();
            else if (s.type == FieldType::DateTime)
                slotOf<QDateTime>(block, s).~QDateTime();
        }
    ::operator delete(block);
}

void RowLayout::put(std::byte* block, int field, QVariant& value, bool take) const {
    const Slot& s = m_slots[size_t(field)];
    const bool isNull = value.isNull();
    // The presence bit follows the value's nullness, and a null still writes the type's empty form
    // (an empty text, a 0), so nothing from an earlier value remains.
    setPresent(block, field, !isNull);
    switch (s.type) {
    case FieldType::String: {
        QString& slot = slotOf<QString>(block, s);
        if (isNull) {
            slot = QString();
        } else if (value.typeId() != QMetaType::QString) {
            slot = value.toString();
        } else {
            QString& given = *static_cast<QString*>(value.data());
            if (take)
                slot = std::move(given);
            else
                slot = given;
        }
        break;
    }
    case FieldType::DateTime:
        slotOf<QDateTime>(block, s) = isNull ? QDateTime() : value.toDateTime();
        break;
    case FieldType::Integer:
    case FieldType::LargeInt: {
        // A QVariant already holding a qlonglong is read directly; other values convert through
        // toLongLong, which gives 0 when they cannot convert.
        const qint64 n = isNull                                  ? 0
                         : value.typeId() == QMetaType::LongLong ? *static_cast<const qlonglong*>(value.constData())
                                                                 : value.toLongLong();
        std::memcpy(block + s.offset, &n, sizeof n);
        break;
    }
    case FieldType::Float: {
        const double n = isNull ? 0.0 : value.toDouble();
        std::memcpy(block + s.offset, &n, sizeof n);
        break;
    }
    case FieldType::Date: {
        const qint64 day = isNull ? 0 : value.toDate().toJulianDay();
        std::memcpy(block + s.offset, &day, sizeof day);
        break;
    }
    case FieldType::Boolean: {
        const qint64 b = !isNull && value.toBool() ? 1 : 0;
        std::memcpy(block + s.offset, &b, sizeof b);
        break;
    }
    }
}

void RowLayout::shareTexts(std::byte* block, const std::byte* above) const {
    if (m_plain || !above)
        return;
    for (int i = 0; i < count(); ++i) {
        const Slot& s = m_slots[size_t(i)];
        // Only texts present in both blocks are compared; the size and pointer checks skip the
        // full comparison for different lengths and for texts already shared.
        if (s.type != FieldType::String || !present(block, i) || !present(above, i))
            continue;
        QString& mine = slotOf<QString>(block, s);
        const QString& theirs = slotOf<QString>(above, s);
        if (mine.size() == theirs.size() && mine.constData() != theirs.constData() && mine == theirs)
            mine = theirs;
    }
}

// Layouts match when every slot has the same type at the same offset; the four-iterator std::equal
// also requires equal field counts.
bool RowLayout::sameAs(const RowLayout& other) const {
    return this == &other ||
           std::equal(m_slots.begin(), m_slots.end(), other.m_slots.begin(), other.m_slots.end(),
                      [](const Slot& a, const Slot& b) { return a.type == b.type && a.offset == b.offset; });
}

// RowView ------------------------------------------------------------------------------------------------------------

qint64 RowView::word(int field, FieldType type, FieldType orType) const {
    qint64 n = 0;
    if (const std::byte* p = slot(field, type, orType))
        std::memcpy(&n, p, sizeof n);
    return n;
}

const QString& RowView::text(int field) const {
    const std::byte* p = slot(field, FieldType::String, FieldType::String);
    return p ? *std::launder(reinterpret_cast<const QString*>(p)) : noText();
}

qint64 RowView::integer(int field) const {
    return word(field, FieldType::Integer, FieldType::LargeInt);
}

double RowView::number(int field) const {
    double n = 0;
    if (const std::byte* p = slot(field, FieldType::Float, FieldType::Float))
        std::memcpy(&n, p, sizeof n);
    return n;
}

QDate RowView::date(int field) const {
    // The presence check comes first because a null date is stored as day 0, which is itself a
    // valid julian day.
    return isNull(field) ? QDate() : QDate::fromJulianDay(word(field, FieldType::Date, FieldType::Date));
}

const QDateTime& RowView::dateTime(int field) const {
    const std::byte* p = slot(field, FieldType::DateTime, FieldType::DateTime);
    return p ? *std::launder(reinterpret_cast<const QDateTime*>(p)) : noMoment();
}

bool RowView::boolean(int field) const {
    return word(field, FieldType::Boolean, FieldType::Boolean) != 0;
}

QVariant RowView::value(int field) const {
    if (isNull(field))
        return QVariant();
    switch (type(field)) {
    case FieldType::String:
        return QVariant(text(field));
    case FieldType::Integer:
    case FieldType::LargeInt:
        return QVariant(qlonglong(integer(field)));
    case FieldType::Float:
        return QVariant(number(field));
    case FieldType::Date:
        return QVariant(date(field));
    case FieldType::DateTime:
        return QVariant(dateTime(field));
    case FieldType::Boolean:
        return QVariant(boolean(field));
    }
    return QVariant();
}

QVariantList RowView::values() const {
    QVariantList out;
    out.reserve(fieldCount());
    for (int i = 0; i < fieldCount(); ++i)
        out.append(value(i));
    return out;
}

int compareStored(const RowView& a, const RowView& b, int field, bool caseInsensitive) {
    const bool an = a.isNull(field);
    const bool bn = b.isNull(field);
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    const auto three = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    // Both rows lie in one store: the field has one type in both.
    switch (a.type(field)) {
    case FieldType::String: {
        const int c =
            QString::compare(a.text(field), b.text(field), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
        // QString::compare may return any negative or positive int, so the result is folded to -1,
        // 0 or 1.
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case FieldType::Integer:
    case FieldType::LargeInt:
        return three(a.integer(field), b.integer(field));
    case FieldType::Float:
        return three(a.number(field), b.number(field));
    case FieldType::Date:
        return three(a.date(field).toJulianDay(), b.date(field).toJulianDay());
    case FieldType::DateTime:
        // Moments compare by milliseconds since the epoch, so one instant expressed in two time
        // zones compares equal.
        return three(a.dateTime(field).toMSecsSinceEpoch(), b.dateTime(field).toMSecsSinceEpoch());
    case FieldType::Boolean:
        return three(int(a.boolean(field)), int(b.boolean(field)));
    }
    return 0;
}

// RowStore -----------------------------------------------------------------------------------------------------------

RowStore::RowStore(const QList<FieldDef>& fields) : m_layout(std::make_shared<const RowLayout>(fields)) {}

RowStore::~RowStore() {
    clear();
}

// The source is left with no layout and no rows, so its destructor frees nothing.
RowStore::RowStore(RowStore&& other) noexcept
    : m_layout(std::move(other.m_layout)), m_rows(std::exchange(other.m_rows, {})) {}

RowStore& RowStore::operator=(RowStore&& other) noexcept {
    if (this != &other) {
        clear();
        m_layout = std::move(other.m_layout);
        m_rows = std::exchange(other.m_rows, {});
    }
    return *this;
}

// The binary search is right only while ids ascend with position; renumber() gives that order.
size_t RowStore::lowerBound(qint64 id) const {
    const auto it =
        std::lower_bound(m_rows.begin(), m_rows.end(), id, [](const Row& row, qint64 value) { return row.id < value; });
    return size_t(it - m_rows.begin());
}

StoredRecord RowStore::record(QVariantList& values) const {
    if (!m_layout)
        return RowStore(QList<FieldDef>()).record(values); // a store moved from
    std::byte* block = m_layout->create();
    // Values beyond the field count are ignored, and fields without a value stay null from
    // create().
    const int n = std::min(int(values.size()), m_layout->count());
    for (int i = 0; i < n; ++i)
        m_layout->put(block, i, values[i], true);
    return StoredRecord(m_layout, block);
}

void RowStore::push(qint64 id, std::byte* block) {
    // Sharing happens before the push, so each new row shares its texts with the row directly
    // above it.
    m_layout->shareTexts(block, m_rows.empty() ? nullptr : m_rows.back().block);
    // If the vector cannot grow, the block is freed here, since nothing else owns it yet, and the
    // exception goes on.
    try {
        m_rows.push_back(Row{id, block});
    } catch (...) {
        m_layout->destroy(block);
        throw;
    }
}

void RowStore::append(qint64 id, QVariantList& values) {
    push(id, record(values).release());
}

void RowStore::append(qint64 id, StoredRecord record) {
    // A record of another layout would be misread through this store's offsets, so it re-enters
    // through its values.
    if (!fits(record)) {
        QVariantList values = record.values();
        append(id, values);
        return;
    }
    push(id, record.release());
}

void RowStore::assign(size_t pos, const QVariantList& values) {
    std::byte* block = m_rows[pos].block;
    for (int i = 0; i < m_layout->count(); ++i) {
        // Every field is written, so fields missing from the list become null; each value is
        // copied into v so that the const list is never moved from.
        QVariant v = i < values.size() ? values.at(i) : QVariant();
        m_layout->put(block, i, v, true);
    }
}

QVariantList RowStore::values(size_t pos) const {
    return row(pos).values();
}

void RowStore::erase(size_t pos) {
    m_layout->destroy(m_rows[pos].block);
    m_rows.erase(m_rows.begin() + std::ptrdiff_t(pos));
}

void RowStore::removeLast(size_t count) {
    // A count above the size removes every row.
    count = std::min(count, m_rows.size());
    for (size_t i = m_rows.size() - count; i < m_rows.size(); ++i)
        m_layout->destroy(m_rows[i].block);
    m_rows.resize(m_rows.size() - count);
}

void RowStore::clear() {
    removeLast(m_rows.size());
}

void RowStore::release() {
    clear();
    m_rows.shrink_to_fit();
}

void RowStore::renumber(qint64 first) {
    // For example, renumber(1) on three rows gives them ids 1, 2 and 3.
    for (Row& r : m_rows)
        r.id = first++;
}

RowStore RowStore::takeRows() {
    RowStore out;
    out.m_layout = m_layout;
    out.m_rows.swap(m_rows);
    return out;
}

// StoredRecord -------------------------------------------------------------------------------------------------------

StoredRecord::~StoredRecord() {
    // A released or moved-from record holds no block and frees nothing.
    if (m_block)
        m_layout->destroy(m_block);
}

StoredRecord::StoredRecord(StoredRecord&& other) noexcept
    : m_layout(std::move(other.m_layout)), m_block(std::exchange(other.m_block, nullptr)) {}

StoredRecord& StoredRecord::operator=(StoredRecord&& other) noexcept {
    if (this != &other) {
        if (m_block)
            m_layout->destroy(m_block);
        m_layout = std::move(other.m_layout);
        m_block = std::exchange(other.m_block, nullptr);
    }
    return *this;
}

void StoredRecord::shareTexts(const StoredRecord& above) {
    // Texts are shared only when both records hold blocks of matching layouts, since the slots of
    // both are read through this record's offsets.
    if (m_block && above.m_block && above.m_layout->sameAs(*m_layout))
        m_layout->shareTexts(m_block, above.m_block);
}

QVariantList StoredRecord::values() const {
    return view().values();
}

std::byte* StoredRecord::release() {
    return std::exchange(m_block, nullptr);
}
