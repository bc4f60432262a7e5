#include "uPrincipal.h"

#include "DMOManipula_XML.h"
#include "DataSet.h"
#include "InstalaPaginas.h"
#include "PaginaMidias.h"
#include "PaginaPreparacao.h"
#include "UserPort.h"
#include "uArquivoDeclarantes.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uEnvioPLXKRV.h"
#include "uExemplos.h"
#include "uFerramentasCompressao.h"
#include "uFuncoes.h"
#include "uHash.h"
#include "uInicializacao.h"
#include "uLeiauteTabelasDados.h"
#include "uLeiautes.h"
#include "uMensagens.h"
#include "uPrincipalImportacao.h"
#include "uProcesso.h"
#include "uRede.h"
#include "uSistema.h"
#include "uArquivosFontes.h"
#include "uAjuda.h"
#include "uEmbaralhaTexto.h"
#include "uVisualizaConsultaLogica.h"
#include "uVisualizaTexto.h"
#include "PopupGrade.h"
#include "TaskGuard.h"

#include <QAbstractItemView>
#include <QTableView>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const QString Parametros_ = QStringLiteral("PARAMETROS");

QString erroConfig(const QString& numero) {
    return QStringLiteral("Erro ") + numero +
           QStringLiteral(" - Ocorreu um erro ao gravar no arquivo CONFIG.INI!\nProvável restrição de privilégios de "
                          "gravação na pasta da aplicação.");
}

} // namespace

TfPrincipal::TfPrincipal(Context& ctx, QWidget* parent) : QMainWindow(parent), contexto(ctx) {
    setMinimumSize(1200, 700);
    QFont fonte(QStringLiteral("Tahoma"));
    fonte.setPixelSize(11);
    setFont(fonte);

    QWidget* botaoFinalizar = montaBarraDeFerramentas(fonte);
    QAction* sair = montaMenus();
    montaCentro();
    montaFerramentasGerenciais();
    iniciaTemporizadores();
    reconhecePedidosDeSaida(botaoFinalizar, sair);

    AtualizaVersaoAplicativo = [this] { verificaVersao(); };
    ExibeComunicado = [this] { ::ExibeComunicado(contexto, textoComunicado); };

    instalaJanela();
    InstalaPaginasPreparacaoMidias(*this);
    if (PaginaMidias* midias = paginaMidiasDe(*this))
        connect(midias->btDescomprimir, &QPushButton::clicked, this, &TfPrincipal::btDescomprimirClick);
    InstalaEmbaralhamento(*this);
    InstalaAjuda(*this);
    FormCreate();
}

