#pragma once

#include "FieldDef.h"
#include "RowStore.h"
#include "Veto.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

// In-memory table: fields defined at run time, rows held in memory, a current record, indexes that
// order the rows, a filter, bookmarks, veto events around post and delete, and a file of its own.
//
// Values are held and converted as FieldValue describes; setValue() converts what it is given to the field's type (a
// value that does not convert is refused).

struct IndexDef {
    QString name;
    QStringList fields;           // ordered by these fields, first field first
    bool descending = false;      // all fields descending
    QStringList descendingFields; // only these fields descending
    bool caseInsensitive = false; // text compared without regard to case
};

enum class FilterOp { Equal, NotEqual, Like, Less, LessOrEqual, Greater, GreaterOrEqual, Contains };

// One comparison "field op value". Like takes '%' as "any text" and '_' as one character; every other
// character of the pattern is literal (an apostrophe in the value is just an apostrophe). Contains holds when the
// value's text occurs in the field's text exactly as written, '%' and '_' included.
struct FilterCondition {
    QString field;
    FilterOp op = FilterOp::Equal;
    QVariant value;
};

// A filter is a conjunction of conditions; an empty list matches every row.
using Filter = QList<FilterCondition>;

struct LocateOptions {
    bool caseInsensitive = false;
    bool partialKey = false; // the stored text need only start with the sought text
};

using Bookmark = qint64; // a row's identity, valid while the row exists; -1 is no row

