#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QSet>

#include "DataSet.h"

// Read-only grid model over a DataSet: one column per visible field, in field order, one row per row the
// table shows (filter and current index applied). It follows the table's signals.
class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataSetModel(DataSet* dataSet = nullptr, QObject* parent = nullptr);

    void setDataSet(DataSet* dataSet);
    DataSet* dataSet() const { return m_dataSet; }

    // The data set's field index shown in a column, -1 when out of range.
    int columnField(int column) const;
    // The column that shows a field (by name, case-insensitive), -1 when hidden or missing.
    int fieldColumn(const QString& fieldName) const;
    // Makes the row of a grid index the data set's current record; false when out of range.
    bool setCurrentFromIndex(const QModelIndex& index);

    // Masks the personal columns (CampoMascaradoNaGrade) of `quantidade` rows from `linha` on in what the grid shows;
    // the table keeps its values. The mask lasts until the table's rows or structure change.
    void mascaraLinhas(int linha, int quantidade);
    bool linhaMascarada(int linha) const { return m_mascaradas.contains(linha); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    // After a reset for another table or a change of the table's structure (fields, index, filter, a table handed
    // back by a loop that had detached its grid), not for a row added or removed: the moment for a grid to measure its
    // columns again.
    void structureReset();

private:
    void rebuildColumns();
    void onStructureChanged();
    void onRowsChanged();

    QPointer<DataSet> m_dataSet;
    QList<int> m_columns;   // data set field index per column
    int m_rowCount = 0;     // the count the views were last told
    QSet<int> m_mascaradas; // rows whose personal columns are shown masked
};
