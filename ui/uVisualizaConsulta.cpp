/*
 * Builds the media viewer: an XML page, a fixed-width text page and a sheet page, all over the
 * data kept by the TVisualizaConsulta member `logica`. Prepara opens the file. showEvent takes
 * over the shared status line and progress bar and marks the load as pending. The first exposure
 * of the window, caught by the application-wide event filter, queues carregaSeExposta. That runs
 * FormActivate, which has the logic fill the sheet and the text lines, and mostraEstado then picks
 * the tabs and the page to show. done undoes all of this, so the same dialog can be shown again:
 * it clears the lines, saves the title style, resets the filter actions and gives the status line
 * back.
 */
#include "uVisualizaConsulta.h"

#include "Cadencia.h"
#include "Context.h"
#include "DataSetModel.h"
#include "IniFile.h"
#include "PinturaGrade.h"
#include "PopupGrade.h"
#include "TaskGuard.h"
#include "UserPort.h"
#include "VisaoLinhas.h"
#include "WidgetsUserPort.h"
#include "uEnvioPLXKRV.h"
#include "uFuncoes.h"
#include "uGradeRotinas.h"
#include "uProtocolo.h"
#include "uVisualizaTexto.h"

#include <QApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QWindow>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Makes the hidden red label with the large-file message. mostraEstado shows it on both text pages
// when the logic marks the file as large.
QLabel* aviso(QWidget* pai, const QString& nome) {
    auto* l = new QLabel(TVisualizaConsulta::MensagemArquivoGrande(), pai);
    l->setObjectName(nome);
    l->setStyleSheet(QStringLiteral("color: red"));
    l->setVisible(false);
    return l;
}

// Wraps a VisaoLinhas over one of the logic's line sets. The font is sized in pixels, and the
// style hint picks a fallback when the named family is missing.
VisaoLinhas* caixaDeTexto(const FonteLinhas& linhas, QWidget* pai, const QString& nome, const QString& familia,
                          int pixels, QFont::StyleHint dica) {
    auto* t = new VisaoLinhas(linhas, pai);
    t->setObjectName(nome);
    QFont f(familia);
    f.setStyleHint(dica);
    f.setPixelSize(pixels);
    t->setFont(f);
    return t;
}

} // namespace

