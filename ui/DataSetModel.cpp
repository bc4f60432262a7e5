/*
 * Presents a DataSet as a read-only Qt table. The column list maps each grid column to the index
 * of a visible field. The row count is the data set's record count while it is active, and zero
 * otherwise. setDataSet and structure changes rebuild both inside a model reset and then emit
 * structureReset. Row changes reset the model only when the count differs; otherwise they repaint
 * every cell. String cells of rows marked by mascaraLinhas are masked when CampoMascaradoNaGrade
 * accepts the field name, and every rebuild or change of count clears the marks.
 */
#include "DataSetModel.h"

#include "FormatoBR.h"
#include "uEmbaralhamento.h"

DataSetModel::DataSetModel(DataSet* dataSet, QObject* parent) : QAbstractTableModel(parent) {
    setDataSet(dataSet);
}

void DataSetModel::setDataSet(DataSet* dataSet) {
    beginResetModel();
    // Without this, the old data set's signals would keep reaching this model after the switch.
    if (m_dataSet)
        disconnect(m_dataSet, nullptr, this, nullptr);
    m_dataSet = dataSet;
    if (m_dataSet) {
        connect(m_dataSet, &DataSet::structureChanged, this, &DataSetModel::onStructureChanged);
        connect(m_dataSet, &DataSet::rowsChanged, this, &DataSetModel::onRowsChanged);
        // A destroyed data set leaves the old columns and rows behind; the reset empties them so
        // views stop asking for its cells.
        connect(m_dataSet, &QObject::destroyed, this, [this] {
            beginResetModel();
            m_columns.clear();
            m_rowCount = 0;
            endResetModel();
        });
    }
    // The rebuild runs between begin and end so views take the new shape in one step.
    rebuildColumns();
    endResetModel();
    Q_EMIT structureReset();
}

void DataSetModel::rebuildColumns() {
    m_columns.clear();
    m_rowCount = 0;
    m_mascaradas.clear();
    if (!m_dataSet)
        return;
    for (int i = 0; i < m_dataSet->fieldCount(); ++i)
        if (m_dataSet->field(i).visible)
            m_columns.append(i);
    // An inactive data set keeps its columns but shows no rows.
    m_rowCount = m_dataSet->isActive() ? m_dataSet->recordCount() : 0;
}

void DataSetModel::onStructureChanged() {
    beginResetModel();
    rebuildColumns();
    endResetModel();
    Q_EMIT structureReset();
}

void DataSetModel::onRowsChanged() {
    if (!m_dataSet)
        return;
    const int count = m_dataSet->isActive() ? m_dataSet->recordCount() : 0;
    // A different count resets the whole model, and the masks are dropped because a row number may
    // now point at another record.
    if (count != m_rowCount) {
        beginResetModel();
        m_rowCount = count;
        m_mascaradas.clear();
        endResetModel();
        return;
    }
    // With the same count only values can differ, so all cells are repainted: with 3 rows and 2
    // columns, index(0,0) to index(2,1).
    if (count > 0 && !m_columns.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(count - 1, int(m_columns.size()) - 1), {Qt::DisplayRole});
}

int DataSetModel::columnField(int column) const {
    return column >= 0 && column < m_columns.size() ? m_columns.at(column) : -1;
}

int DataSetModel::fieldColumn(const QString& fieldName) const {
    if (!m_dataSet)
        return -1;
    // A hidden or unknown field is not in m_columns, so indexOf yields -1.
    return int(m_columns.indexOf(m_dataSet->fieldIndex(fieldName)));
}

bool DataSetModel::setCurrentFromIndex(const QModelIndex& index) {
    if (!m_dataSet || !index.isValid() || index.model() != this || index.row() >= m_rowCount)
        return false;
    // Grid rows count from 0 and setRecNo from 1: row 0 becomes record 1.
    return m_dataSet->setRecNo(index.row() + 1);
}

void DataSetModel::mascaraLinhas(int linha, int quantidade) {
    // The range is clamped to the rows shown: linha 5 and quantidade 10 with 8 rows gives ultima
    // 7, so rows 5 to 7 are marked; a negative linha starts at row 0.
    const int ultima = qMin(linha + quantidade, m_rowCount) - 1;
    for (int r = qMax(linha, 0); r <= ultima; ++r)
        m_mascaradas.insert(r);
    if (ultima >= linha && !m_columns.isEmpty())
        Q_EMIT dataChanged(index(qMax(linha, 0), 0), index(ultima, int(m_columns.size()) - 1), {Qt::DisplayRole});
}

int DataSetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rowCount;
}

int DataSetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const {
    if (!m_dataSet || !index.isValid() || index.row() >= m_rowCount || index.column() >= m_columns.size())
        return {};
    const int f = m_columns.at(index.column());
    const FieldDef& field = m_dataSet->field(f);
    switch (role) {
    case Qt::DisplayRole: {
        const QString texto = FormatoBR::fieldText(field, m_dataSet->valueAt(index.row(), f));
        // Only the displayed text is masked; EditRole below still returns the stored value.
        if (field.type == FieldType::String && m_mascaradas.contains(index.row()) && CampoMascaradoNaGrade(field.name))
            return MascaraCampoGrade(texto);
        return texto;
    }
    case Qt::EditRole:
        return m_dataSet->valueAt(index.row(), f);
    case Qt::TextAlignmentRole:
        if (field.type == FieldType::Integer || field.type == FieldType::LargeInt || field.type == FieldType::Float)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    if (!m_dataSet || section < 0 || section >= m_columns.size())
        return {};
    return m_dataSet->field(m_columns.at(section)).displayLabel();
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