class DataSet : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };

    explicit DataSet(const QString& name = {}, QObject* parent = nullptr);
    ~DataSet() override;

    QString name() const { return m_name; }

    // Definition. Fields and indexes may be changed only while the table is closed.
    void clearFields();
    bool addField(const FieldDef& field); // false on an empty or duplicate name
    const QList<FieldDef>& fields() const { return m_fields; }
    int fieldCount() const { return int(m_fields.size()); }
    int fieldIndex(const QString& name) const; // case-insensitive; -1 when missing
    bool hasField(const QString& name) const { return fieldIndex(name) >= 0; }
    const FieldDef& field(int index) const { return m_fields.at(index); }
    FieldDef* findField(const QString& name); // display properties may change at any time
    const FieldDef* findField(const QString& name) const;
    void setFieldDisplay(const QString& name, const std::function<void(FieldDef&)>& change);

    void clearIndexes();
    bool addIndex(const IndexDef& index); // replaces an index of the same name
    const QList<IndexDef>& indexes() const { return m_indexes; }
    bool hasIndex(const QString& name) const;
    // The index definitions become `index` alone, which becomes the current index, the current row staying current;
    // false (nothing changed) on an empty name or when a pending edit cannot be posted. When `index` orders the rows
    // as the current index does (the same fields, directions and letter case), the order already worked out is kept,
    // so a large table is not ordered again into the order it has.
    bool replaceIndexes(const IndexDef& index);
    // Selects the current index ("" for insertion order); false when no such index.
    bool setIndexName(const QString& name);
    QString indexName() const { return m_indexName; }
    // Works out the order of the current index and filter now when it is stale, the sort handed to `executor`, which
    // may run it on another thread while this one turns its event loop (a large table takes a while to sort). Until
    // the sort ends the rows that pass the filter are seen in the order they were stored; nothing may change the table
    // meanwhile. Without an executor the sort runs here, as a first read would run it.
    void buildView(const std::function<void(const std::function<void()>&)>& executor) const;

    // Life cycle.
    void createDataSet(); // opens the table empty with the current fields
    void close();         // closes and drops the rows (definitions stay)
    bool isActive() const { return m_state != State::Inactive; }
    void emptyDataSet(); // removes every row, no events
    // As emptyDataSet(), the table being empty at once; the rows' storage is then freed in pieces, with
    // `entrePedacos` called after each (a large table takes a while to free, during which a window can be kept alive).
    void emptyDataSet(const std::function<void()>& entrePedacos);
    void reserveRows(int rows); // room for this many rows, for a load that knows its count
    State state() const { return m_state; }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }

    // Navigation over the rows that the filter lets through, in the current index's order.
    int recordCount() const;
    bool isEmpty() const { return recordCount() == 0; }
    void first();
    void last();
    void next();
    void prior();
    bool eof() const;
    bool bof() const;
    int recNo() const; // 1-based position of the current row, 0 when none
    bool setRecNo(int recNo);

    // The current record's values (while editing, the edit buffer).
    QVariant value(const QString& field) const;
    QVariant value(int fieldIndex) const;
    QString text(const QString& field) const; // the value as plain text, "" for null
    bool isNull(const QString& field) const { return value(field).isNull(); }

    // Editing. post() and remove() run the before-events, which may veto with a message.
    bool append(); // new empty row at the end, state Insert
    bool insert(); // same as append (the order comes from the index)
    bool edit();   // current row, state Edit
    // Sets a value in the edit buffer; false (with lastError()) when the table is not editing, the field
    // is missing, or the value does not convert to the field's type.
    bool setValue(const QString& field, const QVariant& value);
    bool setValue(int fieldIndex, const QVariant& value);
    // As insert(), the new record holding `values` (by field index; missing ones null), as if each had been set by
    // setValue.
    bool insertRecord(QVariantList values);
    // As insert(), the new record being one a worker made over a table of the same fields (takeRecord), which enters
    // this one whole.
    bool insertRecord(StoredRecord record);
    // The record being inserted or edited, every field present, handed out laid out as a row; the edit is then
    // cancelled.
    StoredRecord takeRecord();
    bool post();   // false with lastError() when a required value is missing or an event vetoed
    void cancel(); // drops the edit buffer
    bool remove(); // deletes the current row; false when vetoed
    QString lastError() const { return m_lastError; }

    // True when the last refused insert, edit, post or delete was refused by an event that told the user itself.
    bool lastVetoSilent() const { return m_lastVetoSilent; }

    // Before-events: each may allow the change or refuse it (Veto.h).
    std::function<Veto(DataSet&)> beforeInsert;
    std::function<Veto(DataSet&)> beforeEdit;
    std::function<Veto(DataSet&)> beforePost;
    std::function<Veto(DataSet&)> beforeDelete;
    std::function<void(DataSet&)> afterInsert;
    std::function<void(DataSet&)> afterPost;
    std::function<void(DataSet&)> afterCancel;
    std::function<void(DataSet&)> afterDelete;
    // A post the table itself refuses (a required value missing, the edited row gone; not a veto): its reason.
    std::function<void(DataSet&, const QString&)> postError;

    // Filter.
    void setFilter(const Filter& filter);
    Filter filter() const { return m_filter; }
    void setFiltered(bool on);
    bool filtered() const { return m_filtered; }
    bool filterCaseInsensitive() const { return m_filterCaseInsensitive; }
    void setFilterCaseInsensitive(bool on) { m_filterCaseInsensitive = on; }

    // Locate: moves to the first row (in the current order, among the filtered rows) whose fields equal
    // the values; false and no move when none.
    bool locate(const QStringList& fields, const QVariantList& values, LocateOptions options = {});
    bool locate(const QString& field, const QVariant& value, LocateOptions options = {});

    // Bookmarks.
    Bookmark bookmark() const;
    bool gotoBookmark(Bookmark bookmark);
    bool bookmarkValid(Bookmark bookmark) const;

    // Change log: while on, every posted insert, edit and delete adds to changeCount().
    void setLogChanges(bool on) { m_logChanges = on; }
    bool logChanges() const { return m_logChanges; }
    int changeCount() const { return m_changeCount; }
    void mergeChangeLog() { m_changeCount = 0; }

    // Bound controls stop following the table while disabled (nesting counts). When the last disable ends they are
    // told once what they missed: structureChanged when rows or structure changed, stateChanged, and currentChanged
    // when the current record may have moved (a loop that only walked the rows costs a grid no reset).
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disableCount > 0; }

    // Own file (DataSetFile): versioned, checksummed, written to a temporary file and renamed into place.
    // load replaces fields and rows; false with lastError() for a missing, unreadable, truncated or damaged file.
    bool saveToFile(const QString& path);
    bool loadFromFile(const QString& path);

    // Raw access for grid models and exports: row r (0-based, in view order), field f.
    QVariant valueAt(int row, int fieldIndex) const;
    // The stored values of row r (0-based, in view order) read in place, for loops over a large table; a view of no
    // row when there is no such row. Valid until the table changes; the edit buffer is not included.
    RowView rowAt(int row) const;
    int currentRow() const; // 0-based view position, -1 when none