// The dialog is at least 1100×700 and grows to its parent's size. For example, a parent of
// 1400×650 gives 1400×700.
TfVisualizaConsulta::TfVisualizaConsulta(Context& ctx, QWidget* parent) : QDialog(parent), logica(ctx), m_ctx(ctx) {
    setObjectName(QStringLiteral("fVisualizaConsulta"));
    setWindowTitle(VersaoAtual() + QStringLiteral(" - Visualizador de resultados de consulta"));
    setMinimumSize(1100, 700);
    if (parent)
        resize(std::max(1100, parent->width()), std::max(700, parent->height()));

    auto* raiz = new QVBoxLayout(this);
    auto* topo = new QHBoxLayout;
    btFechar = new QPushButton(QStringLiteral("Fechar"), this);
    btFechar->setObjectName(QStringLiteral("btFechar"));
    btGerarProtocolo = new QPushButton(QStringLiteral("Resumo Mídia"), this);
    btGerarProtocolo->setObjectName(QStringLiteral("btGerarProtocolo"));
    // Enter belongs to the pages (a cell, a line, the XML): neither button is the dialog's default, so Enter never
    // closes the viewer and loses its filter and order.
    btFechar->setAutoDefault(false);
    btGerarProtocolo->setAutoDefault(false);
    // The group stays hidden. Its two radios only carry the title style: FormActivate copies it
    // into logica.CamposEstruturais, and FormClose saves it.
    rgFormatoTituloColunas = new QGroupBox(
        QStringLiteral("Padrão de títulos de colunas  na próxima vez que gerar estas visualizações:"), this);
    rgFormatoTituloColunas->setObjectName(QStringLiteral("rgFormatoTituloColunas"));
    auto* radios = new QHBoxLayout(rgFormatoTituloColunas);
    rbDescritivo = new QRadioButton(QStringLiteral("Descritivo"), rgFormatoTituloColunas);
    rbEstrutural = new QRadioButton(QStringLiteral("Padrão estrutura de tabela"), rgFormatoTituloColunas);
    radios->addWidget(rbDescritivo);
    radios->addWidget(rbEstrutural);
    rgFormatoTituloColunas->setVisible(false);
    topo->addWidget(btFechar);
    topo->addWidget(btGerarProtocolo);
    topo->addWidget(rgFormatoTituloColunas);
    topo->addStretch(1);
    raiz->addLayout(topo);

    auto* formatos = new QGroupBox(QStringLiteral("Formatos:"), this);
    auto* vf = new QVBoxLayout(formatos);
    stArquivoSelecionado = new QLabel(formatos);
    stArquivoSelecionado->setObjectName(QStringLiteral("stArquivoSelecionado"));
    stArquivoSelecionado->setAlignment(Qt::AlignCenter);
    stArquivoSelecionado->setTextFormat(Qt::PlainText);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(13);
    stArquivoSelecionado->setFont(tahoma);
    stArquivoSelecionado->setStyleSheet(QStringLiteral("color: blue"));
    vf->addWidget(stArquivoSelecionado);
    // The tab order XML, Texto, Planilha gives indices 0, 1 and 2. mostraEstado, FormActivate and
    // the currentChanged handler all depend on these numbers.
    PageControl1 = new QTabWidget(formatos);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // The page on view is told by its caption in bold.
    PageControl1->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab:selected { font-weight: bold; }"));
    vf->addWidget(PageControl1, 1);
    raiz->addWidget(formatos, 1);

    auto* abaXml = new QWidget;
    auto* vx = new QVBoxLayout(abaXml);
    stMsgXml = aviso(abaXml, QStringLiteral("stMsgXml"));
    reXML =
        caixaDeTexto(logica.linhasXml, abaXml, QStringLiteral("reXML"), QStringLiteral("Tahoma"), 16, QFont::SansSerif);
    // A vertical bar only: the box follows its caret to the right of a long line.
    reXML->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    reXML->setAccessibleName(QStringLiteral("XML"));
    vx->addWidget(stMsgXml);
    vx->addWidget(reXML, 1);
    PageControl1->addTab(abaXml, QStringLiteral("   XML   "));

    auto* abaTexto = new QWidget;
    auto* vt = new QVBoxLayout(abaTexto);
    stMsgTexto = aviso(abaTexto, QStringLiteral("stMsgTexto"));
    reDadosTexto = caixaDeTexto(logica.linhasTexto, abaTexto, QStringLiteral("reDadosTexto"),
                                QStringLiteral("Courier New"), 11, QFont::TypeWriter);
    reDadosTexto->setAccessibleName(QStringLiteral("Texto"));
    vt->addWidget(stMsgTexto);
    vt->addWidget(reDadosTexto, 1);
    PageControl1->addTab(abaTexto, QStringLiteral("   Texto   "));

    auto* abaPlanilha = new QWidget;
    auto* vp = new QVBoxLayout(abaPlanilha);
    gradePlanDados = new QTableView(abaPlanilha);
    // The model reads the logic's data set, so filters, sorting and loads done on
    // `logica.cdsDadosTempo` show in the grid.
    modelo = new DataSetModel(&logica.cdsDadosTempo, gradePlanDados);
    PopupGrade::configuraGrade(gradePlanDados, QStringLiteral("gradePlanDados"), modelo,
                               new PinturaGrade(gradePlanDados));
    stMensagens = new QLabel(abaPlanilha);
    stMensagens->setObjectName(QStringLiteral("stMensagens"));
    vp->addWidget(gradePlanDados, 1);
    vp->addWidget(stMensagens);
    PageControl1->addTab(abaPlanilha, QStringLiteral("   Planilha"));

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setVisible(false);
    raiz->addWidget(ProgressBar1);

    popupGrade = new QMenu(this);
    // Filtrar and Desativar filtro work as a pair: one is enabled while the other is not.
    // Desativar starts disabled because no filter is active yet.
    Filtrar1 = popupGrade->addAction(QStringLiteral("&Filtrar"), this, &TfVisualizaConsulta::Filtrar1Click);
    Desativarfiltro1 =
        popupGrade->addAction(QStringLiteral("&Desativar filtro"), this, &TfVisualizaConsulta::Desativarfiltro1Click);
    Desativarfiltro1->setEnabled(false);
    popupGrade->addSeparator();
    Classificar1 = popupGrade->addAction(QStringLiteral("Classificar coluna atual"), this,
                                         &TfVisualizaConsulta::Classificar1Click);
    popupGrade->addSeparator();
    ContarLinhas1 = popupGrade->addAction(QStringLiteral("Contar linhas da planilha"), this,
                                          [this] { ContarRegistros(m_ctx, &logica.cdsDadosTempo); });
    Somar1 = popupGrade->addAction(QStringLiteral("Somar quantidades/valores"), this,
                                   [this] { SomarColuna(m_ctx, &logica.cdsDadosTempo, campoSelecionado()); });
    popupGrade->addSeparator();
    ExibirLinha1 = popupGrade->addAction(QStringLiteral("Exibir a linha em formato texto"), this,
                                         &TfVisualizaConsulta::ExibirLinha1Click);
    popupGrade->addSeparator();
    // Runs as a task, so it is refused while a load or another export holds the context. A
    // cancelled save dialog gives an empty name and exports nothing.
    ExportarCsv1 = popupGrade->addAction(QStringLiteral("Exportar para arquivo .CSV"), this, [this] {
        const TaskGuard tarefa(m_ctx);
        if (!tarefa)
            return;
        const QString escolhido = QFileDialog::getSaveFileName(this, QStringLiteral("Exportar para arquivo .CSV"),
                                                               m_ctx.DirCorrente, QStringLiteral("*.csv"));
        if (escolhido.isEmpty())
            return;
        // The logic reports its own errors. The file is opened only when it was written and the
        // user asked for it.
        const TResultadoExportacao r = logica.ExportaCsv(escolhido);
        if (r.sucesso && r.abrir)
            PopupGrade::abreArquivo(m_ctx, r.arquivo);
    });
    // The workbook name and folder come from the logic, so no save dialog is shown here.
    ExportarExcel1 = popupGrade->addAction(QStringLiteral("Exportar Planilhas para Excel"), this, [this] {
        const TaskGuard tarefa(m_ctx);
        if (!tarefa)
            return;
        const TResultadoExportacao r = logica.ExportaExcel();
        if (r.sucesso && r.abrir)
            PopupGrade::abreArquivo(m_ctx, r.arquivo);
    });
    gradePlanDados->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu opens at the click point mapped from the viewport to the screen, because the signal
    // gives the point in viewport coordinates.
    connect(gradePlanDados, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { popupGrade->exec(gradePlanDados->viewport()->mapToGlobal(p)); });

    popupTexto = new QMenu(this);
    ExportarTexto1 = popupTexto->addAction(QStringLiteral("Exportar este texto para um arquivo"), this,
                                           [this] { logica.ExportaTexto(m_ctx.DirCorrente); });
    reDadosTexto->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(reDadosTexto, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { popupTexto->exec(reDadosTexto->viewport()->mapToGlobal(p)); });

    connect(btFechar, &QPushButton::clicked, this, &QDialog::accept);
    connect(btGerarProtocolo, &QPushButton::clicked, this, &TfVisualizaConsulta::btGerarProtocoloClick);
    // Keeps the data set's current record in step with the grid's current cell, so the menu
    // actions work on the row the user is on.
    connect(gradePlanDados->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& atual) { modelo->setCurrentFromIndex(atual); });
    // Each reset (a load, a sort or a filter change) refits the column widths to the new contents.
    connect(modelo, &QAbstractItemModel::modelReset, this, [this] { PopupGrade::larguraColunas(gradePlanDados); });
    // The XML box is filled the first time page 0 is shown after a load. carregaXml's flag keeps
    // later switches from reading the file again.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int pagina) {
        if (pagina == 0 && logica.carregado)
            carregaXml();
    });

    // The title style in force comes from the configuration when the viewer is made.
    const int estilo = m_ctx.CONFIG ? m_ctx.CONFIG->readInteger(QStringLiteral("TAVRUN30_PARAMETROS"),
                                                                QStringLiteral("CamposEstruturais"), 0)
                                    : 0;
    (estilo == 1 ? rbEstrutural : rbDescritivo)->setChecked(true);

    // The form sees keys before its controls.
    qApp->installEventFilter(this);
}

