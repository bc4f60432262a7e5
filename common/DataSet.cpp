/*
 * Keeps an in-memory table made of field definitions, named indexes and a RowStore of rows, where
 * each row gets an id from a counter that only grows. A lazily built view lists the storage
 * positions of the rows that pass the filter, in the current index's order, and m_viewOf maps each
 * storage position back to its view position, or -1. The current record is held as a row id plus a
 * position hint, so it survives reordering and deletions. Edits go through a buffer (plain values
 * in m_buffer or a packed StoredRecord in m_pending) until post() writes them and moves just that
 * row in the view. Fields are defined while the table is closed, then createDataSet() or a file
 * load opens it, and signals are held back while controls are disabled.
 */
#include "DataSet.h"

#include <QMetaMethod>

#include "DataSetFile.h"
#include "FieldValue.h"

#include <algorithm>
#include <utility>

namespace {

// Splits every entry on ';', trims each piece and drops empty ones, so {"A; B", ";C"} becomes
// {"A", "B", "C"}.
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

// Orders a stored value against another value of its field's type, as FieldValue::compare does; a text is read in
// place.
int compareWith(const RowView& row, int field, const QVariant& other, FieldType type, bool caseInsensitive) {
    // Fast path for a non-null text compared with a QString: the stored text is compared without
    // first building a QVariant, and the result is folded to -1, 0 or 1 like the general compare.
    if (type == FieldType::String && other.typeId() == QMetaType::QString && !row.isNull(field)) {
        const int c = QString::compare(row.text(field), *static_cast<const QString*>(other.constData()),
                                       caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // Every other case, including a null stored text, goes through the general typed comparison.
    return FieldValue::compare(row.value(field), other, type, caseInsensitive);
}

} // namespace

// -------------------------------------------------------------------------------------------------------------------

DataSet::DataSet(const QString& name, QObject* parent) : QObject(parent), m_name(name) {}

DataSet::~DataSet() = default;

// Definition ---------------------------------------------------------------------------------------------------------

void DataSet::clearFields() {
    // Rows are laid out by the fields, so an open table is closed before its definition changes.
    if (isActive())
        close();
    // With no fields to drop there is nothing to invalidate or announce.
    if (m_fields.isEmpty())
        return;
    m_fields.clear();
    invalidateView();
    notify(true);
}

// Fails with a message in m_lastError while the table is open, on a blank name, or on a name
// hasField() reports as taken. The stored name is trimmed and a negative size is clamped to 0.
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

// Linear, case-insensitive search that returns the first match, or -1 when no field has the name.
int DataSet::fieldIndex(const QString& name) const {
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

FieldDef* DataSet::findField(const QString& name) {
    const int i = fieldIndex(name);
    // The pointer points into m_fields, so adding or clearing fields leaves it dangling.
    return i < 0 ? nullptr : &m_fields[i];
}

const FieldDef* DataSet::findField(const QString& name) const {
    const int i = fieldIndex(name);
    return i < 0 ? nullptr : &m_fields.at(i);
}

// Does nothing for an unknown field or an empty callback. Fires a structural notification even if
// the callback changed nothing.
void DataSet::setFieldDisplay(const QString& name, const std::function<void(FieldDef&)>& change) {
    FieldDef* f = findField(name);
    if (!f || !change)
        return;
    // Only the display properties may change on an open table; what the rows depend on stays.
    const FieldDef kept = *f;
    // After the callback, name, type, size and required are put back, so the callback can only
    // change the other properties.
    change(*f);
    f->name = kept.name;
    f->type = kept.type;
    f->size = kept.size;
    f->required = kept.required;
    notify(true);
}

void DataSet::clearIndexes() {
    // The view depends on the indexes only through the current one, so a rebuild is needed only
    // when an index was current.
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

// An index whose name matches an existing one case-insensitively replaces it in place; otherwise
// it is appended. The field lists go through splitFieldList, so "A;B" and {"A","B"} give the same
// index.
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
    // Replacing the current index can change the order, so the view is rebuilt and m_indexName
    // takes the new spelling of the name.
    if (!m_indexName.isEmpty() && m_indexName.compare(def.name, Qt::CaseInsensitive) == 0) {
        m_indexName = def.name;
        invalidateView();
        notify(true);
    }
    return true;
}

// Drops every index and leaves only the given one, which becomes current. Any pending edit is
// posted first, and if that post fails nothing changes.
bool DataSet::replaceIndexes(const IndexDef& index) {
    if (index.name.trimmed().isEmpty()) {
        m_lastError = QStringLiteral("O nome do índice não pode ser vazio.");
        return false;
    }
    if (!checkBrowseMode())
        return false;
    const QList<KeyPart> before = currentKey();
    // True when the old and new keys have the same fields, directions and, for text fields only,
    // the same case rule. In that case both keys order the rows the same way.
    const auto sameOrder = [&before](const QList<KeyPart>& after) {
        return std::equal(before.begin(), before.end(), after.begin(), after.end(),
                          [](const KeyPart& a, const KeyPart& b) {
                              return a.field == b.field && a.descending == b.descending &&
                                     (a.type != FieldType::String || a.caseInsensitive == b.caseInsensitive);
                          });
    };
    if (isActive())
        viewPos(); // pin the current row so that it stays current in the new order
    // If the view was already stale it must stay stale, whatever the keys say.
    const bool wasDirty = m_viewDirty;
    m_indexes.clear();
    m_indexName.clear();
    addIndex(index);
    // addIndex cannot fail here because the blank name was rejected above, so the list holds
    // exactly this one index.
    m_indexName = m_indexes.constFirst().name;
    // Rows already in the new order (a key that only drops a tie-breaker the rows never needed) show as they were:
    // the controls have nothing to redraw or measure again. The sort is stable, so that order is the one in which
    // every row comes after the one before it or ties with it and was added after it.
    const QList<KeyPart> key = currentKey();
    // The comparator is the rebuild's own order, with ties broken by storage position, which is
    // insertion order. If the current view already satisfies it, a rebuild would give the same
    // view.
    const auto emOrdem = [this, &key] {
        return std::is_sorted(m_view.begin(), m_view.end(), [this, &key](int a, int b) {
            const int c = compareRows(m_rows.row(size_t(a)), m_rows.row(size_t(b)), key);
            return c != 0 ? c < 0 : a < b;
        });
    };
    // The view is dropped only when it was stale, or when the key changed and the open table's
    // rows are not already in the new order.
    if (wasDirty || (!sameOrder(key) && !(isActive() && emOrdem()))) {
        invalidateView();
        notify(true);
    }
    return true;
}

bool DataSet::hasIndex(const QString& name) const {
    return indexPos(name) >= 0;
}

// A blank name switches to storage order. An unknown name fails before checkBrowseMode, so a
// failed switch does not post a pending edit.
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
    // Choosing the index that is already current costs no rebuild and sends no signal.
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
    // Starts an empty, open table with the current fields. m_nextId is left alone, so ids from
    // earlier contents are never reused and old bookmarks cannot point at new rows.
    dropBuffer();
    m_editId = -1;
    m_rows = RowStore(m_fields);
    m_currentId = -1;
    m_currentHint = 0;
    m_eof = m_bof = true;
    m_changeCount = 0;
    invalidateView();
    setState(State::Browse);
    notify(true);
}

void DataSet::close() {
    // Any unposted edit is discarded without events.
    dropBuffer();
    m_editId = -1;
    // The row storage is released and the state becomes Inactive, so every read and navigation
    // call returns its empty result until the table is opened again.
    m_rows.release();
    m_currentId = -1;
    m_currentHint = 0;
    m_eof = m_bof = true;
    invalidateView();
    setState(State::Inactive);
    notify(true);
}

// Keeps fields, indexes and filter and leaves an open, empty table in Browse state. On a closed
// table it does nothing.
void DataSet::emptyDataSet() {
    if (!isActive())
        return;
    dropBuffer();
    m_editId = -1;
    m_rows.clear();
    m_currentId = -1;
    m_currentHint = 0;
    m_eof = m_bof = true;
    invalidateView();
    setState(State::Browse);
    notify(true);
}

// Takes the old rows out first, so the table is empty at once. The rows are then freed in chunks
// of 2048 from the end, and the callback runs between chunks. On a closed table there are no rows
// to take, so only emptyDataSet() runs.
void DataSet::emptyDataSet(const std::function<void()>& entrePedacos) {
    RowStore antigas;
    if (isActive())
        antigas = m_rows.takeRows();
    emptyDataSet();
    constexpr size_t Pedaco = 2048;
    while (!antigas.empty()) {
        antigas.removeLast(Pedaco);
        if (entrePedacos)
            entrePedacos();
    }
}

// Navigation ---------------------------------------------------------------------------------------------------------

int DataSet::recordCount() const {
    if (!isActive())
        return 0;
    ensureView();
    return int(m_view.size());
}

// Moves to the first row in view order. If posting a pending edit fails, the call does nothing.
// Only bof is set here; eof is set too when the view is empty.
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

// On the last row, or with no current row, this call does not move and sends no currentChanged; it
// only raises eof, and also bof when there is no row at all.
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

// Mirror of next(): on the first row only bof is raised, and eof too when there is no current row.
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

// An empty or closed table is at both ends, whatever the flags say.
bool DataSet::eof() const {
    return !isActive() || m_eof || recordCount() == 0;
}

bool DataSet::bof() const {
    return !isActive() || m_bof || recordCount() == 0;
}

// 1-based position in the view; 0 when there is no current row, because viewPos() gives -1.
int DataSet::recNo() const {
    if (!isActive())
        return 0;
    return viewPos() + 1;
}

// Accepts 1 to recordCount(); any other number leaves the position unchanged and returns false.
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

// row is a position in the view, not in storage, so with an index current, row 0 is the first row
// in index order and may be stored anywhere.
QVariant DataSet::valueAt(int row, int fieldIndex) const {
    if (!isActive() || fieldIndex < 0 || fieldIndex >= fieldCount())
        return {};
    ensureView();
    if (row < 0 || row >= int(m_view.size()))
        return {};
    return m_rows.row(size_t(m_view[size_t(row)])).value(fieldIndex);
}

RowView DataSet::rowAt(int row) const {
    if (!isActive())
        return RowView();
    ensureView();
    if (row < 0 || row >= int(m_view.size()))
        return RowView();
    return m_rows.row(size_t(m_view[size_t(row)]));
}

// Values -------------------------------------------------------------------------------------------------------------

QVariant DataSet::value(const QString& field) const {
    return value(fieldIndex(field));
}

// During Edit or Insert, the unposted buffer is read, and a packed m_pending takes precedence when
// it holds a record. Out-of-range field numbers and a closed table give an invalid QVariant.
QVariant DataSet::value(int fieldIndex) const {
    if (!isActive() || fieldIndex < 0 || fieldIndex >= fieldCount())
        return {};
    if (m_state == State::Edit || m_state == State::Insert)
        return m_pending.isEmpty() ? m_buffer.value(fieldIndex) : m_pending.view().value(fieldIndex);
    // The current row is read straight by its id while it is certainly in the view, so that events and loops
    // that read values after each post do not force the view to be rebuilt.
    const int rp = rowPosById(m_currentId);
    // Clean view and the row is in it: the row is read directly.
    if (rp >= 0 && !m_viewDirty && m_viewOf[size_t(rp)] >= 0)
        return m_rows.row(size_t(rp)).value(fieldIndex);
    // Stale view: the current row is still read directly if it would pass the filter, because a
    // rebuild would keep it current anyway.
    if (rp >= 0 && m_viewDirty && (!filterActive() || rowPasses(m_rows.row(size_t(rp)), compileFilter())))
        return m_rows.row(size_t(rp)).value(fieldIndex);
    // Otherwise the view is built and the current row may move to the row now at its place.
    const int pos = viewPos();
    if (pos < 0)
        return {};
    return m_rows.row(size_t(m_view[size_t(pos)])).value(fieldIndex);
}

QString DataSet::text(const QString& field) const {
    const int i = fieldIndex(field);
    if (i < 0)
        return QString();
    // Unknown fields give an empty string; known ones are formatted by their type.
    return FieldValue::plainText(m_fields.at(i).type, value(i));
}

// Only grows the reservation; zero, negative or smaller counts are ignored.
void DataSet::reserveRows(int rows) {
    if (rows > 0 && size_t(rows) > m_rows.size())
        m_rows.reserve(size_t(rows));
}

// Editing ------------------------------------------------------------------------------------------------------------

bool DataSet::vetoed(const Veto& veto) {
    if (!veto.refused())
        return false;
    m_lastError = veto.message();
    m_lastVetoSilent = veto.silent();
    return true;
}

// Any pending edit is posted before navigation and similar calls. A failed post returns false, so
// the caller stops and the edit stays open.
bool DataSet::checkBrowseMode() {
    if (m_state == State::Edit || m_state == State::Insert)
        return post();
    return true;
}

bool DataSet::append() {
    return beginInsert(nullptr);
}

// Checks run in a fixed order: open, writable, pending edit posted, beforeInsert not refusing.
// Only then is the buffer filled, from the packed record, from the values (cut or padded with
// nulls to the field count) or with all nulls. The new row joins the view only at post().
bool DataSet::beginInsert(QVariantList* values, StoredRecord* record) {
    m_lastVetoSilent = false;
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
    if (beforeInsert && vetoed(beforeInsert(*this)))
        return false;
    dropBuffer();
    if (record) {
        m_pending = std::move(*record);
    } else if (values) {
        values->resize(fieldCount());
        m_buffer = std::move(*values);
    } else {
        m_buffer.reserve(fieldCount());
        for (int i = 0; i < fieldCount(); ++i)
            m_buffer.append(QVariant());
    }
    // -1 means no stored row is being edited, so post() appends.
    m_editId = -1;
    setState(State::Insert);
    if (afterInsert)
        afterInsert(*this);
    return true;
}

// Same as append(): the new row's place is decided by the index at post, not by the current
// position.
bool DataSet::insert() {
    return append();
}

bool DataSet::insertRecord(QVariantList values) {
    // A worker's record holds each value in its field's type already; any other value is converted as setValue()
    // would, so that a row holds nothing setValue() could not have put there.
    const int n = qMin(int(values.size()), fieldCount());
    for (int i = 0; i < n; ++i) {
        if (FieldValue::isStoredForm(m_fields.at(i), values.at(i)))
            continue;
        QVariant converted;
        QString error;
        // A value that does not convert aborts before any state change. The error is left in
        // m_lastError and is not marked silent.
        if (!FieldValue::convert(m_fields.at(i), values.at(i), converted, error)) {
            m_lastVetoSilent = false;
            m_lastError = error;
            return false;
        }
        values[i] = std::move(converted);
    }
    return beginInsert(&values);
}

bool DataSet::insertRecord(StoredRecord record) {
    // A record the store cannot take as it is gets unpacked and goes through the converting
    // overload.
    if (!m_rows.fits(record))
        return insertRecord(record.values());
    return beginInsert(nullptr, &record);
}

// Hands out the unposted buffer as a packed record and cancels the edit. Outside Edit or Insert it
// returns an empty record.
StoredRecord DataSet::takeRecord() {
    if (m_state != State::Edit && m_state != State::Insert)
        return {};
    StoredRecord record = m_pending.isEmpty() ? m_rows.record(m_buffer) : std::move(m_pending);
    cancel();
    return record;
}

void DataSet::dropBuffer() {
    m_buffer.clear();
    m_pending = StoredRecord();
}

// Turns a packed pending record into plain values so that one field can be changed. It does
// nothing when no record is pending.
void DataSet::unpackBuffer() {
    if (m_pending.isEmpty())
        return;
    m_buffer = m_pending.values();
    m_pending = StoredRecord();
}

// A slot past the end of a short buffer counts as null.
bool DataSet::bufferIsNull(int field) const {
    if (!m_pending.isEmpty())
        return m_pending.view().isNull(field);
    return field >= m_buffer.size() || m_buffer.at(field).isNull();
}

// Calling this while already in Edit or Insert succeeds without reading the row again, so earlier
// setValue() calls are kept.
bool DataSet::edit() {
    m_lastVetoSilent = false;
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
    if (beforeEdit && vetoed(beforeEdit(*this)))
        return false;
    // The event may have moved the table; edit the row that is current now.
    const int now = viewPos();
    // The event may also have started an edit or insert itself, so anything other than Browse is
    // refused.
    if (now < 0 || m_state != State::Browse) {
        m_lastError = QStringLiteral("Não há registro para alterar.");
        return false;
    }
    const size_t rp = size_t(m_view[size_t(now)]);
    // The buffer is a copy of the row's values. The row is identified by id, so later moves of the
    // row do not change which one is written.
    m_buffer = m_rows.values(rp);
    m_editId = m_rows.id(rp);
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

// Works only in Edit or Insert. The value is converted to the field's type first; a failed
// conversion leaves the buffer untouched and returns false.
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
    if (!FieldValue::convert(m_fields.at(fieldIndex), value, converted, error)) {
        m_lastError = error;
        return false;
    }
    unpackBuffer();
    while (m_buffer.size() < fieldCount())
        m_buffer.append(QVariant());
    m_buffer[fieldIndex] = std::move(converted);
    return true;
}

// Writes the buffer. A new row gets the next id, and an edited row is written over its stored
// values. Then the row's place in the view is updated, the table returns to Browse and afterPost
// runs.
bool DataSet::post() {
    m_lastVetoSilent = false;
    if (m_state != State::Edit && m_state != State::Insert) {
        m_lastError = QStringLiteral("A tabela não está em modo de edição.");
        return false;
    }
    if (beforePost) {
        if (vetoed(beforePost(*this)))
            return false;
        // The event itself may have posted or cancelled.
        if (m_state != State::Edit && m_state != State::Insert)
            return m_state == State::Browse;
    }
    // A null required field keeps the table in Edit or Insert so the caller can fill it in.
    // postError is told about it.
    for (int i = 0; i < fieldCount(); ++i) {
        if (m_fields.at(i).required && bufferIsNull(i)) {
            m_lastError = QStringLiteral("O campo '%1' deve ter um valor.").arg(m_fields.at(i).displayLabel());
            if (postError)
                postError(*this, m_lastError);
            return false;
        }
    }
    if (m_pending.isEmpty())
        while (m_buffer.size() < fieldCount())
            m_buffer.append(QVariant());

    if (m_state == State::Insert) {
        const qint64 id = m_nextId++;
        if (m_pending.isEmpty())
            m_rows.append(id, m_buffer);
        else
            m_rows.append(id, std::exchange(m_pending, StoredRecord()));
        const int rp = int(m_rows.size()) - 1;
        // A stale view will be rebuilt anyway. Otherwise the new storage position gets a slot in
        // m_viewOf and is placed directly.
        if (!m_viewDirty) {
            m_viewOf.push_back(-1);
            placeInView(rp);
        }
        m_currentId = id;
    } else {
        // The row being edited may have been deleted meanwhile, for instance from an event. The
        // edit is dropped and the post fails.
        const int rp = rowPosById(m_editId);
        if (rp < 0) {
            dropBuffer();
            m_editId = -1;
            setState(State::Browse);
            m_lastError = QStringLiteral("O registro em edição não existe mais.");
            if (postError)
                postError(*this, m_lastError);
            return false;
        }
        m_currentId = m_editId;
        viewPos(); // remember where the row stood, in case it leaves the filter
        const QList<KeyPart> key = currentKey();
        bool moves = false;
        // The comparison is case-sensitive even for a case-insensitive index, so a change in
        // letter case alone also counts as moving the row.
        for (const KeyPart& k : key)
            if (compareWith(m_rows.row(size_t(rp)), k.field, m_buffer.at(k.field), k.type, false) != 0)
                moves = true;
        const bool passedBefore = !filterActive() || rowPasses(m_rows.row(size_t(rp)), compileFilter());
        m_rows.assign(size_t(rp), m_buffer);
        const bool passesNow = !filterActive() || rowPasses(m_rows.row(size_t(rp)), compileFilter());
        // Only a changed key or a changed filter result moves the row; an edit elsewhere keeps the view.
        if (!m_viewDirty && (moves || passedBefore != passesNow))
            placeInView(rp);
    }
    if (m_logChanges)
        ++m_changeCount;
    dropBuffer();
    m_editId = -1;
    m_bof = m_eof = false;
    setState(State::Browse);
    // The row count or one row's content changed, not the fields, so the lighter rowsChanged
    // signal is sent.
    notify(false);
    notifyCurrent();
    if (afterPost)
        afterPost(*this);
    return true;
}

// Precondition: m_view is in (key, storage position) order and m_viewOf matches it. Example: row 5
// at view 2 moving to view 7 is erased at 2, inserted at 7 of the shortened view, and m_viewOf is
// refreshed from position 2 on.
void DataSet::placeInView(int rp) {
    // A stable sort of the insertion order is the order of (key, insertion position); putting the row where that
    // order says keeps the built view equal to a rebuild without sorting everything again.
    const int old = m_viewOf[size_t(rp)];
    if (old >= 0)
        m_view.erase(m_view.begin() + old);
    // from is the lowest view position whose content changed. Positions below it keep their
    // m_viewOf entries.
    int from = old >= 0 ? old : int(m_view.size());
    if (!filterActive() || rowPasses(m_rows.row(size_t(rp)), compileFilter())) {
        const QList<KeyPart> key = currentKey();
        const auto at = std::lower_bound(m_view.begin(), m_view.end(), rp, [&](int a, int b) {
            // With no index, only storage position orders the rows, which is insertion order.
            const int c = key.isEmpty() ? 0 : compareRows(m_rows.row(size_t(a)), m_rows.row(size_t(b)), key);
            return c != 0 ? c < 0 : a < b;
        });
        const int vp = int(at - m_view.begin());
        m_view.insert(at, rp);
        from = qMin(from, vp);
    }
    // Cleared first so that a row that failed the filter ends at -1. The loop below writes the
    // position back for a row that was inserted.
    m_viewOf[size_t(rp)] = -1;
    for (size_t i = size_t(from); i < m_view.size(); ++i)
        m_viewOf[size_t(m_view[i])] = int(i);
}

// A cancelled insert never reaches the rows, and a cancelled edit leaves the row as stored. No
// event runs before the cancel.
void DataSet::cancel() {
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    dropBuffer();
    m_editId = -1;
    setState(State::Browse);
    if (afterCancel)
        afterCancel(*this);
}

bool DataSet::remove() {
    m_lastVetoSilent = false;
    if (!isActive()) {
        m_lastError = QStringLiteral("A tabela não está aberta.");
        return false;
    }
    if (m_readOnly) {
        m_lastError = QStringLiteral("A tabela é somente para leitura.");
        return false;
    }
    // Deleting an unposted insert only discards it.
    if (m_state == State::Insert) {
        cancel();
        return true;
    }
    // Any edit in progress is discarded without posting, and the deletion goes on with that row.
    if (m_state == State::Edit) {
        dropBuffer();
        m_editId = -1;
        setState(State::Browse);
    }
    if (viewPos() < 0) {
        m_lastError = QStringLiteral("Não há registro para excluir.");
        return false;
    }
    if (beforeDelete && vetoed(beforeDelete(*this)))
        return false;
    // The event may have moved the table; delete the row that is current now.
    const int vp = viewPos();
    if (vp < 0 || m_state != State::Browse) {
        m_lastError = QStringLiteral("Não há registro para excluir.");
        return false;
    }
    const int rp = m_view[size_t(vp)];
    // Example: view [4,7,9] deleting view position 1 (row 7) makes row 9's id current with hint 1.
    // The view becomes [4,9], then [4,8] once positions above 7 are shifted down.
    const bool wasLast = vp + 1 == int(m_view.size());
    // The row that takes the deleted one's place becomes current: the next one, or the previous one at the end.
    if (!wasLast)
        m_currentId = m_rows.id(size_t(m_view[size_t(vp) + 1]));
    else if (vp > 0)
        m_currentId = m_rows.id(size_t(m_view[size_t(vp) - 1]));
    else
        m_currentId = -1;
    m_currentHint = wasLast ? qMax(0, vp - 1) : vp;
    // Erasing shifts every later storage position down by one, which is why the view entries above
    // rp are decremented.
    m_rows.erase(size_t(rp));
    // Patch the view rather than rebuild it, so that deleting many rows in a loop stays linear per row.
    m_view.erase(m_view.begin() + vp);
    for (int& p : m_view)
        if (p > rp)
            --p;
    m_viewOf.assign(m_rows.size(), -1);
    for (size_t i = 0; i < m_view.size(); ++i)
        m_viewOf[size_t(m_view[i])] = int(i);
    // Deleting the last row leaves the table at eof; an empty view is at both ends.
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
    // Turning filtering on or off moves the position to the first row of the new view.
    m_currentId = -1;
    m_currentHint = 0;
    invalidateView();
    m_bof = true;
    m_eof = recordCount() == 0;
    notify(true);
}

// Converts each condition once per build rather than once per row. An unknown field gives field
// -1, and a value that does not convert gives usable false.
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
                c.usable = FieldValue::convert(f, fc.value, c.value, error);
            }
        }
        out.append(c);
    }
    return out;
}

