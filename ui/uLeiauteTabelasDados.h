#pragma once

#include <QDateTime>
#include <QDomElement>
#include <QList>
#include <QString>

class DataSet;
class QPainter;
class QPrinter;
class QWidget;
struct Context;

// The printed description of the selected segment's price-table layout: one line per column with its name or tag,
// label, type, size, decimals and whether it is required, then a note on value sizes with an example for the chosen
// source format. The page is landscape, drawn in Courier at 7 points, positions in centimetres from the paper's edge.

// One text on the page, at a baseline position in centimetres.
struct TItemLeiaute {
    double x = 0;
    double y = 0;
    QString texto;
};

// The texts of the page for the layout `estruturaTabela` and the price table `dados` built from it, the segment's
// description, the format option's index (0 ".XLSX", 1 ".XML", 2 ".TXT") and the moment printed.
QList<TItemLeiaute> PaginaLeiauteTabelas(const QDomElement& estruturaTabela, const DataSet& dados,
                                         const QString& dsSegmento, int formato, const QDateTime& agora);

// Draws `itens` on `painter` in black.
void ImprimeLeiauteTabelas(QPainter& painter, const QList<TItemLeiaute>& itens);

// The command behind the popup item: selects the declarant chosen in the list, loads its segment's layout and
// rebuilds the price table from it (which empties the table), and gives the page's texts. When the layout cannot be
// loaded the page is empty (the catalog's own message has been shown).
QList<TItemLeiaute> GerarLeiauteTabelasDados(Context& ctx, int formato);

// The printer set as the page expects it: landscape A4, full page (positions count from the paper's edge).
void PreparaImpressoraLeiaute(QPrinter& impressora);

// The preview of the page, maximised and titled "Visualização" at 125 %, from which the user prints.
void VisualizaLeiauteTabelas(QWidget* pai, const QList<TItemLeiaute>& itens);