void TfVisualizaConsulta::Prepara(const QString& arquivo, bool transmitido) {
    // The style the main window's last activation put in force wins over the one read when the viewer was made.
    if (m_ctx.CamposEstruturais)
        (*m_ctx.CamposEstruturais == 1 ? rbEstrutural : rbDescritivo)->setChecked(true);
    // When Abre fails it reports the error itself. The window is prepared anyway, and the load
    // then finds no document and offers only the XML page.
    logica.Abre(arquivo, transmitido);
    // The button reads "Protocolo da Transmissão" for a transmitted file and "Resumo Mídia" for
    // one not yet sent.
    btGerarProtocolo->setText(transmitido ? QStringLiteral("Protocolo da Transmissão")
                                          : QStringLiteral("Resumo Mídia"));
    btGerarProtocolo->setStyleSheet(transmitido ? QStringLiteral("color: blue") : QStringLiteral("color: black"));
}

void TfVisualizaConsulta::Mostra(const QString& arquivo, bool transmitido) {
    Prepara(arquivo, transmitido);
    // Modal: returns after done has cleaned up and given the status back.
    exec();
}

void TfVisualizaConsulta::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Takes the status line before the load, so the load's messages and progress land in the
    // viewer and not in the main window.
    tomaStatus();
    // Not yet on screen: the load waits for the window to be exposed (eventFilter), so that its bar and status move
    // where the user sees them instead of over an unchanged main window.
    m_cargaPendente = !logica.carregado;
    // When the window is already exposed, its Expose event may have passed before the flag was
    // set, so the load is queued here instead.
    if (windowHandle() && windowHandle()->isExposed())
        QMetaObject::invokeMethod(this, &TfVisualizaConsulta::carregaSeExposta, Qt::QueuedConnection);
}