// Conditions are joined by AND. A condition with an unknown field or an unconverted value rejects
// every row.
bool DataSet::rowPasses(const RowView& row, const QList<Condition>& conditions) const {
    for (const Condition& c : conditions) {
        if (c.field < 0 || !c.usable)
            return false;
        const FieldDef& f = m_fields.at(c.field);
        if (c.op == FilterOp::Like || c.op == FilterOp::Contains) {
            // Like and Contains on a non-text field match against its formatted text.
            QString shown;
            const QString& text = f.type == FieldType::String
                                      ? row.text(c.field)
                                      : (shown = FieldValue::plainText(f.type, row.value(c.field)));
            const bool passes = c.op == FilterOp::Like
                                    ? FieldValue::likeMatch(text, c.value.toString(), m_filterCaseInsensitive)
                                    : text.contains(c.value.toString(),
                                                    m_filterCaseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
            if (!passes)
                return false;
            continue;
        }
        const bool ci = m_filterCaseInsensitive && f.type == FieldType::String;
        // An empty value equals only an empty value and is neither less nor greater than anything.
        const bool empty = row.isNull(c.field);
        // Null rules: Equal passes only when both are null; NotEqual passes when exactly one is.
        // Less-or-equal and Greater-or-equal pass only when both are null; Less and Greater never
        // pass when either is null.
        if (empty || c.value.isNull()) {
            const bool same = empty && c.value.isNull();
            if ((c.op == FilterOp::Equal && same) || (c.op == FilterOp::NotEqual && !same))
                continue;
            if (same && (c.op == FilterOp::LessOrEqual || c.op == FilterOp::GreaterOrEqual))
                continue;
            return false;
        }
        const int cmp = compareWith(row, c.field, c.value, f.type, ci);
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

// Scans the view in order and makes the first matching row current. It returns false, without
// moving, when the counts differ, a field is unknown, a value does not convert or no row matches.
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
            // An empty sought text becomes null, so it looks for empty fields, as the filter does.
            v = s.isEmpty() ? QVariant() : QVariant(s);
        } else {
            QString error;
            if (!FieldValue::convert(f, values.at(i), v, error))
                return false;
        }
        idx.append(fi);
        sought.append(v);
    }
    ensureView();
    const Qt::CaseSensitivity cs = options.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (size_t p = 0; p < m_view.size(); ++p) {
        const RowView row = m_rows.row(size_t(m_view[p]));
        bool match = true;
        for (int i = 0; match && i < idx.size(); ++i) {
            const int fi = idx.at(i);
            const QVariant& want = sought.at(i);
            const FieldDef& f = m_fields.at(fi);
            if (f.type == FieldType::String && !want.isNull()) {
                const QString& h = row.text(fi);
                const QString& w = *static_cast<const QString*>(want.constData());
                // With partialKey, the stored text only needs to start with the sought text. The
                // case option affects only text fields.
                match = options.partialKey ? h.startsWith(w, cs) : h.compare(w, cs) == 0;
            } else if (want.isNull()) {
                // A null sought value matches a null field. With partialKey, a null sought text
                // matches every text value, since an empty prefix starts every text.
                match = row.isNull(fi) || (options.partialKey && f.type == FieldType::String);
            } else {
                match = !row.isNull(fi) && compareWith(row, fi, want, f.type, false) == 0;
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
    return pos < 0 ? -1 : m_rows.id(size_t(m_view[size_t(pos)]));
}

// Valid only while the row exists and passes the current filter.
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

// Extra calls beyond the matching count are ignored. Only the last one sends the held signals, in
// this order: structure, state, current row.
void DataSet::enableControls() {
    if (m_disableCount == 0)
        return;
    if (--m_disableCount > 0)
        return;
    const bool rows = std::exchange(m_pendingRows, false);
    const bool state = std::exchange(m_pendingState, false);
    const bool current = std::exchange(m_pendingCurrent, false);
    if (rows)
        Q_EMIT structureChanged();
    if (state)
        Q_EMIT stateChanged();
    if (rows || current)
        notifyCurrent();
}

void DataSet::notify(bool structural) {
    // While disabled, any row change is recorded as pending and later sent as structureChanged,
    // even when it was not structural.
    if (m_disableCount > 0) {
        m_pendingRows = true;
        return;
    }
    if (structural)
        Q_EMIT structureChanged();
    else
        Q_EMIT rowsChanged();
}

void DataSet::notifyCurrent() {
    if (m_disableCount > 0) {
        m_pendingCurrent = true;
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
    // The state changes at once even while disabled; only the signal waits.
    m_state = state;
    if (m_disableCount > 0) {
        m_pendingState = true;
        return;
    }
    Q_EMIT stateChanged();
}

// View ---------------------------------------------------------------------------------------------------------------

void DataSet::invalidateView() {
    m_viewDirty = true;
}

// Index fields the table lacks are skipped. A field is descending when the whole index is
// descending or when it is named in descendingFields. Example: fields {"A","B"}, descendingFields
// {"b"}, descending false gives A ascending, B descending.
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

// The first key part that differs decides; a descending part flips the sign. All parts equal gives
// 0, leaving ties to the callers.
int DataSet::compareRows(const RowView& a, const RowView& b, const QList<KeyPart>& key) const {
    for (const KeyPart& k : key) {
        const int c = compareStored(a, b, k.field, k.caseInsensitive);
        if (c != 0)
            return k.descending ? -c : c;
    }
    return 0;
}

void DataSet::ensureView() const {
    buildView({});
}

// Does nothing on a clean view. Otherwise it filters the rows in storage order and stable-sorts
// them by the current key. It is const but replaces the mutable view members.
void DataSet::buildView(const std::function<void(const std::function<void()>&)>& executor) const {
    if (!m_viewDirty)
        return;
    std::vector<int> view;
    view.reserve(m_rows.size());
    if (filterActive()) {
        const QList<Condition> conditions = compileFilter();
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (rowPasses(m_rows.row(i), conditions))
                view.push_back(int(i));
    } else {
        for (size_t i = 0; i < m_rows.size(); ++i)
            view.push_back(int(i));
    }
    // Installs a view and rebuilds the reverse map, marking the view clean.
    const auto poe = [this](std::vector<int> v) {
        m_view = std::move(v);
        m_viewOf.assign(m_rows.size(), -1);
        for (size_t i = 0; i < m_view.size(); ++i)
            m_viewOf[size_t(m_view[i])] = int(i);
        m_viewDirty = false;
    };
    const QList<KeyPart> key = currentKey();
    if (key.isEmpty()) {
        poe(std::move(view));
        return;
    }
    const auto antes = [&](int a, int b) { return compareRows(m_rows.row(size_t(a)), m_rows.row(size_t(b)), key) < 0; };
    // Rows often arrive in the index's order already (a source sorted by its code): one look over them then spares
    // the sort, whose stable result would be the same order.
    const auto ordena = [&] {
        if (!std::is_sorted(view.begin(), view.end(), antes))
            std::stable_sort(view.begin(), view.end(), antes);
    };
    // With no executor the sort runs here and the finished view is installed.
    if (!executor) {
        ordena();
        poe(std::move(view));
        return;
    }
    // Readers that come meanwhile (a grid painted while the sort runs elsewhere) find a whole view in stored order.
    poe(view);
    const size_t linhas = m_rows.size();
    executor(ordena);
    // The sorted result is used only if nothing changed while the executor ran: the view is still
    // clean and the row and view counts are unchanged.
    if (!m_viewDirty && m_rows.size() == linhas && m_view.size() == view.size())
        poe(std::move(view));
    else
        m_viewDirty = true; // changed meanwhile after all: worked out again at the next read
}

// Binary search by id. It needs ids to increase with storage position, which append order and the
// renumbering on load keep. A negative id, meaning no row, gives -1.
int DataSet::rowPosById(qint64 id) const {
    if (id < 0)
        return -1;
    // Rows are kept in insertion order and ids only grow, so the rows are sorted by id.
    const size_t pos = m_rows.lowerBound(id);
    return pos < m_rows.size() && m_rows.id(pos) == id ? int(pos) : -1;
}

// Resolves the current row to its view position and refreshes the hint. This may build the view.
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
    // Example: the current row was at hint 3 and is filtered out, leaving a 3-row view; the hint
    // is clamped to 2 and the row there becomes current.
    m_currentHint = qBound(0, m_currentHint, int(m_view.size()) - 1);
    m_currentId = m_rows.id(size_t(m_view[size_t(m_currentHint)]));
    return m_currentHint;
}

// An out-of-range position clears the current row and resets the hint to 0.
void DataSet::moveTo(int viewPos) {
    if (viewPos < 0 || viewPos >= int(m_view.size())) {
        m_currentId = -1;
        m_currentHint = 0;
        return;
    }
    m_currentId = m_rows.id(size_t(m_view[size_t(viewPos)]));
    m_currentHint = viewPos;
}

// File ---------------------------------------------------------------------------------------------------------------

bool DataSet::saveToFile(const QString& path) {
    return DataSetFile::save(*this, path, m_lastError);
}

bool DataSet::loadFromFile(const QString& path) {
    // Succeeds only on the Loaded outcome; every other outcome counts as failure.
    return DataSetFile::load(path, *this, m_lastError) == DataSetFile::Outcome::Loaded;
}

// Replaces fields, indexes and rows with a file's contents and leaves the table open in Browse
// state. Any unposted edit is discarded.
void DataSet::adoptFileContents(QList<FieldDef> fields, const QList<IndexDef>& indexes, const QString& indexName,
                                RowStore rows) {
    dropBuffer();
    m_editId = -1;
    m_fields = std::move(fields);
    m_indexes.clear();
    // Blank-named indexes are dropped, and of indexes whose names repeat case-insensitively only
    // the first is kept.
    for (const IndexDef& ix : indexes)
        if (!ix.name.trimmed().isEmpty() && indexPos(ix.name) < 0)
            m_indexes.append(ix);
    const int current = indexPos(indexName);
    // The current index is looked up case-insensitively. An unknown name leaves storage order.
    m_indexName = current >= 0 ? m_indexes.at(current).name : QString();
    m_rows = std::move(rows);
    // The loaded rows are given ids starting at m_nextId, and m_nextId moves past them, so ids
    // from earlier contents are not reused.
    m_rows.renumber(m_nextId);
    m_nextId += qint64(m_rows.size());
    m_changeCount = 0;
    m_currentId = -1;
    m_currentHint = 0;
    invalidateView();
    setState(State::Browse);
    m_bof = true;
    m_eof = recordCount() == 0;
    // With no current row, viewPos() makes the first row in view order current.
    viewPos();
    notify(true);
    m_lastError.clear();
}