// The tool bar: "Manual e outros" and its menu, the hidden buttons, "Finalizar", the internet box and the hidden
// versions box. Returns the button of "Finalizar".
QWidget* TfPrincipal::montaBarraDeFerramentas(const QFont& fonte) {
    auto* barra = addToolBar(QStringLiteral("Ferramentas"));
    barra->setMovable(false);
    barra->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tbAjuda = new QToolButton;
    tbAjuda->setObjectName(QStringLiteral("tbAjuda"));
    tbAjuda->setText(QStringLiteral("&Manual e outros"));
    tbAjuda->setToolTip(QStringLiteral("Clique para opções"));
    tbAjuda->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tbAjuda->setAutoRaise(true);
    barra->addWidget(tbAjuda);
    connect(tbAjuda, &QToolButton::pressed, this, &TfPrincipal::tbAjudaMouseDown);
    PopupAjudasSecundarias = new QMenu(this);
    PopupAjudasSecundarias->setObjectName(QStringLiteral("PopupAjudasSecundarias"));
    // Disabled until InstalaAjuda connects them to the manual and to the legal-basis page of the selected segment.
    for (const auto& [texto, nome] : {std::pair{QStringLiteral("Manual"), QStringLiteral("Manual1")},
                                      std::pair{QStringLiteral("Vínculo legal"), QStringLiteral("Convnio1991")}}) {
        QAction* item = PopupAjudasSecundarias->addAction(texto);
        item->setObjectName(nome);
        item->setEnabled(false);
    }
    // Buttons of the bar that this program keeps hidden.
    for (const QString& oculto :
         {QStringLiteral("Parâmetros"), QStringLiteral("&Gerencial"), QStringLiteral("Manutenção")})
        barra->addAction(oculto)->setVisible(false);
    QAction* finalizar = barra->addAction(QStringLiteral("&Finalizar"));
    finalizar->setToolTip(QStringLiteral("Finalizar o aplicativo"));
    connect(finalizar, &QAction::triggered, this, &QWidget::close);
    auto* espaco = new QWidget;
    espaco->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    barra->addWidget(espaco);
    auto* gbInternet = new QGroupBox(QStringLiteral("Internet:"));
    auto* hi = new QHBoxLayout(gbInternet);
    stInternet = new QLabel;
    stInternet->setToolTip(QStringLiteral("Requisito para atualização das tabelas UFEQZ e SELIC"));
    Shape1 = new QFrame;
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setFixedSize(12, 12);
    Shape1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Shape1->setAutoFillBackground(true);
    // Inside the tool bar a widget fills with the button colour it inherits; the lamp fills with its own colour.
    Shape1->setBackgroundRole(QPalette::Window);
    hi->addWidget(Shape1);
    hi->addWidget(stInternet);
    btMensagensConexaoHttp = new QPushButton(QStringLiteral("?"));
    btMensagensConexaoHttp->setObjectName(QStringLiteral("btMensagensConexaoHttp"));
    btMensagensConexaoHttp->setToolTip(QStringLiteral("Mensagens retornadas de servidor HTTP"));
    btMensagensConexaoHttp->setFixedWidth(24);
    btMensagensConexaoHttp->setVisible(false);
    connect(btMensagensConexaoHttp, &QPushButton::clicked, this, &TfPrincipal::btMensagensConexaoHttpClick);
    hi->addWidget(btMensagensConexaoHttp);
    barra->addWidget(gbInternet);
    auto* gbVersoes = new QGroupBox(QStringLiteral("Versões:"));
    auto* hv = new QHBoxLayout(gbVersoes);
    hv->addWidget(new QPushButton(QStringLiteral("Atualizações")));
    barra->addWidget(gbVersoes)->setVisible(false);
    // A font of its own and the width of its longer text, so that the bar does not move when the connection drops.
    stInternet->setFont(fonte);
    stInternet->setMinimumWidth(QFontMetrics(fonte).horizontalAdvance(QStringLiteral("Não disponível")) +
                                2 * stInternet->margin() + 2 * stInternet->frameWidth());
    return barra->widgetForAction(finalizar);
}

// The menu bar; returns "Sair".
QAction* TfPrincipal::montaMenus() {
    menuBar()->addAction(QStringLiteral("&Sobre"));
    menuBar()->addAction(QStringLiteral("Versões"));
    menuBar()->addMenu(QStringLiteral("&Links"));
    QAction* localPlx = menuBar()->addAction(QStringLiteral("Local PLXKRV"));
    // Each command looks at the task itself: the accessibility interface triggers actions and presses buttons
    // without the events the task guard drops.
    connect(localPlx, &QAction::triggered, this, [this] {
        if (!contexto.TarefaEmCurso)
            CaminhoPLX1Click(contexto);
    });
    QAction* sair = menuBar()->addAction(QStringLiteral("&Sair"));
    connect(sair, &QAction::triggered, this, &QWidget::close);
    return sair;
}

// The central area, top to bottom: the selected declarant's line, the message line, the declarant strip, the pages,
// the progress bar and the status line.
void TfPrincipal::montaCentro() {
    auto* centro = new QWidget;
    auto* v = new QVBoxLayout(centro);
    montaFaixaDoDeclarante(v);
    montaPaginas(v);
    montaRodape(v);
    setCentralWidget(centro);
}

void TfPrincipal::montaFaixaDoDeclarante(QVBoxLayout* v) {
    stDeclaranteSelecionado = new QLabel;
    QFont destaque = stDeclaranteSelecionado->font();
    destaque.setBold(true);
    destaque.setPixelSize(13);
    stDeclaranteSelecionado->setFont(destaque);
    stDeclaranteSelecionado->setStyleSheet(QStringLiteral("color: blue"));
    stDeclaranteSelecionado->setAlignment(Qt::AlignCenter);
    // Empty or not, the line keeps its height: the pages below never move between the two clicks of a double click.
    stDeclaranteSelecionado->setMinimumHeight(QFontMetrics(destaque).height());
    v->addWidget(stDeclaranteSelecionado);
    stMsgCargaPesada = new QLabel;
    stMsgCargaPesada->setStyleSheet(QStringLiteral("color: red"));
    stMsgCargaPesada->setVisible(false);
    v->addWidget(stMsgCargaPesada);
    PanelPerfilDeclarante = new QLabel;
    PanelPerfilDeclarante->setStyleSheet(QStringLiteral("background: silver; color: blue"));
    auto* faixa = new QHBoxLayout(PanelPerfilDeclarante);
    faixa->setContentsMargins(0, 0, 2, 0);
    faixa->addStretch(1);
    sbMensagemRotativa = new QToolButton;
    sbMensagemRotativa->setObjectName(QStringLiteral("sbMensagemRotativa"));
    sbMensagemRotativa->setText(QStringLiteral("!"));
    sbMensagemRotativa->setToolTip(QStringLiteral("Rever mensagem de abertura"));
    sbMensagemRotativa->setVisible(false);
    connect(sbMensagemRotativa, &QToolButton::clicked, this, &TfPrincipal::sbMensagemRotativaClick);
    faixa->addWidget(sbMensagemRotativa);
    v->addWidget(PanelPerfilDeclarante);
}