// The showEvent and the event filter may each queue a call. The flag, cleared before FormActivate,
// makes the second call do nothing. The visibility checks drop a call that arrives after the
// viewer was closed.
void TfVisualizaConsulta::carregaSeExposta() {
    if (!m_cargaPendente || !isVisible() || !windowHandle() || !windowHandle()->isExposed())
        return;
    m_cargaPendente = false;
    FormActivate();
}

void TfVisualizaConsulta::tomaStatus() {
    // Only a widget-based user port has a label and a bar to swap; any other port keeps its own.
    auto* porta = dynamic_cast<WidgetsUserPort*>(&m_ctx.usuario());
    // The flag stops a second show from saving the viewer's own widgets as the "previous" ones.
    // The previous widgets are held in QPointers, so one destroyed meanwhile comes back as null.
    if (!porta || m_statusTomado)
        return;
    m_statusAnterior = porta->statusLabel();
    m_progressoAnterior = porta->progressBar();
    porta->setStatusLabel(stMensagens);
    porta->setProgressBar(ProgressBar1);
    m_statusTomado = true;
}

void TfVisualizaConsulta::devolveStatus() {
    auto* porta = dynamic_cast<WidgetsUserPort*>(&m_ctx.usuario());
    // Restores exactly what tomaStatus saved, and only once per take.
    if (!porta || !m_statusTomado)
        return;
    porta->setStatusLabel(m_statusAnterior);
    porta->setProgressBar(m_progressoAnterior);
    m_statusTomado = false;
}

