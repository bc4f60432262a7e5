#pragma once

#include "Context.h"
#include "PaginaDeclarantes.h"
#include "uRede.h"
#include "uVersaoAplicativo.h"

#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <functional>

class QVBoxLayout;
class TfArquivosFontes;
class TfVisualizaTexto;

// The main window: declarant pages, preparation and media pages (filled by their own units), status line and
// progress bar. Creation loads the register; each activation by the user runs the start-up steps again.
class TfPrincipal : public QMainWindow {
    Q_OBJECT
public:
    // The window runs its commands on `ctx`, the program's shared records, opened by the data module beforehand.
    explicit TfPrincipal(Context& ctx, QWidget* parent = nullptr);
    // The context outlives the window: the hooks the window gave the register logic go with it.
    ~TfPrincipal() override;

    // The program's shared records, handed to the commands the window runs.
    Context& contexto;

    // Outer pages, in this order: 0 "   Declarantes   ", 1 "    Preparação    ", 2 "      Mídias geradas/transmitidas
    // ".
    QTabWidget* PageControl1 = nullptr;
    PaginaDeclarantes* declarantes = nullptr;
    QWidget* tsPreparacao = nullptr;
    QWidget* tsMidiasGeradasTransmitidas = nullptr;
    QWidget* paginaPreparacao() const { return tsPreparacao; }
    QWidget* paginaMidias() const { return tsMidiasGeradasTransmitidas; }
    QPushButton* btImportar() const { return declarantes->btImportar; }

    // "Manual e outros": a press opens PopupAjudasSecundarias below the button, its left edge at the button's middle.
    QToolButton* tbAjuda = nullptr;
    QLabel* stDeclaranteSelecionado = nullptr;
    QLabel* stMsgCargaPesada = nullptr; // the message line (WidgetsUserPort::setMessageLabel), hidden while empty
    QLabel* PanelPerfilDeclarante = nullptr;
    QLabel* stInternet = nullptr; // "Disponível" / "Não disponível"
    QFrame* Shape1 = nullptr;     // the lamp beside it, green or red
    // Opens a reference of HTTP answers; shown only on the revenue office's configured workstations.
    QPushButton* btMensagensConexaoHttp = nullptr;
    QToolButton* sbMensagemRotativa = nullptr; // "Rever mensagem de abertura": shown while a notice is loaded
    // The staff's compression tools by hand; attached to no control.
    QMenu* popupGerencial = nullptr;
    QLabel* stMensagens = nullptr;           // the status line (WidgetsUserPort::setStatusLabel)
    QMenu* PopupAjudasSecundarias = nullptr; // "Manual e outros": the manual and the segment's legal basis
    QProgressBar* ProgressBar1 = nullptr;    // hidden until a task shows progress

    // Call points of the activation filled by later units: the version check runs before the catalog download;
    // the daily announcement runs at most once a calendar day at the end of an online activation.
    std::function<void()> AtualizaVersaoAplicativo;
    std::function<void()> ExibeComunicado;
    // How the version check runs from this window (the running executable's name and version, the wait after the
    // installer started, how the installer starts).
    TOpcoesVersao opcoesVersao;
    // The notice of the announcement window, as the last version check left it.
    QString textoComunicado;

    // Every 30 s: the internet status box follows the connection. The timer only asks the check; its answer paints
    // the box when it comes, so a site that stops answering never holds the window.
    QTimer TimerStatusInternet;
    void TimerStatusInternetTimer();
    ConnectionCheck verificacaoConexao;
    // Every 60 s and at creation: Parametros.Hoje follows the clock.
    QTimer TimerAtualizaModoOperacional;
    void AtualizaModoOperacional();
    // "Descomprimir" of the media page: a chosen compressed file is decompressed beside itself.
    void btDescomprimirClick();
    // The button of the server messages: the reference page of HTTP answers, when the site answers.
    void btMensagensConexaoHttpClick();
    // The button beside the declarant strip shows the notice again.
    void sbMensagemRotativaClick();
    // A press on "Manual e outros": the legal-basis item names the selected segment, and the menu opens.
    void tbAjudaMouseDown();

    // Moves the outer page control to `pagina` for the program (the steps of the user's own page change do not run);
    // with `comLista`, page 0 also brings the declarant list to the front.
    void mostraPaginaPrincipal(int pagina, bool comLista = false);
    // Shows a report file in the text viewer, maximised and modal.
    void mostraRelatorio(const QString& arquivo);
    // The source-file chooser, made the first time it is needed.
    TfArquivosFontes* arquivosFontes();

    // The activation steps; run by every activation the user causes, never by one of the program's own dialogs.
    void FormActivate();
    // Before an end the program decides (version check, install folder): the register and the register of
    // transmissions are written first; then the application quits without the close steps.
    void EncerraAplicativo();

    // The popup of the format option: an example source file of the chosen format, written and opened; the printed
    // layout description of the selected segment, previewed.
    void ExemploArquivoFonte();
    void GerarLeiauteTabelasDados();

Q_SIGNALS:
    // The user moved the outer page control (after its own steps ran): the media list rebuilds on index 2.
    void paginaPrincipalAlterada(int indice);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The construction's steps, in this order.
    QWidget* montaBarraDeFerramentas(const QFont& fonte);
    QAction* montaMenus();
    void montaCentro();
    void montaFaixaDoDeclarante(QVBoxLayout* v);
    void montaPaginas(QVBoxLayout* v);
    void montaRodape(QVBoxLayout* v);
    void montaFerramentasGerenciais();
    void iniciaTemporizadores();
    void reconhecePedidosDeSaida(QWidget* botaoFinalizar, QAction* sair);

    void FormCreate();
    void PageControl1Change(int indice);
    void instalaJanela();
    void mostraSelecao();
    void pintaInternet(bool ok);
    void conexaoVerificada(bool online);
    void moveParaLista();
    void verificaVersao();
    // A request to leave the program made while a command held the window: the window closes once none holds it.
    void cumpreSaida();

    bool m_ativando = false;
    bool m_desativadaParaPropria = false; // the last deactivation went to one of this program's windows
    bool m_encerrando = false;
    bool m_mensagensAguardamConexao = false; // the server-messages button waits for the connection check's answer
    int m_tag = 0;
    int m_paginaAnterior = 0;                     // the outer page shown before the user's change
    TfArquivosFontes* m_arquivosFontes = nullptr; // children of the window, made when first needed
    TfVisualizaTexto* m_visualizaTexto = nullptr;
};