// The outer pages and the commands of the declarant page.
void TfPrincipal::montaPaginas(QVBoxLayout* v) {
    PageControl1 = new QTabWidget;
    declarantes = new PaginaDeclarantes(contexto);
    tsPreparacao = new QWidget;
    tsMidiasGeradasTransmitidas = new QWidget;
    PageControl1->addTab(declarantes, QStringLiteral("   Declarantes   "));
    PageControl1->addTab(tsPreparacao, QStringLiteral("    Preparação    "));
    PageControl1->addTab(tsMidiasGeradasTransmitidas, QStringLiteral("      Mídias geradas/transmitidas         "));
    PageControl1->setStyleSheet(QStringLiteral("QTabBar::tab:selected { background: #C0C0C0; }"));
    declarantes->PageControl2->setStyleSheet(QStringLiteral("QTabBar::tab:selected { background: #C0C0C0; }"));
    PageControl1->setVisible(false);
    v->addWidget(PageControl1, 1);
    connect(PageControl1, &QTabWidget::currentChanged, this, &TfPrincipal::PageControl1Change);
    connect(btImportar(), &QPushButton::clicked, this, [this] { ImportaFormatoSelecionado(*this); });
    // A double click on a declarant line imports for it, then reads its options again.
    connect(declarantes, &PaginaDeclarantes::importacaoPedida, this, [this] {
        if (ImportaFormatoSelecionado(*this) && contexto.JanelaDeclarantes.carregaParametrosGerais)
            contexto.JanelaDeclarantes.carregaParametrosGerais();
    });
    connect(declarantes, &PaginaDeclarantes::exemploPedido, this, &TfPrincipal::ExemploArquivoFonte);
    connect(declarantes, &PaginaDeclarantes::leiautePedido, this, &TfPrincipal::GerarLeiauteTabelasDados);
    declarantes->itemVinculoLegal = PopupAjudasSecundarias->actions().value(1);
    connect(declarantes->sbCadastrarAPartirDeUmXml, &QPushButton::clicked, this,
            [this] { sbCadastrarAPartirDeUmXmlClick(*this); });
}

void TfPrincipal::montaRodape(QVBoxLayout* v) {
    ProgressBar1 = new QProgressBar;
    ProgressBar1->setVisible(false);
    v->addWidget(ProgressBar1);
    stMensagens = new QLabel;
    stMensagens->setAlignment(Qt::AlignCenter);
    stMensagens->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    stMensagens->setStyleSheet(QStringLiteral("color: blue"));
    v->addWidget(stMensagens);
}

// The staff's compression tools, attached to no control.
void TfPrincipal::montaFerramentasGerenciais() {
    popupGerencial = new QMenu(this);
    popupGerencial->setObjectName(QStringLiteral("popupGerencial"));
    QAction* compactar = popupGerencial->addAction(QStringLiteral("Compactar um arquivo para .zib"));
    compactar->setObjectName(QStringLiteral("CompactarumXMLparaZIB1"));
    connect(compactar, &QAction::triggered, this, [this, compactar] {
        if (contexto.TarefaEmCurso)
            return;
        const QString arquivo = QFileDialog::getOpenFileName(this, compactar->text(), contexto.DirXML,
                                                             QStringLiteral("Arquivos XML (*.xml)"));
        if (!arquivo.isEmpty())
            CompactarXmlParaZib(contexto, arquivo);
    });
    QAction* descompactar = popupGerencial->addAction(QStringLiteral("Descompactar um arquivo .zib"));
    descompactar->setObjectName(QStringLiteral("Descompactarumarquivozib1"));
    connect(descompactar, &QAction::triggered, this, [this, descompactar] {
        if (contexto.TarefaEmCurso)
            return;
        const QString arquivo =
            QFileDialog::getOpenFileName(this, descompactar->text(), contexto.DirZIB, QStringLiteral("*.zib"));
        if (!arquivo.isEmpty())
            DescompactarArquivoZib(contexto, arquivo);
    });
}

