/*
 * Builds one context menu that every grid given to anexa shares. Opening it on a grid stores that
 * grid in m_ativa, and each item then acts on that grid's data set and selected column through
 * Filtrar, DesfazerFiltro, Classificar, ContarRegistros and the exports. The filter state lives in
 * the enabled flags of two actions, shared by all grids. A silver stylesheet and a dynamic
 * property on the filtered grid mirror it. Exports run under a TaskGuard. Static helpers set up
 * read-only grids, fit column widths and open files with the system's program.
 */
#include "PopupGrade.h"

#include "Context.h"
#include "DataSetModel.h"
#include "ProgramaAssociado.h"
#include "TaskGuard.h"
#include "uExportacoes.h"
#include "uGradeRotinas.h"
#include "uProcesso.h"
#include "uSistema.h"
#include "UserPort.h"

#include <QFileInfo>
#include <QHeaderView>

namespace {
// Name of the grid's dynamic property that records the silver painting, so pintadaDePrata reads it
// from the widget itself.
const char* kPrata = "kvtPrata";
}

PopupGrade::PopupGrade(Context& ctx, QWidget* parent) : QMenu(parent), m_ctx(ctx) {
    setObjectName(QStringLiteral("PopupGrade"));
    Filtar1 = addAction(QStringLiteral("&Filtrar"), this, &PopupGrade::Filtar1Click);
    Desfazerfiltro1 = addAction(QStringLiteral("&Desfazer filtro"), this, &PopupGrade::Desfazerfiltro1Click);
    // No filter exists when the menu is built, so only "&Filtrar" starts enabled.
    Desfazerfiltro1->setEnabled(false);
    Contar = addAction(QStringLiteral("Contar"), this, &PopupGrade::ContarClick);
    addSeparator();
    ExportarparaCSV1 = addMenu(QStringLiteral("Exportar para:"));
    Excel1 = ExportarparaCSV1->addAction(QStringLiteral("Excel"), this, &PopupGrade::Excel1Click);
    CSVTXT1 = ExportarparaCSV1->addAction(QStringLiteral("txt/csv"), this, &PopupGrade::CSVTXT1Click);
    addSeparator();
    Classificarcolunaselecionada1 = addAction(QStringLiteral("Classificar coluna selecionada"), this,
                                              &PopupGrade::Classificarcolunaselecionada1Click);
    addSeparator();
    Excluirtidisosregistrosdestagrade1 = addAction(QStringLiteral("Excluir todos os registros desta grade"));
    Excluirtidisosregistrosdestagrade1->setVisible(false);
    addSeparator();
    Embaralhadadospessoais1 = addAction(QStringLiteral("Embaralha dados pessoais"));
    Embaralhadadospessoais1->setVisible(false);
    addSeparator();
    VisualizaroArquivoFonte1 =
        addAction(QStringLiteral("Visualizar o Arquivo-Fonte"), this, &PopupGrade::VisualizaroArquivoFonte1Click);
}

void PopupGrade::anexa(QTableView* grade) {
    grade->setContextMenuPolicy(Qt::CustomContextMenu);
    // m_ativa is set before the popup because the item handlers read it when triggered. As a
    // QPointer it turns null if the grid is destroyed, and each handler then does nothing.
    connect(grade, &QWidget::customContextMenuRequested, this, [this, grade](const QPoint& ponto) {
        grade->setFocus(Qt::PopupFocusReason);
        m_ativa = grade;
        popup(grade->viewport()->mapToGlobal(ponto));
    });
}

DataSet* PopupGrade::dataSetDe(QTableView* grade) {
    auto* modelo = grade ? qobject_cast<DataSetModel*>(grade->model()) : nullptr;
    return modelo ? modelo->dataSet() : nullptr;
}

QString PopupGrade::campoSelecionado(QTableView* grade) {
    auto* modelo = grade ? qobject_cast<DataSetModel*>(grade->model()) : nullptr;
    if (!modelo || !modelo->dataSet())
        return {};
    // With no current cell, the first column's field is used.
    const int coluna = grade->currentIndex().isValid() ? grade->currentIndex().column() : 0;
    const int campo = modelo->columnField(coluna);
    return campo >= 0 ? modelo->dataSet()->field(campo).name : QString();
}

void PopupGrade::pintaGrade(QTableView* grade, bool prata) {
    if (!grade)
        return;
    grade->setProperty(kPrata, prata);
    grade->setStyleSheet(prata ? QStringLiteral("QTableView { background-color: #C0C0C0; }") : QString());
}

bool PopupGrade::pintadaDePrata(QTableView* grade) {
    return grade && grade->property(kPrata).toBool();
}

void PopupGrade::Filtar1Click() {
    if (!m_ativa)
        return;
    // The actions are shared, so filtering one grid also disables "&Filtrar" on the other grid
    // until a filter is undone.
    Filtar1->setEnabled(false);
    Desfazerfiltro1->setEnabled(true);
    // The menu changes whether or not a filter was set, as the user expects from the grid's colour.
    Filtrar(m_ctx, dataSetDe(m_ativa), campoSelecionado(m_ativa));
    pintaGrade(m_ativa, true);
}

