#pragma once

#include <QColor>
#include <QPalette>
#include <QStyledItemDelegate>

#include <functional>

class DataSet;

// The cells of a read-only grid over a data set: the current row on light blue, the selected cell on light green,
// black text, drawn by the style directly. A grid may colour a cell further from its row, and may show one column
// as a check box (checked when the value is "S").
class PinturaGrade : public QStyledItemDelegate {
public:
    // Colours a grid adds after the current row and the selection: receives the row, the cell's field name and the
    // grid's palette, and may change the background and the text colour.
    using Cores = std::function<void(const DataSet& ds, int linha, const QString& campo, const QPalette& paleta,
                                     QColor& fundo, QColor& texto)>;

    explicit PinturaGrade(QObject* parent = nullptr, Cores cores = {}, const QString& campoMarca = {});

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    Cores m_cores;
    QString m_campoMarca;
};