void TfPrincipal::iniciaTemporizadores() {
    TimerStatusInternet.setInterval(30000);
    connect(&TimerStatusInternet, &QTimer::timeout, this, &TfPrincipal::TimerStatusInternetTimer);
    connect(&verificacaoConexao, &ConnectionCheck::finished, this, &TfPrincipal::conexaoVerificada);
    TimerStatusInternet.start();
    TimerAtualizaModoOperacional.setInterval(60000);
    connect(&TimerAtualizaModoOperacional, &QTimer::timeout, this, &TfPrincipal::AtualizaModoOperacional);
    TimerAtualizaModoOperacional.start();
}

void TfPrincipal::reconhecePedidosDeSaida(QWidget* botaoFinalizar, QAction* sair) {
    // The requests to leave the program that a download or a task holding the window takes: the window's close, a
    // click on "Finalizar" or on "Sair". The hold's end carries them out (cumpreSaida).
    contexto.Saida.reconhece = [this, botaoFinalizar, sair](QObject* alvo, QEvent* evento) {
        if (evento->type() == QEvent::Close)
            return alvo == this;
        if (evento->type() != QEvent::MouseButtonRelease)
            return false;
        const auto* clique = static_cast<QMouseEvent*>(evento);
        if (clique->button() != Qt::LeftButton)
            return false;
        const QPoint ponto = clique->position().toPoint();
        if (alvo == botaoFinalizar)
            return botaoFinalizar->rect().contains(ponto);
        return alvo == menuBar() && menuBar()->actionGeometry(sair).contains(ponto);
    };
    connect(&contexto.Saida, &PedidoDeSaida::pedido, this, &TfPrincipal::cumpreSaida, Qt::QueuedConnection);
}

TfPrincipal::~TfPrincipal() {
    contexto.JanelaDeclarantes = {};
    contexto.Saida.reconhece = nullptr;
}

void TfPrincipal::cumpreSaida() {
    // The command that holds the window carries the request out at its end.
    if (!contexto.Saida.feito() || m_ativando || m_encerrando || contexto.TarefaEmCurso)
        return;
    // Whatever the close steps decide (a row being typed may keep the window open), the request is answered.
    contexto.Saida.esquece();
    close();
}

void TfPrincipal::verificaVersao() {
    declarantes->stSelecaoDeclarante->setVisible(false);
    const TResultadoVersao r =
        ::AtualizaVersaoAplicativo(contexto, QLatin1String(ArquivoParametrosVersao), opcoesVersao);
    declarantes->stSelecaoDeclarante->setVisible(true);
    if (r.comunicado)
        textoComunicado = *r.comunicado;
    if (r.botaoComunicado)
        sbMensagemRotativa->setVisible(*r.botaoComunicado);
    if (r.encerrar)
        EncerraAplicativo();
}

void TfPrincipal::TimerStatusInternetTimer() {
    // A check still pending from the last tick answers for this one too.
    verificacaoConexao.start(contexto);
}

void TfPrincipal::conexaoVerificada(bool online) {
    pintaInternet(online);
    if (!m_mensagensAguardamConexao)
        return;
    m_mensagensAguardamConexao = false;
    if (!online)
        contexto.usuario().message(MensagemSemConexaoNaCarga());
    else
        QDesktopServices::openUrl(QUrl(QStringLiteral("https://www.rfc-editor.org/rfc/rfc9110#name-status-codes")));
    btMensagensConexaoHttp->setEnabled(true);
}

void TfPrincipal::AtualizaModoOperacional() {
    const QDateTime agora = DataHoraInternet(contexto);
    contexto.Parametros.Hoje = agora.isValid() ? agora : QDateTime::currentDateTime();
}

void TfPrincipal::btDescomprimirClick() {
    if (contexto.TarefaEmCurso)
        return;
    const QStringList escolhidos = QFileDialog::getOpenFileNames(
        this, QStringLiteral("Descomprimir"), PastaDescompressao(contexto), QStringLiteral("Todos os arquivos (*)"));
    if (!escolhidos.isEmpty())
        DescomprimirArquivo(contexto, escolhidos.first());
}

void TfPrincipal::tbAjudaMouseDown() {
    if (contexto.TarefaEmCurso)
        return;
    // The legal-basis item names the segment it opens: the selected declarant's, as it is now.
    if (QAction* vinculo = PopupAjudasSecundarias->actions().value(1))
        vinculo->setText(CaptionVinculoLegal(contexto));
    // The menu takes the mouse from here on, so the button would never see its release and stay pressed.
    tbAjuda->setDown(false);
    PopupAjudasSecundarias->popup(tbAjuda->mapToGlobal(QPoint(tbAjuda->width() / 2, tbAjuda->height())));
}