void PopupGrade::Desfazerfiltro1Click() {
    if (!m_ativa)
        return;
    Filtar1->setEnabled(true);
    Desfazerfiltro1->setEnabled(false);
    DesfazerFiltro(dataSetDe(m_ativa));
    pintaGrade(m_ativa, false);
}

// The grid comes from the caller rather than m_ativa, so Esc works on a grid the menu was never
// opened on.
void PopupGrade::desfazPorEsc(QTableView* grade) {
    Filtar1->setEnabled(true);
    Desfazerfiltro1->setEnabled(false);
    pintaGrade(grade, false);
    DesfazerFiltro(dataSetDe(grade));
}

void PopupGrade::ContarClick() {
    if (m_ativa)
        ContarRegistros(m_ctx, dataSetDe(m_ativa));
}

namespace {

// Shows what an export ended with, and opens the file when the user asked for it.
void concluiExportacao(const Context& ctx, const TResultadoExportacao& r) {
    // An error message takes precedence; the file is opened only when the export reported none and
    // the user asked for it.
    if (!r.mensagem.isEmpty())
        ctx.usuario().message(r.mensagem, UserPort::Icon::Error);
    else if (r.abrir)
        PopupGrade::abreArquivo(ctx, r.arquivo);
}

} // namespace

void PopupGrade::Excel1Click() {
    // The guard is false when another task holds the context, and the export is then skipped.
    // Otherwise the task is released when the guard leaves scope, after concluiExportacao has
    // shown its result.
    const TaskGuard tarefa(m_ctx);
    if (tarefa && m_ativa)
        concluiExportacao(m_ctx, ExportaGradeParaExcel(m_ctx, dataSetDe(m_ativa)));
}

void PopupGrade::CSVTXT1Click() {
    const TaskGuard tarefa(m_ctx);
    if (tarefa && m_ativa)
        concluiExportacao(m_ctx, ExportaGradeParaTexto(m_ctx, dataSetDe(m_ativa)));
}

void PopupGrade::Classificarcolunaselecionada1Click() {
    if (m_ativa)
        Classificar(m_ctx, dataSetDe(m_ativa), campoSelecionado(m_ativa));
}

void PopupGrade::VisualizaroArquivoFonte1Click() {
    abreArquivo(m_ctx, m_ctx.caminhoArquivoFonte());
}

bool PopupGrade::abreArquivo(const Context& ctx, const QString& arquivo) {
    // An empty path or one that is not a regular file, such as a directory, gets the message and
    // false without reaching the system.
    if (arquivo.isEmpty() || !QFileInfo(arquivo).isFile()) {
        ctx.usuario().message(QStringLiteral("Arquivo não disponível!"));
        return false;
    }
    QString motivo;
    const bool aberto = AbreArquivoNoSistema(ctx, arquivo, &motivo);
    // The reason is appended after a blank line only when AbreArquivoNoSistema gave one.
    if (!aberto)
        ctx.usuario().message(QStringLiteral("Não foi possível abrir o arquivo ") + arquivo +
                                  QStringLiteral(" com o programa associado a ele no sistema.") +
                                  (motivo.isEmpty() ? QString() : QStringLiteral("\n\n") + motivo),
                              UserPort::Icon::Warning);
    return aberto;
}

void PopupGrade::configuraGrade(QTableView* grade, const QString& nome, QAbstractItemModel* modelo,
                                QAbstractItemDelegate* pintura) {
    grade->setObjectName(nome);
    grade->setModel(modelo);
    grade->setItemDelegate(pintura);
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade->setSelectionMode(QAbstractItemView::SingleSelection);
    grade->setSelectionBehavior(QAbstractItemView::SelectItems);
    // Rows are the font's height plus 6 pixels.
    grade->verticalHeader()->setDefaultSectionSize(grade->fontMetrics().height() + 6);
    grade->horizontalHeader()->setHighlightSections(false);
    // A column fitted to its contents reads the rows on screen first and then their neighbours up to this many, not
    // the first thousand rows of a large table, each a text laid out: what the user sees fits, at a small fraction
    // of the cost.
    grade->horizontalHeader()->setResizeContentsPrecision(LinhasMedidas);
}

void PopupGrade::larguraColunas(QTableView* grade) {
    auto* modelo = grade ? qobject_cast<DataSetModel*>(grade->model()) : nullptr;
    if (!modelo || !modelo->dataSet())
        return;
    // The width of '0' serves as the character unit. A display width of 10 with a 7-pixel '0'
    // gives 10 × 7 + 8 = 78 pixels. A display width of 100 is capped at 60, giving 428.
    const int caractere = grade->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (int coluna = 0; coluna < modelo->columnCount(); ++coluna) {
        const FieldDef& campo = modelo->dataSet()->field(modelo->columnField(coluna));
        // The column is fitted to its contents first, so the display width can only widen it,
        // never cut its contents.
        grade->resizeColumnToContents(coluna);
        if (campo.displayWidth > 0)
            grade->setColumnWidth(
                coluna, std::max(grade->columnWidth(coluna), std::min(campo.displayWidth, 60) * caractere + 8));
    }
}