Q_SIGNALS:
    void structureChanged();      // fields, open/close, index, filter or many rows changed
    void rowsChanged();           // row contents or count changed
    void currentChanged(int row); // current row moved
    void stateChanged();

private:
    friend class DataSetFile;
    // Takes what the file held, replacing definitions and rows, and opens the table on its first row.
    void adoptFileContents(QList<FieldDef> fields, const QList<IndexDef>& indexes, const QString& indexName,
                           RowStore rows);
    // One key part of the current index, resolved to a field position.
    struct KeyPart {
        int field;
        FieldType type;
        bool descending;
        bool caseInsensitive;
    };

    // A filter condition resolved against the fields, its value converted once.
    struct Condition {
        int field = -1; // -1: names no field, matches nothing
        FilterOp op = FilterOp::Equal;
        QVariant value;
        bool usable = false; // false when the value does not convert to the field's type
    };

    void invalidateView();
    void ensureView() const;
    bool filterActive() const { return m_filtered && !m_filter.isEmpty(); }
    QList<Condition> compileFilter() const;
    bool rowPasses(const RowView& row, const QList<Condition>& conditions) const;
    QList<KeyPart> currentKey() const; // empty for insertion order
    int compareRows(const RowView& a, const RowView& b, const QList<KeyPart>& key) const;
    void placeInView(int rowPos); // moves one changed or new row of a built view to its place
    // append() with a new empty record, or with `values` or `record` (taken) when given.
    bool beginInsert(QVariantList* values, StoredRecord* record = nullptr);
    void dropBuffer();   // the edit buffer emptied
    void unpackBuffer(); // a record taken whole becomes the edit buffer, to be changed
    bool bufferIsNull(int field) const;
    int rowPosById(qint64 id) const; // position in m_rows, -1 when gone
    int viewPos() const;             // the current row's view position, -1 when none
    void moveTo(int viewPos);
    bool checkBrowseMode();
    bool vetoed(const Veto& veto); // records a refusal; false when the event allowed the change
    void setState(State state);
    void notify(bool structural);
    void notifyCurrent();
    int indexPos(const QString& name) const;

    QString m_name;
    QList<FieldDef> m_fields;
    QList<IndexDef> m_indexes;
    QString m_indexName;
    State m_state = State::Inactive;
    bool m_readOnly = false;

    RowStore m_rows; // insertion order, so ids ascend; laid out by the fields while the table is open
    qint64 m_nextId = 1;
    mutable qint64 m_currentId = -1;
    mutable int m_currentHint = 0; // view position to fall back to when the current row leaves the view
    bool m_eof = true;
    bool m_bof = true;

    QVariantList m_buffer;  // edit buffer
    StoredRecord m_pending; // or, while a record taken whole is inserted unchanged, that record
    qint64 m_editId = -1;   // row being edited; -1 while inserting

    Filter m_filter;
    bool m_filtered = false;
    bool m_filterCaseInsensitive = false;

    mutable std::vector<int> m_view;   // positions into m_rows in view order
    mutable std::vector<int> m_viewOf; // position in m_rows -> view position, -1 when filtered out
    mutable bool m_viewDirty = true;

    bool m_logChanges = true;
    int m_changeCount = 0;
    int m_disableCount = 0;
    // What happened while the controls were disabled, told when they are enabled again.
    bool m_pendingRows = false;
    bool m_pendingState = false;
    bool m_pendingCurrent = false;
    QString m_lastError;
    bool m_lastVetoSilent = false;
};

// Keeps a table's bound controls detached for as long as it lives (DataSet::disableControls / enableControls), so a
// loop over many rows costs a grid one reset at its end, whichever way the loop leaves.
class ControlsBlocker {
public:
    explicit ControlsBlocker(DataSet& dataSet) : m_dataSet(dataSet) { m_dataSet.disableControls(); }
    ~ControlsBlocker() { m_dataSet.enableControls(); }
    ControlsBlocker(const ControlsBlocker&) = delete;
    ControlsBlocker& operator=(const ControlsBlocker&) = delete;

private:
    DataSet& m_dataSet;
};