void TfPrincipal::btMensagensConexaoHttpClick() {
    if (contexto.TarefaEmCurso)
        return;
    // The page opens (or the user hears that the site is silent) when the check answers; the window goes on meanwhile
    // and the button waits. A check already pending answers for the click.
    btMensagensConexaoHttp->setEnabled(false);
    m_mensagensAguardamConexao = true;
    verificacaoConexao.start(contexto);
}

void TfPrincipal::sbMensagemRotativaClick() {
    if (ExibeComunicado && !contexto.TarefaEmCurso)
        ExibeComunicado();
}

void TfPrincipal::instalaJanela() {
    PaginaDeclarantes* p = declarantes;
    contexto.JanelaDeclarantes.paginaCadastroAtiva = [this, p] {
        return PageControl1->currentIndex() == 0 && p->paginaAtual() == 1;
    };
    contexto.JanelaDeclarantes.paginaListaAtiva = [p] { return p->paginaAtual() == 0; };
    contexto.JanelaDeclarantes.mostraPaginaCadastro = [this, p] {
        const QSignalBlocker b(PageControl1);
        PageControl1->setCurrentIndex(0);
        m_paginaAnterior = 0;
        p->mostraPagina(1);
    };
    contexto.JanelaDeclarantes.mostraListaDeclarantes = [this] { moveParaLista(); };
    contexto.JanelaDeclarantes.habilitaJanela = [this](bool on) { centralWidget()->setEnabled(on); };
    contexto.JanelaDeclarantes.listaAlterada = [p] { p->atualizaLista(); };
    contexto.JanelaDeclarantes.selecaoAlterada = [this] { mostraSelecao(); };
    contexto.JanelaDeclarantes.carregaParametrosGerais = [this, p] {
        const TOpcoesDeclarante o = LeOpcoesDeclarante(contexto, contexto.ParametrosCadastro.CNPJ);
        p->defineOpcoes(o.modoOperacao, o.opcaoFormato, o.separadorDecimais);
    };
    // Selecting a declarant derives the work's file names again from the source file last chosen.
    contexto.JanelaDeclarantes.arquivoFonteSelecionado = [this] { return contexto.ArquivoDeOrigemDosDadosSelecionado; };
    contexto.JanelaDeclarantes.ocultaAbrirFonte = [p] { p->sbVisualizarFonte->setVisible(false); };
}

void TfPrincipal::moveParaLista() {
    const QSignalBlocker b(PageControl1);
    PageControl1->setCurrentIndex(0);
    m_paginaAnterior = 0;
    declarantes->mostraPagina(0);
}

void TfPrincipal::mostraSelecao() {
    stDeclaranteSelecionado->setText(contexto.CaptionDeclaranteSelecionado);
    PanelPerfilDeclarante->setText(contexto.CaptionPerfilDeclarante);
}

void TfPrincipal::pintaInternet(bool ok) {
    stInternet->setText(ok ? QStringLiteral("Disponível") : QStringLiteral("Não disponível"));
    stInternet->setStyleSheet(ok ? QStringLiteral("color: green") : QStringLiteral("color: red"));
    QPalette paleta = Shape1->palette();
    paleta.setColor(QPalette::Window, ok ? QColor(0, 128, 0) : QColor(255, 0, 0));
    Shape1->setPalette(paleta);
}

void TfPrincipal::FormCreate() {
    const QString titulo = TituloAplicativo();
    contexto.TituloAplicacao = titulo;
    setWindowTitle(CaptionPrincipal(titulo, contexto.DirCorrente, QDateTime::currentDateTime()));
    CriaDiretorios(contexto);
    // What a run killed in the middle of a write left behind is settled before anything reads those folders.
    RemoveGravacoesInterrompidas(contexto);
    RecuperaGravacoesDeMidias(contexto);
    InstalaEventosDeclarantes(contexto, contexto.dm->cdsDeclarantes);
    RecuperaBackupDeclarante(contexto);
    PageControl1->setCurrentIndex(0);
    declarantes->mostraPagina(0);
    // The start-up positions; a change of the format option writes into the (still empty) declarant section.
    const int modo = contexto.CONFIG->readInteger(Parametros_, QStringLiteral("IndexModoOperacao"), 0);
    const int formato = contexto.CONFIG->readInteger(Parametros_, QStringLiteral("IndexFormato"), 0);
    if (auto* b = declarantes->rgModoOperacao->button(modo))
        b->setChecked(true);
    if (auto* b = declarantes->rgTipoArquivo->button(formato))
        b->setChecked(true);
    contexto.ModoOperacional = declarantes->rgModoOperacao->checkedId();
    contexto.Declarante.ID = 0;
    contexto.Declarante.Quantidade = contexto.dm->cdsDeclarantes.recordCount();
    AtualizaModoOperacional();
    declarantes->atualizaLista();
}

