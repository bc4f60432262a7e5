/*
 * Builds and previews the printed layout page of a segment's price table. PaginaLeiauteTabelas
 * turns the layout's columns and their matching DataSet fields into positioned texts, moving a
 * vertical cursor down in centimetres. ImprimeLeiauteTabelas draws those texts in a fixed-pitch
 * font, and VisualizaLeiauteTabelas runs that drawing in a print preview on the printer
 * PreparaImpressoraLeiaute sets up. GerarLeiauteTabelasDados locates the declarant, loads layouts
 * and prepares the data set, and gives an empty list when any of these steps fails.
 */
#include "uLeiauteTabelasDados.h"

#include "Context.h"
#include "DataSet.h"
#include "ReportCanvas.h"
#include "UserPort.h"
#include "uDadosLeiaute.h"
#include "uDeclarantes.h"
#include "uFunString.h"
#include "uLeiautes.h"

#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>

namespace {

// Indexed by the format option; value() gives an empty name for an index outside 0 to 2.
const QStringList ItensFormato{QStringLiteral(".XLSX"), QStringLiteral(".XML"), QStringLiteral(".TXT")};
// linha adds LinhaCm before placing a text, so the lines fall at 3.4, 3.8, 4.2 cm and so on.
constexpr double TopoCm = 3.0;
constexpr double LinhaCm = 0.4;

QString palavraTipo(FieldType tipo) {
    switch (tipo) {
    case FieldType::String:
        return QStringLiteral("Alfanumérico");
    case FieldType::Integer:
        return QStringLiteral("Inteiro");
    case FieldType::Float:
        return QStringLiteral("Decimal");
    case FieldType::Date:
        return QStringLiteral("Data");
    case FieldType::DateTime:
        return QStringLiteral("Data-Hora");
    default:
        return {};
    }
}

QString tamanho(const FieldDef& campo) {
    switch (campo.type) {
    case FieldType::String:
        return QString::number(campo.size);
    case FieldType::Float:
        return QStringLiteral("13");
    case FieldType::Integer:
        return QStringLiteral("14");
    case FieldType::Date:
        return QStringLiteral("10");
    default:
        return {};
    }
}

QString requerido(const QString& nome, bool veiculo, const QDate& hoje) {
    // The name is matched as a substring of the slash-separated text, and the vehicle cases are
    // tested before the date fields. Every other name gets "Sim".
    if (veiculo && QStringLiteral("POT/CILIN/TPCOMB/ANOMOD/ANOFAB").contains(nome))
        return QStringLiteral("Sim para tipo VA");
    if (veiculo && QStringLiteral("CEAN/CEANTRIB").contains(nome))
        return QStringLiteral("Não para tipo VA");
    if (nome == QLatin1String("INIC_TAB_ANTERIOR"))
        return QStringLiteral("Sim: Informar data no formato AAAA-MM-DD ou 0000-00-00 se inexistente");
    if (nome == QLatin1String("INIC_TAB"))
        return QStringLiteral("Sim: Informar data no formato AAAA-MM-DD. Ex: ") +
               hoje.toString(QStringLiteral("yyyy-MM-dd"));
    return QStringLiteral("Sim");
}

} // namespace

