/*
 * Paints each cell of a grid whose model is a DataSetModel from the data set's state instead of
 * the model's colours. The current row gets the light blue background. The selected cell gets the
 * light green, which overrides it. The grid's Cores callback may then change both colours. The
 * style draws the item with the selected state removed, so its own highlight cannot cover them.
 * When the model is not a DataSetModel, or its data set is inactive, the base delegate paints as
 * usual. The cell of the mark field loses its text and shows a check indicator instead.
 */
#include "PinturaGrade.h"

#include "DataSetModel.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>

namespace {

const QColor kAzulAtual(166, 202, 240);
const QColor kVerdeSelecao(192, 220, 192);

} // namespace

PinturaGrade::PinturaGrade(QObject* parent, Cores cores, const QString& campoMarca)
    : QStyledItemDelegate(parent), m_cores(std::move(cores)), m_campoMarca(campoMarca) {}

void PinturaGrade::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    auto* modelo = qobject_cast<const DataSetModel*>(index.model());
    const DataSet* ds = modelo ? modelo->dataSet() : nullptr;
    if (!ds || !ds->isActive()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const int campo = modelo->columnField(index.column());
    // A column with no field (a negative columnField) gets an empty name, so it never matches the
    // mark column and the callback receives "".
    const QString nome = campo >= 0 ? ds->field(campo).name : QString();

    QStyleOptionViewItem opcao(option);
    initStyleOption(&opcao, index);
    QColor fundo;
    QColor texto = Qt::black;
    if (index.row() == ds->currentRow())
        fundo = kAzulAtual;
    if (opcao.state & QStyle::State_Selected)
        fundo = kVerdeSelecao;
    if (m_cores)
        m_cores(*ds, index.row(), nome, opcao.palette, fundo, texto);
    // Without this, the style would paint its own selection highlight over the background and text
    // colour chosen above. An invalid fundo leaves the style's default background.
    opcao.state &= ~QStyle::State_Selected;
    if (fundo.isValid())
        opcao.backgroundBrush = fundo;
    opcao.palette.setColor(QPalette::Text, texto);

    // Drawn by the style directly: the base paint would take the colours from the model again.
    const QStyle* estilo = opcao.widget ? opcao.widget->style() : QApplication::style();
    if (m_campoMarca.isEmpty() || nome != m_campoMarca) {
        estilo->drawControl(QStyle::CE_ItemViewItem, &opcao, painter, opcao.widget);
        return;
    }
    // The mark column shows only its check image, at the left edge one pixel below the top.
    opcao.text.clear();
    estilo->drawControl(QStyle::CE_ItemViewItem, &opcao, painter, opcao.widget);
    QStyleOptionButton caixa;
    const QSize tamanho(estilo->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, opcao.widget),
                        estilo->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, opcao.widget));
    // The indicator keeps one pixel free at the top and bottom. An indicator 13 high in a cell 12
    // high shrinks to 10; in a cell 18 high it keeps 13.
    caixa.rect = QRect(opcao.rect.left() + 2, opcao.rect.top() + 1, tamanho.width(),
                       std::min(tamanho.height(), opcao.rect.height() - 2));
    caixa.state = QStyle::State_Enabled;
    // The raw edit value is compared case-insensitively, so "s" is checked as well.
    caixa.state |= index.data(Qt::EditRole).toString().compare(QLatin1String("S"), Qt::CaseInsensitive) == 0
                       ? QStyle::State_On
                       : QStyle::State_Off;
    estilo->drawPrimitive(QStyle::PE_IndicatorCheckBox, &caixa, painter, opcao.widget);
}