bool TfPrincipal::event(QEvent* e) {
    if (e->type() == QEvent::WindowDeactivate) {
        // A window of this program taking over (a message box, a viewer) brings us back without the user.
        m_desativadaParaPropria = QApplication::activeWindow() != nullptr || QApplication::activeModalWidget();
    } else if (e->type() == QEvent::WindowActivate) {
        if (!m_desativadaParaPropria && !m_ativando && !m_encerrando)
            QTimer::singleShot(0, this, &TfPrincipal::FormActivate);
        m_desativadaParaPropria = false;
    }
    return QMainWindow::event(e);
}

void TfPrincipal::FormActivate() {
    // Coming back to the window while a task runs (its turns of the event loop deliver the activation) must not
    // download the catalog or rebuild the declarant list under it; the next activation runs the steps.
    if (m_ativando || m_encerrando || contexto.TarefaEmCurso)
        return;
    m_ativando = true;
    declarantes->memoFaseInicialUso->setVisible(false);
    // The window answers while the site is asked; leaving meanwhile ends the test and the steps.
    const bool online = ConexaoInterNetOk(contexto, EntradaNoTeste::Livre);
    if (contexto.Saida.feito()) {
        m_ativando = false;
        cumpreSaida();
        return;
    }
    pintaInternet(online);
    if (!online) {
        contexto.usuario().message(MensagemSemConexao());
        m_ativando = false;
        return;
    }
    if (PaginaPreparacao* preparacao = paginaPreparacaoDe(*this))
        preparacao->PageControlManutencaoDados->setTabVisible(1, false);
    contexto.CamposEstruturais = TVisualizaConsulta::CamposEstruturaisParametros(contexto.CONFIG);
    QString erro;
    bool encerrar = false;
    const bool estacaoDaReceita = EstacaoDaReceita(contexto);
    btMensagensConexaoHttp->setVisible(estacaoDaReceita);
    if (PaginaMidias* midias = paginaMidiasDe(*this))
        midias->btDescomprimir->setVisible(estacaoDaReceita);
    contexto.slEmpresasJaCadastradas.clear();
    declarantes->ListBoxDeclarantes->setEnabled(false);
    const bool aindaOnline = ConexaoInterNetOk(contexto, EntradaNoTeste::Livre);
    if (contexto.Saida.feito()) {
        declarantes->ListBoxDeclarantes->setEnabled(true);
        m_ativando = false;
        cumpreSaida();
        return;
    }
    if (aindaOnline) {
        if (AtualizaVersaoAplicativo)
            AtualizaVersaoAplicativo();
        if (m_encerrando || contexto.Saida.feito()) {
            // Leaving, asked for during the check's downloads: the steps end here and the window closes.
            m_ativando = false;
            cumpreSaida();
            return;
        }
        CarregaLeiautes(contexto, true, QStringLiteral("--"), &erro);
        if (contexto.Saida.feito()) {
            m_ativando = false;
            cumpreSaida();
            return;
        }
        declarantes->preencheSegmentos();
    } else {
        pintaInternet(false);
        contexto.usuario().message(MensagemSemConexaoNaCarga());
    }
    contexto.ConsiderarProcedimentoDados = false;
    // Coming back from another application must not throw away a declarant row being typed: the rebuild would
    // cancel it, so the list waits for the row to be posted or cancelled by the user.
    const DataSet::State estadoCadastro = contexto.dm->cdsDeclarantes.state();
    if (estadoCadastro != DataSet::State::Edit && estadoCadastro != DataSet::State::Insert)
        GeraListaDeclarantes(contexto);
    if (contexto.Declarante.Quantidade == 0 && contexto.dm->cdsDeclarantes.recordCount() == 0) {
        declarantes->stSelecaoDeclarante->setText(
            QStringLiteral("Cadastre os dados do declarante a partir da guia <Cadastro>"));
        if (!PastaInstalacaoAceita(contexto.DirCorrente)) {
            contexto.usuario().message(MensagemPastaInstalacao(contexto.DirCorrente));
            encerrar = true;
        } else {
            declarantes->mostraPagina(1);
            declarantes->memoFaseInicialUso->setVisible(true);
        }
    } else if (!contexto.ListBoxDeclarantes.Items.isEmpty()) {
        declarantes->stSelecaoDeclarante->setText(
            QStringLiteral("Selecione um \"Item de Declarante\", um \"parâmetro operacional\" uma \"Opção de formato\" "
                           "e clique na seta em destaque para importar os dados do arquivo-fonte"));
    } else {
        declarantes->stSelecaoDeclarante->setText(
            QStringLiteral("Cadastre os dados básicos do Declarante a partir da guia <Cadastro>"));
    }

    declarantes->gbModo->setEnabled(ModoOperacaoHabilitado(contexto.Parametros.Hoje.date(), DominioReceita(contexto)));
    contexto.ConsiderarProcedimentoDados = false;
    declarantes->ListBoxDeclarantes->setEnabled(true);
    if (PaginaPreparacao* preparacao = paginaPreparacaoDe(*this))
        preparacao->mostraFerramentasEquipe(EstacaoDaReceita(contexto));
    pMsgPanel(contexto, QStringLiteral("Concluído"));
    if (QWidget* f = QApplication::focusWidget())
        f->clearFocus();
    PageControl1->setVisible(true);
    if (!erro.isEmpty())
        contexto.usuario().message(erro, UserPort::Icon::Error);
    const QDate hoje = DataHoraInternet(contexto).date();
    if (!encerrar && ComunicadoDevido(contexto, hoje) && ExibeComunicado)
        ExibeComunicado();
    m_ativando = false;
    if (encerrar)
        EncerraAplicativo();
    else
        cumpreSaida();
}

