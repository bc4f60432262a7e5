#pragma once

#include "FieldDef.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <memory>
#include <vector>

// The rows of a DataSet, each in one block of memory laid out by the fields' types: a bitmap of the values present,
// then one slot a field: a QString in place for a text, a QDateTime in place for a moment, eight bytes for a whole
// number, a decimal, a date (its julian day) or a truth value. A QVariantList of 19 values takes about twice the
// memory of such a block, before any text.
//
// Values enter as FieldValue describes them (the field's own type, or null); they come out as the same QVariants.

// Where each field's value lies in a row's block, worked out once from the fields.
class RowLayout {
public:
    struct Slot {
        FieldType type;
        quint32 offset; // from the start of the block
    };

    explicit RowLayout(const QList<FieldDef>& fields = {});

    int count() const { return int(m_slots.size()); }
    const Slot& slot(int field) const { return m_slots[size_t(field)]; }
    size_t bytes() const { return m_bytes; }
    bool plain() const { return m_plain; } // no text and no moment: the block needs no construction

    // A block of every value null.
    std::byte* create() const;
    void destroy(std::byte* block) const;
    // Field `field` of `block` takes `value`, a text being moved out of it when `take`.
    void put(std::byte* block, int field, QVariant& value, bool take) const;
    // The texts of `block` equal to those of `above` (a block of this layout) share that one's storage: a column's
    // texts repeat from row to row, and one text held once takes much less memory.
    void shareTexts(std::byte* block, const std::byte* above) const;
    // Blocks of both layouts lie out alike.
    bool sameAs(const RowLayout& other) const;

private:
    std::vector<Slot> m_slots;
    size_t m_bytes = 0;
    bool m_plain = true;
};

// One stored row read in place; valid until the table changes. A view of no row has every value null.
// The typed readers take a field of their type; a field of another type or out of range reads as empty.
class RowView {
public:
    RowView() = default;
    RowView(const RowLayout* layout, const std::byte* block) : m_layout(layout), m_block(block) {}

    bool exists() const { return m_block != nullptr; }
    int fieldCount() const { return m_block ? m_layout->count() : 0; }
    bool isNull(int field) const {
        return uint(field) >= uint(fieldCount()) ||
               (m_block[size_t(field) / 8] & std::byte(1u << (field % 8))) == std::byte(0);
    }

    // The field's type (String for a field out of range).
    FieldType type(int field) const {
        return uint(field) < uint(fieldCount()) ? m_layout->slot(field).type : FieldType::String;
    }

    const QString& text(int field) const;       // String
    qint64 integer(int field) const;            // Integer, LargeInt
    double number(int field) const;             // Float
    QDate date(int field) const;                // Date
    const QDateTime& dateTime(int field) const; // DateTime
    bool boolean(int field) const;              // Boolean

    // The value as the table hands it out: a null QVariant when empty, else a QVariant of the field's type.
    QVariant value(int field) const;
    QVariantList values() const; // every field's

    // The block, for reading it ahead into the cache.
    const std::byte* block() const { return m_block; }
    size_t bytes() const { return m_block ? m_layout->bytes() : 0; }

private:
    // Where field `field` lies when it is of one of the types asked for; null otherwise.
    const std::byte* slot(int field, FieldType type, FieldType orType) const {
        if (uint(field) >= uint(fieldCount()))
            return nullptr;
        const RowLayout::Slot& s = m_layout->slot(field);
        return s.type == type || s.type == orType ? m_block + s.offset : nullptr;
    }
    qint64 word(int field, FieldType type, FieldType orType) const;

    const RowLayout* m_layout = nullptr;
    const std::byte* m_block = nullptr;
};

// One row laid out ahead of its table, by a worker over a table of the same fields (DataSet::takeRecord), so that the
// table takes it whole.
class StoredRecord {
public:
    StoredRecord() = default;
    StoredRecord(std::shared_ptr<const RowLayout> layout, std::byte* block)
        : m_layout(std::move(layout)), m_block(block) {}
    ~StoredRecord();
    StoredRecord(StoredRecord&& other) noexcept;
    StoredRecord& operator=(StoredRecord&& other) noexcept;
    StoredRecord(const StoredRecord&) = delete;
    StoredRecord& operator=(const StoredRecord&) = delete;

    bool isEmpty() const { return m_block == nullptr; }
    RowView view() const { return RowView(m_layout.get(), m_block); }
    const RowLayout* layout() const { return m_layout.get(); }
    // The texts equal to those of `above`, the record before it, share that one's storage.
    void shareTexts(const StoredRecord& above);
    // The values, as value() hands them out.
    QVariantList values() const;
    // The block, which the caller then owns.
    std::byte* release();

private:
    std::shared_ptr<const RowLayout> m_layout;
    std::byte* m_block = nullptr;
};

// Orders the values of one field of two rows as FieldValue::compare orders them (-1, 0, 1; empty first).
int compareStored(const RowView& a, const RowView& b, int field, bool caseInsensitive);

// The rows in insertion order, each with its identity, over one layout.
class RowStore {
public:
    RowStore() = default;
    explicit RowStore(const QList<FieldDef>& fields);
    ~RowStore();
    RowStore(RowStore&& other) noexcept;
    RowStore& operator=(RowStore&& other) noexcept;
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;

    size_t size() const { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }
    qint64 id(size_t pos) const { return m_rows[pos].id; }
    RowView row(size_t pos) const { return RowView(m_layout.get(), m_rows[pos].block); }
    // The position of the first row whose id is not below `id` (ids ascend with the position).
    size_t lowerBound(qint64 id) const;

    // A new last row holding `values` (by field; missing ones null), whose texts are taken out of the list. A text
    // equal to the one the row above holds in its field shares that one's storage instead.
    void append(qint64 id, QVariantList& values);
    // As append(), the row laid out already; one laid out otherwise than this store's rows enters by its values.
    void append(qint64 id, StoredRecord record);
    // The record is laid out as this store's rows.
    bool fits(const StoredRecord& record) const {
        return m_layout && record.layout() && record.layout()->sameAs(*m_layout);
    }
    // `values` (by field; missing ones null) laid out as a row of this store, outside it.
    StoredRecord record(QVariantList& values) const;
    // Row `pos` now holds `values`.
    void assign(size_t pos, const QVariantList& values);
    // Every value of row `pos`, as value() hands them out.
    QVariantList values(size_t pos) const;

    void erase(size_t pos);
    void removeLast(size_t count);
    void clear();
    void release(); // clear() that also gives the room for the rows back
    void reserve(size_t rows) { m_rows.reserve(rows); }
    // The rows get the ids first, first + 1, ... in their order.
    void renumber(qint64 first);
    // The rows handed over to a store of the same layout; this one is left empty.
    RowStore takeRows();

private:
    struct Row {
        qint64 id;
        std::byte* block;
    };
    void push(qint64 id, std::byte* block);

    std::shared_ptr<const RowLayout> m_layout;
    std::vector<Row> m_rows;
};