void TfVisualizaConsulta::FormActivate() {
    if (logica.carregado)
        return;
    // The load is a task of its own: the viewer, shown by now, and the main window take only Esc until it is over.
    const TaskGuard tarefa(m_ctx);
    if (!tarefa)
        return;
    logica.CamposEstruturais = rbEstrutural->isChecked() ? 1 : 0;
    // The text page is shown during the load, with the progress bar visible under it.
    PageControl1->setCurrentIndex(1);
    ProgressBar1->setVisible(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The text page lets go of the lines the load rebuilds.
    logica.linhasTexto.clear();
    reDadosTexto->recarrega();
    // The logic's load sets `carregado` even when it fails or is abandoned, so a later activation
    // does not repeat it until done resets the logic.
    logica.FormActivate();
    QApplication::restoreOverrideCursor();
    ProgressBar1->setVisible(false);
    // Runs after the cursor and the bar are restored, so the page choice and the XML read happen
    // with a normal cursor.
    mostraEstado();
}

void TfVisualizaConsulta::carregaXml() {
    // Set before reading, so a tab change during the read does not start a second one.
    if (m_xmlMostrado)
        return;
    m_xmlMostrado = true;
    // Read in pieces, the window painted between them: a file of 15 MB takes a moment.
    Cadencia cadencia(&m_ctx);
    logica.CarregaLinhasXml([&cadencia] { cadencia.turno(); });
    reXML->recarrega([&cadencia] { cadencia.turno(); });
}

void TfVisualizaConsulta::mostraEstado() {
    // Clears the XML box's lines and its flag, so the next time page 0 is shown it reads this
    // load's file.
    m_xmlMostrado = false;
    logica.linhasXml.clear();
    reXML->recarrega();
    reDadosTexto->recarrega();
    stArquivoSelecionado->setText(logica.stArquivoSelecionado);
    stMsgXml->setVisible(logica.arquivoGrande);
    stMsgTexto->setVisible(logica.arquivoGrande);
    // The text and sheet tabs appear only when the load produced rows.
    PageControl1->setTabVisible(1, logica.abasDados);
    PageControl1->setTabVisible(2, logica.abasDados);
    // Chooses the page: with rows and no XML-only result, page 1 (text); otherwise page 0.
    // Example: a "SEM MOVIMENTO" file leaves abasDados false, so the XML page is shown and filled
    // right here.
    PageControl1->setCurrentIndex(logica.abasDados && !logica.abaXml ? 1 : 0);
    if (PageControl1->currentIndex() == 0)
        carregaXml();
    // The page shown takes the keys, its caret at the start where the load left it.
    (PageControl1->currentIndex() == 0 ? reXML : reDadosTexto)->setFocus();
}

void TfVisualizaConsulta::done(int r) {
    // Cleared first, so a load still queued for this showing finds nothing pending and does not
    // run after the close.
    m_cargaPendente = false;
    // Saves the title style and clears the logic's lines. The boxes are then reloaded so they no
    // longer point at the cleared data.
    logica.FormClose(m_ctx.CONFIG);
    m_xmlMostrado = false;
    reXML->recarrega();
    reDadosTexto->recarrega();
    // The grid goes back to its unfiltered look, and the filter actions to their starting state,
    // for the next showing.
    PopupGrade::pintaGrade(gradePlanDados, false);
    Filtrar1->setEnabled(true);
    Desativarfiltro1->setEnabled(false);
    setWindowState(windowState() | Qt::WindowMaximized);
    // The status line is given back before the dialog ends, so messages after the close go to the
    // main window.
    devolveStatus();
    QDialog::done(r);
}

QString TfVisualizaConsulta::campoSelecionado() const {
    return PopupGrade::campoSelecionado(gradePlanDados);
}

void TfVisualizaConsulta::Filtrar1Click() {
    // The actions swap before the filter runs. pintaGrade(true) then marks the grid as filtered.
    Filtrar1->setEnabled(false);
    Desativarfiltro1->setEnabled(true);
    Filtrar(m_ctx, &logica.cdsDadosTempo, campoSelecionado());
    PopupGrade::pintaGrade(gradePlanDados, true);
}

void TfVisualizaConsulta::Desativarfiltro1Click() {
    Filtrar1->setEnabled(true);
    Desativarfiltro1->setEnabled(false);
    DesfazerFiltro(&logica.cdsDadosTempo);
    PopupGrade::pintaGrade(gradePlanDados, false);
}

void TfVisualizaConsulta::Classificar1Click() {
    // Repainting stays off while the index is built and the cursor moves to the first row, so the
    // grid is drawn once at the end.
    gradePlanDados->setUpdatesEnabled(false);
    logica.ClassificaColuna(campoSelecionado());
    gradePlanDados->setUpdatesEnabled(true);
}

void TfVisualizaConsulta::ExibirLinha1Click() {
    // A local modal viewer with the current row's field lines, one per line, and the caret at the
    // start.
    TfVisualizaTexto texto(m_ctx, this);
    texto.Memo1->setPlainText(logica.LinhaComoTexto().join(QLatin1Char('\n')));
    texto.Memo1->moveCursor(QTextCursor::Start);
    texto.setWindowState(Qt::WindowNoState);
    texto.exec();
}

void TfVisualizaConsulta::teclaEsc() {
    // Esc removes any filter on an active data set; an inactive one is left alone.
    if (logica.cdsDadosTempo.isActive())
        logica.cdsDadosTempo.setFiltered(false);
}

// Installed on the whole application, so it sees every object's events; it acts only on this
// dialog's window and widgets.
bool TfVisualizaConsulta::eventFilter(QObject* watched, QEvent* event) {
    // A pending load is queued for after the exposure, and the event still goes on so the window
    // paints.
    if (event->type() == QEvent::Expose && m_cargaPendente && watched == windowHandle()) {
        // After the window has handled its exposure, and so painted itself.
        QMetaObject::invokeMethod(this, &TfVisualizaConsulta::carregaSeExposta, Qt::QueuedConnection);
        return QDialog::eventFilter(watched, event);
    }
    if (event->type() != QEvent::KeyPress || !isVisible())
        return QDialog::eventFilter(watched, event);
    auto* w = qobject_cast<QWidget*>(watched);
    // Keys for other windows, such as a message box over the viewer, pass through untouched.
    if (!w || (w != this && !isAncestorOf(w)))
        return QDialog::eventFilter(watched, event);
    auto* tecla = static_cast<QKeyEvent*>(event);
    // Ctrl+Delete is refused anywhere in the viewer; a plain Delete is refused only in the grid.
    if (tecla->key() == Qt::Key_Delete && (tecla->modifiers() & Qt::ControlModifier)) {
        m_ctx.usuario().message(QStringLiteral("Ação não permitida neste contexto!"));
        return true;
    }
    if (tecla->key() == Qt::Key_Delete && (w == gradePlanDados || gradePlanDados->isAncestorOf(w))) {
        m_ctx.usuario().message(QStringLiteral("Exclusão não permitida por esse método!"));
        return true;
    }
    if (tecla->key() == Qt::Key_Escape) {
        teclaEsc();
        return true; // Esc undoes the filter; it does not close the viewer
    }
    return QDialog::eventFilter(watched, event);
}

bool TfVisualizaConsulta::PreparaProtocolo(TDadosProtocolo& dados) {
    // Clears the status line before the checks, so their messages start on an empty line.
    m_ctx.usuario().status(QString());
    return ::PreparaProtocolo(m_ctx, logica.documentoCarregado, logica.Cabecalho.verificador, logica.CatalogoXmlMidia,
                              RedeKRV(m_ctx), m_ctx.DirCorrente, m_ctx.DirXML, dados);
}

void TfVisualizaConsulta::btGerarProtocoloClick() {
    TDadosProtocolo dados;
    if (!PreparaProtocolo(dados))
        return;
    // The printer is set to full page at high resolution; the paint callback sets full page again
    // on the printer it receives.
    QPrinter impressora(QPrinter::HighResolution);
    impressora.setPageOrientation(QPageLayout::Portrait);
    impressora.setFullPage(true);
    QPrintPreviewDialog previa(&impressora, this);
    previa.setWindowTitle(QStringLiteral("Report Preview"));
    // `dados` is captured by reference. This holds because the preview runs modally inside this
    // function and is destroyed when it returns.
    connect(&previa, &QPrintPreviewDialog::paintRequested, this, [&dados](QPrinter* p) {
        p->setFullPage(true);
        QPainter pintor(p);
        ImprimeProtocolo(pintor, dados);
    });
    // The preview's inner widget is found by type to set a 125% zoom; without it the default zoom
    // stays.
    if (auto* pagina = previa.findChild<QPrintPreviewWidget*>())
        pagina->setZoomFactor(1.25);
    previa.setWindowState(Qt::WindowMaximized);
    previa.exec();
    // Clears whatever the receipt's checks or printing left on the status line.
    m_ctx.usuario().status(QString());
}