void TfPrincipal::EncerraAplicativo() {
    m_encerrando = true;
    QString erro;
    if (!GravaDadosDeclarante(contexto, &erro) && !erro.isEmpty())
        contexto.usuario().message(erro, UserPort::Icon::Error);
    if (!contexto.dm->salvaTransmissoes(&erro))
        contexto.usuario().message(erro, UserPort::Icon::Error);
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void TfPrincipal::PageControl1Change(int indice) {
    // A page change under a task would post the register, drop the media list's filter or decompress the media
    // files inside the task: the page shown stays.
    if (contexto.TarefaEmCurso) {
        const QSignalBlocker b(PageControl1);
        PageControl1->setCurrentIndex(m_paginaAnterior);
        return;
    }
    // Leaving the declarant pages through the outer tabs posts a register row being typed, as leaving the register
    // page does.
    if (indice != 0)
        declarantes->deixaPaginas();
    // Away from the media page its file's name gives the line back to the selected declarant.
    if (indice != 2 && m_paginaAnterior == 2) {
        if (contexto.ListBoxDeclarantes.ItemIndex >= 0 &&
            contexto.ListBoxDeclarantes.ItemIndex < contexto.ListBoxDeclarantes.Items.size())
            LocalizaRegistroDeclarante(contexto, contexto.ListBoxDeclarantes);
        else
            DefineCaptionDeclaranteSelecionado(contexto, false);
    }
    m_paginaAnterior = indice;
    pMsgPanel(contexto, QStringLiteral("Aguarde..."));
    PanelPerfilDeclarante->setVisible(indice != 2);
    const int escolhida = contexto.ListBoxDeclarantes.ItemIndex;
    if (indice == 1 && (!contexto.dm->cdsDados.isActive() || contexto.dm->cdsDados.isEmpty())) {
        contexto.usuario().message(
            QStringLiteral("Sem dados para este Declarante ou arquivo-fonte ainda não importado!\n\nAcesse a aba "
                           "<Declarantes-Lista> e selecione a linha desejada e importe os dados do arquivo-fonte.\n\n"
                           "Consulte o manual para mais orientações."));
        moveParaLista();
    } else if (indice <= 1 && escolhida >= 0 && escolhida < contexto.ListBoxDeclarantes.Items.size() &&
               contexto.CONFIG->readString(Parametros_, QStringLiteral("ImportacaoAtual")) !=
                   GeraMD5Texto(contexto.ListBoxDeclarantes.Items.at(escolhida).trimmed())) {
        moveParaLista();
        contexto.usuario().message(
            QStringLiteral("Novo item selecionado na aba <Declarantes-Lista> requer atualização da importação do "
                           "arquivo-fonte pertinente a esse item!\n\nClique OK e selecione a opção de <Prosseguir> "
                           "para nova importação ou retorne ao item pertinente à última importação realizada.\n\n"
                           "Consulte o manual para mais orientações."));
    } else if (indice == 0 && declarantes->paginaAtual() == 0) {
        declarantes->listaMostrada();
    }
    pMsgPanel(contexto, PageControl1->currentIndex() == 2
                            ? QStringLiteral("Lista de arquivos XML transmitidos (azul), transmissíveis (cinza)")
                            : QString());
    Q_EMIT paginaPrincipalAlterada(PageControl1->currentIndex());
}

void TfPrincipal::keyPressEvent(QKeyEvent* e) {
    // Keys the focused control leaves alone: Enter moves to the next control, Esc switches the price filter off.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Only a data grid keeps Enter; a list box moves on like an edit.
        if (!qobject_cast<QTableView*>(QApplication::focusWidget())) {
            focusNextChild();
            e->accept();
            return;
        }
    } else if (e->key() == Qt::Key_Escape) {
        // From any control of the window: the price filter goes off and the product search box is emptied.
        if (PaginaPreparacao* preparacao = paginaPreparacaoDe(*this))
            preparacao->teclaEsc();
        else if (contexto.dm->cdsDados.isActive())
            contexto.dm->cdsDados.setFiltered(false);
    }
    QMainWindow::keyPressEvent(e);
}