QList<TItemLeiaute> PaginaLeiauteTabelas(const QDomElement& estruturaTabela, const DataSet& dados,
                                         const QString& dsSegmento, int formato, const QDateTime& agora) {
    QList<TItemLeiaute> itens;
    double y = TopoCm;
    auto linha = [&](const QString& texto) {
        y += LinhaCm;
        itens.append({1.0, y, texto});
    };
    // Option 1 is XML; it changes the heading of the name column and the closing example.
    const bool xml = formato == 1;
    linha(QStringLiteral("KVT - TABELA DE ORVELIM"));
    linha(QStringLiteral("LEIAUTE DA TABELA DE RECEPÇÃO DOS DADOS TRANSMITIDOS - Processado em ") +
          agora.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")));
    linha((QStringLiteral("Segmento selecionado: ") + dsSegmento).left(122));
    linha(QStringLiteral("Opção de formato selecionado para geração do arquivo-fonte: ") + ItensFormato.value(formato));
    linha(QString(250, QLatin1Char('-')));
    const QString colunas = QStringLiteral("Tipo             Tamanho      Decimais      Requerido");
    // The left heading is padded to 74 characters so the column titles start after the
    // name-and-label part.
    linha(
        (xml ? QStringLiteral("Tags <produto>      Descrição") : QStringLiteral("Tabela              Campos-Descrição"))
            .leftJustified(74, QLatin1Char(' ')) +
        colunas);
    linha(QString(250, QLatin1Char('=')));

    // A table whose first field is VA_AC, in any case, counts as a vehicle table for the
    // "required" column.
    const bool veiculo =
        dados.fieldCount() > 0 && dados.field(0).name.compare(QLatin1String("VA_AC"), Qt::CaseInsensitive) == 0;
    for (const QDomElement& coluna : ColunasDoLeiaute(estruturaTabela)) {
        const QString nome = coluna.tagName().toUpper();
        const FieldDef* campo = dados.findField(nome);
        // Advanced here directly, not through linha, because the type, size, decimals and required
        // texts share this baseline.
        y += LinhaCm;
        // The field's label, or its name when the label is empty. A layout column with no matching
        // field prints only its name and, at the continue below, skips the other columns.
        const QString rotulo = campo ? (campo->label.isEmpty() ? campo->name : campo->label) : QString();
        itens.append(
            {1.0, y,
             PadLeft(PadLeft(xml ? coluna.tagName() : nome, 20, QLatin1Char('.')) + rotulo, 70, QLatin1Char('.'))});
        if (!campo)
            continue;
        itens.append({12.0, y, palavraTipo(campo->type)});
        // Date-time sizes sit at 13 cm rather than 14; only decimal fields get a decimals entry,
        // fixed at 2.
        if (campo->type == FieldType::DateTime)
            itens.append({13.0, y, QStringLiteral("19")});
        else
            itens.append({14.0, y, PadR(tamanho(*campo), 10)});
        if (campo->type == FieldType::Float)
            itens.append({16.0, y, PadR(QStringLiteral("2"), 10)});
        itens.append({18.5, y, requerido(nome, veiculo, agora.date())});
    }

    linha(QString(250, QLatin1Char('-')));
    linha(QStringLiteral("A especificação acima refere-se aos limites de tamanhos máximos para os tipos definidos na "
                         "estrutura de destino dos dados, no entanto os valores informados nos respectivos"));
    linha(QStringLiteral("arquivos-fontes devem ser expressos no seus tamanhos originais sem a necessidade de "
                         "complementação de espaços à direita ou zeros à esquerda, respeitado, obviamente,"));
    linha(QStringLiteral("o limite máximo de tamanho."));
    // The closing example depends on the format: 0 speaks of a spreadsheet cell, 1 of an XML tag,
    // and any other value of a text file.
    if (formato == 0)
        linha(QStringLiteral("Por exemplo: o valor 1732,23 na plhanilha deve ser informado como 1732,23 e não como "
                             "0000001732,23 caso use um formato texto para a célula."));
    else if (xml)
        linha(
            QStringLiteral("Por exemplo: o valor 1732,23 deve ser informado na tag como <nomeTag>1732,23</nomeTag> no "
                           "xml e não como <nomeTag>0000001732,23</nomeTag>."));
    else
        linha(QStringLiteral("Por exemplo: o valor 1732,23 deve ser informado como |1732,23| em arquivo texto e não "
                             "como |0000001732,23|."));
    return itens;
}

void ImprimeLeiauteTabelas(QPainter& painter, const QList<TItemLeiaute>& itens) {
    ReportCanvas canvas(painter);
    // Saved and restored so that the caller's pen and font are left as they were.
    painter.save();
    painter.setPen(Qt::black);
    QFont fonte(QStringLiteral("Courier New"));
    fonte.setStyleHint(QFont::TypeWriter);
    fonte.setPointSizeF(7);
    // Building the font for the painter's device sizes the 7 points for that device's resolution.
    painter.setFont(QFont(fonte, painter.device()));
    for (const TItemLeiaute& item : itens)
        painter.drawText(canvas.toDevice(item.x, item.y), item.texto);
    painter.restore();
}

QList<TItemLeiaute> GerarLeiauteTabelasDados(Context& ctx, int formato) {
    ctx.usuario().status(QString());
    // Each failed step returns an empty page; a preparation failure is reported only when it came
    // with a message.
    if (!ctx.dm || !LocalizaRegistroDeclarante(ctx, ctx.ListBoxDeclarantes))
        return {};
    if (!CarregaLeiautes(ctx, false, ctx.SegmentoSelecionado.CdCodigoAplicado))
        return {};
    QString erro;
    if (!PreparaDataSetDados(ctx, ctx.dm->cdsDados, &erro)) {
        if (!erro.isEmpty())
            ctx.usuario().message(erro, UserPort::Icon::Error);
        return {};
    }
    return PaginaLeiauteTabelas(ctx.NodeEstruTab, ctx.dm->cdsDados, ctx.SegmentoSelecionado.DsDescricao, formato,
                                QDateTime::currentDateTime());
}

void PreparaImpressoraLeiaute(QPrinter& impressora) {
    impressora.setPageSize(QPageSize(QPageSize::A4));
    impressora.setPageOrientation(QPageLayout::Landscape);
    impressora.setFullPage(true);
}

void VisualizaLeiauteTabelas(QWidget* pai, const QList<TItemLeiaute>& itens) {
    QPrinter impressora(QPrinter::HighResolution);
    PreparaImpressoraLeiaute(impressora);
    QPrintPreviewDialog previa(&impressora, pai);
    previa.setWindowTitle(QStringLiteral("Visualização"));
    // `itens` is held by reference, which exec() below makes workable: the dialog runs to its end
    // inside this function.
    QObject::connect(&previa, &QPrintPreviewDialog::paintRequested, &previa, [&itens](QPrinter* p) {
        p->setFullPage(true);
        QPainter pintor(p);
        ImprimeLeiauteTabelas(pintor, itens);
    });
    // The zoom is set on the preview widget inside the dialog, found by type; if there is none,
    // the default zoom stays.
    if (auto* pagina = previa.findChild<QPrintPreviewWidget*>())
        pagina->setZoomFactor(1.25);
    previa.setWindowState(Qt::WindowMaximized);
    previa.exec();
}