void TfPrincipal::closeEvent(QCloseEvent* e) {
    if (m_encerrando) {
        e->accept();
        return;
    }
    // Asked for while the start-up steps or a task run: carried out when they end.
    if (m_ativando || contexto.TarefaEmCurso) {
        e->ignore();
        contexto.Saida.pede();
        return;
    }
    m_tag = -1;
    if (!contexto.CONFIG->writeString(Parametros_, QStringLiteral("Selecionada"), contexto.Declarante.CNPJ))
        contexto.usuario().message(erroConfig(QStringLiteral("11")));
    QString erroCadastro;
    const bool cadastroOk = GravaDadosDeclarante(contexto, &erroCadastro);
    if (contexto.dm->cdsDados.isActive()) {
        // The price table's filter goes off and its text is emptied too.
        contexto.dm->cdsDados.setFiltered(false);
        contexto.dm->cdsDados.setFilter({});
    }
    if (!contexto.CONFIG->writeInteger(Parametros_, QStringLiteral("Segmento"),
                                       declarantes->DbComboSegmentos->currentIndex()))
        contexto.usuario().message(erroConfig(QStringLiteral("11.a")));
    if (!cadastroOk) {
        // An empty text: a row being typed was refused by its checks, which told the user already.
        if (!erroCadastro.isEmpty())
            contexto.usuario().message(erroCadastro, UserPort::Icon::Error);
        e->ignore();
        return;
    }
    // Rows of the register that cannot be saved hold the window once, with the file to fix: their receipts stay in
    // their working files, so a second close leaves.
    QString aviso;
    if (!contexto.dm->salvaTransmissoesAoSair(&aviso)) {
        contexto.usuario().message(aviso, UserPort::Icon::Error);
        e->ignore();
        return;
    }
    contexto.ConsiderarProcedimentoDados = false;
    e->accept();
}

void TfPrincipal::mostraPaginaPrincipal(int pagina, bool comLista) {
    const QSignalBlocker bloqueio(PageControl1);
    PageControl1->setCurrentIndex(pagina);
    m_paginaAnterior = pagina;
    if (pagina == 0 && comLista)
        declarantes->mostraPagina(0);
}

void TfPrincipal::mostraRelatorio(const QString& arquivo) {
    if (!m_visualizaTexto)
        m_visualizaTexto = new TfVisualizaTexto(contexto, this);
    m_visualizaTexto->MostraRelatorio(arquivo, true);
}

TfArquivosFontes* TfPrincipal::arquivosFontes() {
    if (!m_arquivosFontes)
        m_arquivosFontes = new TfArquivosFontes(contexto, this);
    return m_arquivosFontes;
}

void TfPrincipal::ExemploArquivoFonte() {
    const TaskGuard tarefa(contexto);
    if (!tarefa)
        return;
    const TResultadoExemplo r = ::ExemploArquivoFonte(contexto, declarantes->rgTipoArquivo->checkedId());
    if (r.sucesso && r.abrir)
        PopupGrade::abreArquivo(contexto, r.arquivo);
}

void TfPrincipal::GerarLeiauteTabelasDados() {
    if (contexto.TarefaEmCurso)
        return;
    VisualizaLeiauteTabelas(this, ::GerarLeiauteTabelasDados(contexto, declarantes->rgTipoArquivo->checkedId()));
}
