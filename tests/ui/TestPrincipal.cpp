#include "DataSet.h"

#include "Context.h"
#include "DataSetModel.h"
#include "FilePermissionsBind.h"
#include "InstalaPaginas.h"
#include "LoopbackSite.h"
#include "MidiaDeTeste.h"
#include "PaginaMidias.h"
#include "PaginaPreparacao.h"
#include "ScriptedUserPort.h"
#include "SilentSite.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uFuncoes.h"
#include "uInicializacao.h"
#include "uLeiautes.h"
#include "uPrincipal.h"
#include "uProcesso.h"
#include "uSistema.h"
#include "uVisualizaConsulta.h"

#include <QApplication>
#include <QDesktopServices>
#include <QListWidget>
#include <QToolButton>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

// Stands for the desktop's browser: takes the addresses the program asks to open.
class Navegador : public QObject {
    Q_OBJECT
public:
    QStringList abertos;
public Q_SLOTS:
    void abre(const QUrl& url) { abertos.append(url.toString()); }
};

class TestPrincipal : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void layoutAndTitles();
    void registerSelectAndRestart();
    void offlineSaysSoAndHidesPages();
    void catalogNotDownloadedIsShown();
    void selectionDerivesNamesFromTheChosenSource();
    void closeEmptiesThePriceFilter();
    void enterInTheListMovesOn();
    void activationKeepsTheRowBeingTyped_data();
    void activationKeepsTheRowBeingTyped();
    void installFolderWithBlankEndsTheProgram();
    void secondInstanceRefused();
    void startupDecisions_data();
    void startupDecisions();
    void leavingThroughTheOuterTabsPostsTheRow();
    void connectionBoxKeepsItsSize();
    void mediaPageLeavesTheDeclarantCaption();
    void internetLampIsFilled();
    void helpMenuOpensBelowTheMiddleOfItsButton();
    void legalBasisNamesTheSegmentItOpens();
    void announcementOncePerDay();
    void timersFollowTheConnectionAndTheClock();
    void silentSiteHoldsNoConnectionCheck_data();
    void silentSiteHoldsNoConnectionCheck();
    void declinedUpdateEndsTheProgram();
    void staffToolsOnlyOnConfiguredWorkstations();
    void activationSetsTheViewersTitleStyle();
    void exampleTablesButtonOnlyOnStaffWorkstations_data();
    void exampleTablesButtonOnlyOnStaffWorkstations();
    void closeWritesItsKeysAndLeavesAnUnchangedRegister();
    void unreadableRegisterDoesNotHoldTheClose();
    void escFromTheDeclarantPageEmptiesTheSearch();
    void formatPopupOffersLayoutAndExample_data();
    void formatPopupOffersLayoutAndExample();

private:
    void abre(); // data module and main window on m_dir, as a start of the program does
    // The same with the register of transmissions' file unreadable to the program (left by another user); false when
    // file permissions do not bind here.
    bool abreSemLerRegistro();
    void cadastraPrimeiro(); // the user types and posts one declarant on the register page
    // The same for a declarant of the segment whose description starts with `segmento`.
    void cadastra(const QString& cnpj, const QString& nome, const QString& segmento);
    QToolButton* botaoAjuda() const; // the tool bar's "Manual e outros"
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedUserPort> m_user;
    std::unique_ptr<LoopbackSite> m_site;
    std::unique_ptr<Context> m_ctx; // the records of the program run abre() starts
    std::unique_ptr<Tdm> m_dm;
    std::unique_ptr<TfPrincipal> m_w;
    Context& ctx() const { return *m_ctx; }
};

void TestPrincipal::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_user = std::make_unique<ScriptedUserPort>();
    m_site = std::make_unique<LoopbackSite>(QStringLiteral(KVT_SOURCE_DIR "/standins/site"));
    QVERIFY(m_site->isListening());
}

void TestPrincipal::cleanup() {
    qunsetenv("USERDOMAIN");
    m_w.reset();
    m_dm.reset();
    m_ctx.reset();
    m_site.reset();
    m_user.reset();
    m_dir.reset();
}

void TestPrincipal::abre() {
    m_w.reset();
    m_dm.reset();
    m_ctx = std::make_unique<Context>();
    m_ctx->defineUsuario(m_user.get());
    m_dm = std::make_unique<Tdm>(*m_ctx, m_dir->path());
    ctx().CONFIG->writeString("SITES", "SitePrincipal", m_site->baseUrl());
    m_w = std::make_unique<TfPrincipal>(*m_ctx);
}

bool TestPrincipal::abreSemLerRegistro() {
    const QString bin = m_dir->filePath("Transmissoes.bin");
    const QFile::Permissions antes = QFile::permissions(bin);
    QFile::setPermissions(bin, QFile::Permissions());
    FilePermissionsBind bind;
    QFile sonda(bin);
    const bool vale = !sonda.open(QIODevice::ReadOnly);
    if (vale)
        abre();
    QFile::setPermissions(bin, antes);
    return vale;
}

void TestPrincipal::formatPopupOffersLayoutAndExample_data() {
    QTest::addColumn<QByteArray>("dominio");
    QTest::addColumn<bool>("comLeiaute");
    QTest::newRow("rede da receita") << QByteArray("KRVQZ") << true;
    QTest::newRow("outra rede") << QByteArray("EMPRESA") << false;
}

// The format option and the import button carry one popup: the layout description (on the revenue office's network
// only) and the example of the chosen format.
void TestPrincipal::formatPopupOffersLayoutAndExample() {
    QFETCH(QByteArray, dominio);
    QFETCH(bool, comLeiaute);
    const QByteArray antes = qgetenv("USERDOMAIN");
    qputenv("USERDOMAIN", dominio);
    abre();
    QMenu* popup = m_w->declarantes->PopupExemplosLeiautes;
    QVERIFY(popup);
    QCOMPARE(popup->actions().size(), 2);
    QCOMPARE(popup->actions().at(0)->text(), QString("1 - Estrutura da base receptora"));
    QCOMPARE(popup->actions().at(1)->text(), QString("2 - Exemplo de arquivo-fonte para o formato selecionado"));
    QCOMPARE(m_w->btImportar()->contextMenuPolicy(), Qt::CustomContextMenu);
    QCOMPARE(m_w->declarantes->rgTipoArquivo->button(0)->parentWidget()->contextMenuPolicy(), Qt::CustomContextMenu);
    Q_EMIT popup->aboutToShow();
    QCOMPARE(popup->actions().at(0)->isVisible(), comLeiaute);
    QVERIFY(popup->actions().at(1)->isVisible());
    qputenv("USERDOMAIN", antes);
}

void TestPrincipal::layoutAndTitles() {
    abre();
    QCOMPARE(m_w->PageControl1->count(), 3);
    QCOMPARE(m_w->PageControl1->tabText(0), QString("   Declarantes   "));
    QCOMPARE(m_w->PageControl1->tabText(1), QString("    Preparação    "));
    QCOMPARE(m_w->PageControl1->tabText(2), QString("      Mídias geradas/transmitidas         "));
    QCOMPARE(m_w->PageControl1->widget(1), m_w->paginaPreparacao());
    QCOMPARE(m_w->PageControl1->widget(2), m_w->paginaMidias());
    QCOMPARE(m_w->declarantes->PageControl2->tabText(0), QString("   Declarantes-Lista   "));
    QCOMPARE(m_w->declarantes->PageControl2->tabText(1), QString("    Declarantes-Cadastro    "));
    QVERIFY(!m_w->PageControl1->isVisible());
    QVERIFY(ctx().TituloAplicacao.endsWith(" - ß - KVT - Tabela de Orvelim"));
    // A display name set on Qt is appended by the platform to every caption (" — " + name): none is set.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    const QRegularExpression caption("^\\d\\d\\.\\d\\d\\.\\d\\d\\.\\d\\d - ß - KVT - Tabela de Orvelim \\(" +
                                     QRegularExpression::escape(m_w->contexto.DirCorrente) +
                                     "  Ativado em: \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\\)$");
    QVERIFY2(caption.match(m_w->windowTitle()).hasMatch(), qPrintable(m_w->windowTitle()));
    for (const char* pasta : {"Exemplos", "Arquivos_Importacao", "Arquivos_Salvos", "Arquivos_XLS", "Arquivos_XML",
                              "Arquivos_ZIB", "Arquivos_BIN", "Midias_Transmitidas", "Inconsistencias"})
        QVERIFY2(QDir(m_dir->filePath(pasta)).exists(), pasta);
}

void TestPrincipal::registerSelectAndRestart() {
    abre();
    QVERIFY(paginaPreparacaoDe(*m_w)->PageControlManutencaoDados->isTabVisible(1));
    m_w->show();
    m_w->FormActivate();
    QVERIFY(m_w->PageControl1->isVisible());
    // The record check page is offered only until an activation finds the site.
    QVERIFY(!paginaPreparacaoDe(*m_w)->PageControlManutencaoDados->isTabVisible(1));
    QVERIFY(!m_w->contexto.ListaSegmentos.isEmpty());
    PaginaDeclarantes* p = m_w->declarantes;
    // Empty register: the register form and the first-use text.
    QCOMPARE(p->PageControl2->currentIndex(), 1);
    QVERIFY(p->memoFaseInicialUso->isVisible());
    QCOMPARE(p->DbComboSegmentos->count(), m_w->contexto.ListaSegmentos.size());

    QTest::mouseClick(p->btInserir, Qt::LeftButton);
    p->CNPJ->setFocus();
    QTest::keyClicks(p->CNPJ, "11222333000181");
    QCOMPARE(p->CNPJ->styleSheet().contains("#ffff7d", Qt::CaseInsensitive), p->CNPJ->hasFocus());
    p->XNOME->setFocus();
    QTest::keyClicks(p->XNOME, "comercio");
    // Typed text the test keyboard cannot produce arrives as the edit reports it.
    p->XNOME->setText(p->XNOME->text() + " ação");
    Q_EMIT p->XNOME->textEdited(p->XNOME->text());
    QCOMPARE(p->XNOME->text(), QString("COMERCIO AÇÃO"));
    p->DbComboSegmentos->setCurrentIndex(1);
    Q_EMIT p->DbComboSegmentos->activated(1);
    QTest::mouseClick(p->btGravar, Qt::LeftButton);
    QVERIFY2(m_user->messages.isEmpty(), qPrintable(m_user->messages.join("\n---\n")));
    QCOMPARE(m_dm->cdsDeclarantes.recordCount(), 1);

    p->PageControl2->setCurrentIndex(0); // the user goes back to the list
    QCOMPARE(p->ListBoxDeclarantes->count(), 1);
    QVERIFY(p->ListBoxDeclarantes->item(0)->text().startsWith("11222333000181  1 "));
    QCOMPARE(p->ListBoxDeclarantes->currentRow(), 0);
    QVERIFY(m_w->stDeclaranteSelecionado->isVisible());
    QVERIFY(m_w->stDeclaranteSelecionado->text().contains("COMERCIO AÇÃO"));
    QCOMPARE(m_w->contexto.ParametrosCadastro.CNPJ, QString("11222333000181"));
    m_w->grab().save(QDir::temp().filePath("kvt_principal.png"));

    QVERIFY(m_w->close());
    QVERIFY(QFile::exists(m_dir->filePath("Declarantes.txt")));
    QVERIFY(QFile::exists(m_dir->filePath("Transmissoes.bin")));

    abre(); // the next start
    m_w->show();
    m_w->FormActivate();
    QCOMPARE(m_w->declarantes->ListBoxDeclarantes->count(), 1);
    QCOMPARE(m_w->declarantes->PageControl2->currentIndex(), 0);
    QCOMPARE(m_w->contexto.ParametrosCadastro.XNOME, QString("COMERCIO AÇÃO"));
}

void TestPrincipal::cadastraPrimeiro() {
    PaginaDeclarantes* p = m_w->declarantes;
    QTest::mouseClick(p->btInserir, Qt::LeftButton);
    QTest::keyClicks(p->CNPJ, "11222333000181");
    QTest::keyClicks(p->XNOME, "comercio");
    p->DbComboSegmentos->setCurrentIndex(1);
    Q_EMIT p->DbComboSegmentos->activated(1);
    QTest::mouseClick(p->btGravar, Qt::LeftButton);
    QVERIFY2(m_user->messages.isEmpty(), qPrintable(m_user->messages.join("\n---\n")));
    QCOMPARE(m_dm->cdsDeclarantes.recordCount(), 1);
}

// A row being typed on the register page is posted when the user leaves through the outer tabs, as when leaving
// through the inner ones.
void TestPrincipal::leavingThroughTheOuterTabsPostsTheRow() {
    abre();
    m_w->show();
    m_w->FormActivate();
    PaginaDeclarantes* p = m_w->declarantes;
    QCOMPARE(p->paginaAtual(), 1);
    QTest::mouseClick(p->btInserir, Qt::LeftButton);
    QTest::keyClicks(p->CNPJ, "11222333000181");
    QTest::keyClicks(p->XNOME, "comercio");
    p->DbComboSegmentos->setCurrentIndex(1);
    Q_EMIT p->DbComboSegmentos->activated(1);
    QCOMPARE(m_dm->cdsDeclarantes.state(), DataSet::State::Insert);
    m_user->clear();
    m_w->PageControl1->setCurrentIndex(2); // the user opens the media page
    QCOMPARE(m_dm->cdsDeclarantes.state(), DataSet::State::Browse);
    QCOMPARE(m_dm->cdsDeclarantes.recordCount(), 1);
    QCOMPARE(m_dm->cdsDeclarantes.text("XNOME"), QString("COMERCIO"));
    QVERIFY(!ctx().HabilitarControleDbEdit);
}

// The connection box is as wide offline as online: the window's bar does not move when the connection drops.
void TestPrincipal::connectionBoxKeepsItsSize() {
    abre();
    m_w->show();
    m_w->FormActivate();
    QCOMPARE(m_w->stInternet->text(), QString("Disponível"));
    QWidget* caixa = m_w->stInternet->parentWidget();
    const int online = caixa->sizeHint().width();
    ctx().CONFIG->writeString("SITES", "SitePrincipal", QString("http://127.0.0.1:%1").arg(LoopbackSite::closedPort()));
    m_w->FormActivate();
    QCOMPARE(m_w->stInternet->text(), QString("Não disponível"));
    QCOMPARE(caixa->sizeHint().width(), online);
}

// On the media page the line above the pages names media files, never the declarant of the other pages; back on
// those, it names the selected declarant again instead of the last media file.
void TestPrincipal::mediaPageLeavesTheDeclarantCaption() {
    abre();
    m_w->show();
    m_w->FormActivate();
    cadastraPrimeiro();
    m_w->declarantes->PageControl2->setCurrentIndex(0);
    const QString declarante = m_w->stDeclaranteSelecionado->text();
    QVERIFY(declarante.contains("COMERCIO"));
    QVERIFY(!geraMidiaDeTeste(ctx(), nomeMidia("11222333000181", "20260301"), "11222333000181", "COMERCIO",
                              corpoDeTeste("11222333000181", "COMERCIO", "MODO PRODUCAO", 1))
                 .isEmpty());
    m_w->PageControl1->setCurrentIndex(2);
    QVERIFY(m_w->stDeclaranteSelecionado->text().isEmpty());
    // A click on the media row's name names its file. The pages stay where they were: the second click of a double
    // click lands on the same row, and the first double click opens the file.
    PaginaMidias* midias = paginaMidiasDe(*m_w);
    QVERIFY(midias);
    QCOMPARE(midias->modelo->rowCount(), 1);
    QStringList vistas;
    midias->visualizaMidia = [&vistas](const QString& arquivo, bool) { vistas << arquivo; };
    const QModelIndex nome = midias->modelo->index(0, midias->modelo->fieldColumn("NM_ARQUIVO"));
    midias->GradeMidias->scrollTo(nome);
    const QPoint naTela = midias->GradeMidias->viewport()->mapToGlobal(midias->GradeMidias->visualRect(nome).center());
    QTest::mouseClick(midias->GradeMidias->viewport(), Qt::LeftButton, {},
                      midias->GradeMidias->viewport()->mapFromGlobal(naTela));
    QCOMPARE(m_w->stDeclaranteSelecionado->text(), nome.data().toString());
    QVERIFY(m_w->stDeclaranteSelecionado->text().endsWith(".zib", Qt::CaseInsensitive));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QWidget* sobOPonteiro = m_w->childAt(m_w->mapFromGlobal(naTela));
    QCOMPARE(sobOPonteiro, midias->GradeMidias->viewport());
    QTest::mouseDClick(sobOPonteiro, Qt::LeftButton, {}, sobOPonteiro->mapFromGlobal(naTela));
    midias->visualizaMidia = nullptr;
    QCOMPARE(vistas.size(), 1);
    m_w->PageControl1->setCurrentIndex(0);
    QCOMPARE(m_w->stDeclaranteSelecionado->text(), declarante);
    // "Abrir arquivo-fonte" belongs to the import of the declarant selected before: a new selection hides it.
    QPushButton* abrirFonte = m_w->declarantes->sbVisualizarFonte;
    abrirFonte->setVisible(true);
    QVERIFY(LocalizaRegistroDeclarante(ctx(), ctx().ListBoxDeclarantes));
    QVERIFY(!abrirFonte->isVisibleTo(m_w.get()));
}

void TestPrincipal::cadastra(const QString& cnpj, const QString& nome, const QString& segmento) {
    PaginaDeclarantes* p = m_w->declarantes;
    QTest::mouseClick(p->btInserir, Qt::LeftButton);
    QTest::keyClicks(p->CNPJ, cnpj);
    QTest::keyClicks(p->XNOME, nome);
    const int indice = p->DbComboSegmentos->findText(segmento, Qt::MatchStartsWith);
    QVERIFY(indice >= 0);
    p->DbComboSegmentos->setCurrentIndex(indice);
    Q_EMIT p->DbComboSegmentos->activated(indice);
    QTest::mouseClick(p->btGravar, Qt::LeftButton);
    QVERIFY2(m_user->messages.isEmpty(), qPrintable(m_user->messages.join("\n---\n")));
}

QToolButton* TestPrincipal::botaoAjuda() const {
    for (QToolButton* b : m_w->findChildren<QToolButton*>())
        if (QString(b->text()).remove('&') == QLatin1String("Manual e outros"))
            return b;
    return nullptr;
}

// The lamp beside the connection status is a filled square: green online, red offline.
void TestPrincipal::internetLampIsFilled() {
    abre();
    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    const auto corDaLampada = [this] {
        QFrame* lampada = m_w->findChild<QFrame*>("Shape1");
        return m_w->grab().toImage().pixelColor(lampada->mapTo(m_w.get(), lampada->rect().center()));
    };
    m_w->FormActivate();
    QCOMPARE(m_w->stInternet->text(), QString("Disponível"));
    QCOMPARE(corDaLampada(), QColor(0, 128, 0));
    ctx().CONFIG->writeString("SITES", "SitePrincipal", QString("http://127.0.0.1:%1").arg(LoopbackSite::closedPort()));
    m_w->TimerStatusInternetTimer();
    QTRY_COMPARE(m_w->stInternet->text(), QString("Não disponível"));
    QCOMPARE(corDaLampada(), QColor(255, 0, 0));
}

// A press on "Manual e outros" opens its menu at once, below the button and starting at its middle.
void TestPrincipal::helpMenuOpensBelowTheMiddleOfItsButton() {
    abre();
    m_w->move(0, 0);
    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    m_w->FormActivate();
    QToolButton* botao = botaoAjuda();
    QVERIFY(botao);
    QMenu* menu = m_w->findChild<QMenu*>("PopupAjudasSecundarias");
    QVERIFY(menu);
    QTest::mousePress(botao, Qt::LeftButton, {}, QPoint(4, 4));
    QVERIFY(menu->isVisible());
    QCOMPARE(menu->pos(), botao->mapToGlobal(QPoint(botao->width() / 2, botao->height())));
    menu->hide();
    QTest::mouseRelease(botao, Qt::LeftButton, {}, QPoint(4, 4));
    QVERIFY(!botao->isDown());
}

// The legal-basis item names the segment of the declarant selected now, and opens that segment's text.
void TestPrincipal::legalBasisNamesTheSegmentItOpens() {
    abre();
    ctx().CONFIG->writeString("SITES", "SiteLegislacao", "https://leis.example");
    m_w->move(0, 0);
    m_w->show();
    m_w->FormActivate();
    cadastra("11222333000181", "cimenteira", "04 - ");
    cadastra("11444777000161", "racoes", "23 - ");
    m_w->declarantes->PageControl2->setCurrentIndex(0);
    QListWidget* lista = m_w->declarantes->ListBoxDeclarantes;
    QCOMPARE(lista->count(), 2);
    const auto linhaDe = [lista](const QString& cnpj) {
        for (int i = 0; i < lista->count(); ++i)
            if (lista->item(i)->text().startsWith(cnpj))
                return i;
        return -1;
    };
    QAction* vinculo = m_w->findChild<QAction*>("Convnio1991");
    QVERIFY(vinculo);
    lista->setCurrentRow(linhaDe("11222333000181"));
    QCOMPARE(vinculo->text(), QString("Vínculo legal do segmento: 04 - Cimentos"));
    lista->setCurrentRow(linhaDe("11444777000161"));
    const QString racoes("Vínculo legal do segmento: 23 - Rações para animais domésticos");
    QCOMPARE(vinculo->text(), racoes);
    QToolButton* botao = botaoAjuda();
    QVERIFY(botao);
    QTest::mousePress(botao, Qt::LeftButton);
    QCOMPARE(vinculo->text(), racoes);
    m_w->findChild<QMenu*>("PopupAjudasSecundarias")->hide();
    QTest::mouseRelease(botao, Qt::LeftButton);

    Navegador navegador;
    QDesktopServices::setUrlHandler("https", &navegador, "abre");
    vinculo->trigger();
    QDesktopServices::unsetUrlHandler("https");
    QCOMPARE(navegador.abertos, QStringList{"https://leis.example/legislacao/protocolos/2005/pt020_05"});
    QVERIFY2(m_user->messages.isEmpty(), qPrintable(m_user->messages.join("\n---\n")));
}

void TestPrincipal::offlineSaysSoAndHidesPages() {
    abre();
    m_w->contexto.CONFIG->writeString("SITES", "SitePrincipal",
                                      QString("http://127.0.0.1:%1").arg(LoopbackSite::closedPort()));
    m_w->show();
    m_w->FormActivate();
    QCOMPARE(m_user->messages,
             QStringList{"Sem conexão com a internet no momento!\n\nO arquivo de ajuda não pode ser visualizado!"});
    QVERIFY(!m_w->PageControl1->isVisible());
    QCOMPARE(m_w->stInternet->text(), QString("Não disponível"));
    QVERIFY(paginaPreparacaoDe(*m_w)->PageControlManutencaoDados->isTabVisible(1));
}

void TestPrincipal::catalogNotDownloadedIsShown() {
    abre();
    m_site->setStatus("/empresas/sistemas/orvelim/files/kvt_qz_leiautes.xml", 404);
    m_w->show();
    m_w->FormActivate();
    // The site answers, so the pages show; the empty segment choice comes with the reason.
    QVERIFY(m_w->PageControl1->isVisible());
    QVERIFY(m_w->contexto.ListaSegmentos.isEmpty());
    const QStringList ditas = m_user->messages.filter(MensagemErroCargaLeiautes());
    QCOMPARE(ditas.size(), 1);
    QVERIFY2(ditas.first().startsWith(MensagemErroCargaLeiautes()), qPrintable(ditas.first()));
    QVERIFY2(ditas.first().contains("404"), qPrintable(ditas.first()));
}

void TestPrincipal::activationKeepsTheRowBeingTyped_data() {
    QTest::addColumn<bool>("novo"); // a new row, or a change of a posted one
    QTest::newRow("new row") << true;
    QTest::newRow("edited row") << false;
}

void TestPrincipal::activationKeepsTheRowBeingTyped() {
    QFETCH(bool, novo);
    abre();
    m_w->show();
    m_w->FormActivate();
    PaginaDeclarantes* p = m_w->declarantes;
    DataSet& t = m_dm->cdsDeclarantes;
    if (!novo) {
        QTest::mouseClick(p->btInserir, Qt::LeftButton);
        QTest::keyClicks(p->CNPJ, "11222333000181");
        QTest::keyClicks(p->XNOME, "primeiro");
        p->DbComboSegmentos->setCurrentIndex(1);
        Q_EMIT p->DbComboSegmentos->activated(1);
        QTest::mouseClick(p->btGravar, Qt::LeftButton);
        QCOMPARE(t.recordCount(), 1);
        QTest::mouseClick(p->btEditar, Qt::LeftButton);
        p->XNOME->clear();
        QTest::keyClicks(p->XNOME, "segundo");
    } else {
        QTest::mouseClick(p->btInserir, Qt::LeftButton);
        QTest::keyClicks(p->CNPJ, "11222333000181");
        QTest::keyClicks(p->XNOME, "segundo");
    }
    const DataSet::State estado = t.state();
    QCOMPARE(estado, novo ? DataSet::State::Insert : DataSet::State::Edit);
    m_user->clear();

    // The user switches to another application and back: the activation runs again.
    m_w->FormActivate();
    QCOMPARE(t.state(), estado);
    QCOMPARE(t.text("XNOME"), QString("SEGUNDO"));
    QCOMPARE(p->XNOME->text(), QString("SEGUNDO"));
    QCOMPARE(t.recordCount(), novo ? 0 : 1); // nothing posted unasked either

    // Finishing the row posts what was typed.
    if (novo) {
        p->DbComboSegmentos->setCurrentIndex(1);
        Q_EMIT p->DbComboSegmentos->activated(1);
    }
    QTest::mouseClick(p->btGravar, Qt::LeftButton);
    QVERIFY2(m_user->messages.isEmpty(), qPrintable(m_user->messages.join("\n---\n")));
    QCOMPARE(t.recordCount(), 1);
    QCOMPARE(t.text("XNOME"), QString("SEGUNDO"));
}

void TestPrincipal::selectionDerivesNamesFromTheChosenSource() {
    abre();
    m_w->show();
    m_w->FormActivate();
    PaginaDeclarantes* p = m_w->declarantes;
    cadastraPrimeiro();
    m_w->contexto.ArquivoDeOrigemDosDadosSelecionado = "KVT_H_01_11222333000181_20260301.xml";
    m_w->contexto.Parametros.TabelasFontes_InconsistenciasFonte.clear();
    p->PageControl2->setCurrentIndex(0);
    p->ListBoxDeclarantes->setCurrentRow(-1);
    p->ListBoxDeclarantes->setCurrentRow(0); // the user picks the declarant
    QCOMPARE(m_w->contexto.Parametros.TabelasFontes_InconsistenciasFonte,
             m_w->contexto.DirInconsistencias + "/KVT_H_01_11222333000181_20260301_InconsistenciasFonte.txt");
    m_w->contexto.ArquivoDeOrigemDosDadosSelecionado.clear();
}

void TestPrincipal::closeEmptiesThePriceFilter() {
    abre();
    m_w->show();
    DataSet& t = m_dm->cdsDados;
    t.close();
    t.clearFields();
    FieldDef f;
    f.name = "XPROD";
    f.type = FieldType::String;
    QVERIFY(t.addField(f));
    t.createDataSet();
    t.setFilter({FilterCondition{"XPROD", FilterOp::Like, QString("%PNEU%")}});
    t.setFiltered(true);
    QVERIFY(m_w->close());
    QVERIFY(!t.filtered());
    QVERIFY(t.filter().isEmpty());
}

void TestPrincipal::enterInTheListMovesOn() {
    abre();
    m_w->show();
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    m_w->FormActivate();
    PaginaDeclarantes* p = m_w->declarantes;
    m_w->declarantes->mostraPagina(0);
    p->ListBoxDeclarantes->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), p->ListBoxDeclarantes);
    QTest::keyClick(p->ListBoxDeclarantes, Qt::Key_Return);
    QVERIFY(QApplication::focusWidget() != p->ListBoxDeclarantes);
}

void TestPrincipal::installFolderWithBlankEndsTheProgram() {
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/pasta com branco XXXXXX");
    abre();
    m_w->FormActivate();
    QCOMPARE(m_user->messages.size(), 1);
    QVERIFY(m_user->messages.first().startsWith("A pasta indicada para instalação deste aplicativo (" +
                                                m_w->contexto.DirCorrente));
    QVERIFY(QFile::exists(m_dir->filePath("Transmissoes.bin"))); // written before the program ends
}

void TestPrincipal::secondInstanceRefused() {
    QTemporaryDir programas;
    const QString pasta = programas.filePath("KRV");
    const QString outraPasta = programas.filePath("outra/KRV");
    QVERIFY(QDir().mkpath(pasta) && QDir().mkpath(outraPasta));
    auto primeira = TravaInstanciaUnica(pasta);
    QVERIFY(primeira && primeira->isLocked());
    // The lock guards the folder both copies would write, and lives there.
    QVERIFY(QFileInfo::exists(pasta + "/KVT_QZ.lock"));
    QVERIFY(!TravaInstanciaUnica(pasta));
    QVERIFY(!TravaInstanciaUnica(pasta + "/")); // the same folder however it is written
    // A copy of another program folder writes other files: it runs.
    auto outra = TravaInstanciaUnica(outraPasta);
    QVERIFY(outra && outra->isLocked());
    primeira.reset();
    QVERIFY(!QFileInfo::exists(pasta + "/KVT_QZ.lock"));
    QVERIFY(TravaInstanciaUnica(pasta));
    QCOMPARE(MensagemInstanciaDuplicada(),
             QString("Já existe uma instância deste aplicativo (KVT_QZ.exe) em uso no momento!"));
}

void TestPrincipal::startupDecisions_data() {
    QTest::addColumn<QString>("pasta");
    QTest::addColumn<bool>("aceita");
    QTest::newRow("blank before /krv") << "/home/Meus Programas/KRV/" << true;
    QTest::newRow("blank after /krv") << "/opt/Programas/KRV Orvelim/" << false;
    QTest::newRow("no /krv, blank") << "/home/Meus Programas/App/" << false;
    QTest::newRow("no blank") << "/opt/kvt/" << true;
}

void TestPrincipal::startupDecisions() {
    QFETCH(QString, pasta);
    QFETCH(bool, aceita);
    QCOMPARE(PastaInstalacaoAceita(pasta), aceita);
    QVERIFY(!ModoOperacaoHabilitado(QDate(2023, 6, 30), false));
    QVERIFY(ModoOperacaoHabilitado(QDate(2023, 6, 30), true));
    QVERIFY(ModoOperacaoHabilitado(QDate(2023, 7, 1), false));
    Context programa;
    Tdm d(programa, m_dir->path());
    QVERIFY(ComunicadoDevido(programa, QDate(2025, 3, 1)));
    QVERIFY(!ComunicadoDevido(programa, QDate(2025, 3, 1)));
    QVERIFY(ComunicadoDevido(programa, QDate(2025, 3, 2)));
}

// The notice of the shipped site is shown by the first online activation of a day only; the button beside the
// declarant strip shows it again at any time.
void TestPrincipal::announcementOncePerDay() {
    abre();
    ctx().RelogioFixo = QDateTime(QDate(2026, 3, 10), QTime(8, 0));
    m_w->opcoesVersao.nomeExecutavel = "KVT_QZ.exe";
    m_w->show();
    QVERIFY(!m_w->sbMensagemRotativa->isVisibleTo(m_w.get()));
    m_w->FormActivate();
    QCOMPARE(m_user->notices.size(), 1);
    QVERIFY(m_user->notices.first().startsWith("Prezado declarante,"));
    QVERIFY(m_user->notices.first().contains("Fale Conosco"));
    QVERIFY(m_w->sbMensagemRotativa->isVisibleTo(m_w.get()));
    QCOMPARE(ctx().CONFIG->readDate("PARAMETROS", "DataComunicado"), QDate(2026, 3, 10));
    QCOMPARE(m_w->contexto.conjuntoTiposCombXml,
             QString("{01,02,03,04,05,06,07,08,09,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27}"));
    QCOMPARE(ctx().CONFIG->readInteger("PARAMETROS", "CodVer", -1), 0);

    m_w->FormActivate(); // later the same day
    QCOMPARE(m_user->notices.size(), 1);
    QTest::mouseClick(m_w->sbMensagemRotativa, Qt::LeftButton);
    QCOMPARE(m_user->notices.size(), 2);

    ctx().RelogioFixo = QDateTime(QDate(2026, 3, 11), QTime(8, 0));
    m_w->FormActivate();
    QCOMPARE(m_user->notices.size(), 3);

    // A day outside the notice's window: the day is still stamped, nothing is shown and the button hides.
    ctx().RelogioFixo = QDateTime(QDate(2031, 1, 2), QTime(8, 0));
    m_w->FormActivate();
    QCOMPARE(m_user->notices.size(), 4); // the notice held from before is what the window shows
    QVERIFY(!m_w->sbMensagemRotativa->isVisibleTo(m_w.get()));
    QCOMPARE(ctx().CONFIG->readDate("PARAMETROS", "DataComunicado"), QDate(2031, 1, 2));
}

// The timers run from creation; their handlers, called as the timers would, repaint the connection box and move
// Parametros.Hoje to the clock.
void TestPrincipal::timersFollowTheConnectionAndTheClock() {
    abre();
    QCOMPARE(m_w->TimerStatusInternet.interval(), 30000);
    QVERIFY(m_w->TimerStatusInternet.isActive());
    QCOMPARE(m_w->TimerAtualizaModoOperacional.interval(), 60000);
    QVERIFY(m_w->TimerAtualizaModoOperacional.isActive());

    const QDateTime relogio(QDate(2026, 5, 4), QTime(10, 11, 12));
    ctx().RelogioFixo = relogio;
    QVERIFY(QMetaObject::invokeMethod(&m_w->TimerAtualizaModoOperacional, "timeout"));
    QCOMPARE(m_w->contexto.Parametros.Hoje, relogio);

    ctx().CONFIG->writeString("SITES", "SitePrincipal", QString("http://127.0.0.1:%1").arg(LoopbackSite::closedPort()));
    QVERIFY(QMetaObject::invokeMethod(&m_w->TimerStatusInternet, "timeout"));
    QTRY_COMPARE(m_w->stInternet->text(), QString("Não disponível"));
    QVERIFY(m_w->stInternet->styleSheet().contains("red"));
    ctx().CONFIG->writeString("SITES", "SitePrincipal", m_site->baseUrl());
    QVERIFY(QMetaObject::invokeMethod(&m_w->TimerStatusInternet, "timeout"));
    QTRY_COMPARE(m_w->stInternet->text(), QString("Disponível"));
    QVERIFY(m_w->stInternet->styleSheet().contains("green"));
    QVERIFY(m_user->messages.isEmpty());
}

// A site that takes the connection and never answers holds neither the status timer nor the server-messages button:
// each returns before any answer (the box still shows the last state), a tick while the check is pending asks
// nothing more, and the box turns red, or the button's message comes, when the check's deadline (TempoLimite, 1 s
// here) has passed.
void TestPrincipal::silentSiteHoldsNoConnectionCheck_data() {
    QTest::addColumn<bool>("botao"); // the server-messages button instead of the timer
    QTest::newRow("status timer") << false;
    QTest::newRow("server-messages button") << true;
}

void TestPrincipal::silentSiteHoldsNoConnectionCheck() {
    QFETCH(bool, botao);
    abre();
    m_w->show();
    m_w->FormActivate();
    QCOMPARE(m_w->stInternet->text(), QString("Disponível"));
    m_user->clear();
    SilentSite mudo;
    QVERIFY(mudo.isListening());
    ctx().CONFIG->writeString("SITES", "SitePrincipal", mudo.baseUrl());
    ctx().CONFIG->writeString("SITES", "TempoLimite", "1");
    if (botao)
        m_w->btMensagensConexaoHttpClick();
    else
        QVERIFY(QMetaObject::invokeMethod(&m_w->TimerStatusInternet, "timeout"));
    QCOMPARE(m_w->stInternet->text(), QString("Disponível"));
    QVERIFY(m_user->messages.isEmpty());
    QCOMPARE(m_w->btMensagensConexaoHttp->isEnabled(), !botao);
    QTRY_COMPARE(mudo.requests(), 1);
    QVERIFY(QMetaObject::invokeMethod(&m_w->TimerStatusInternet, "timeout"));
    QTRY_COMPARE_WITH_TIMEOUT(m_w->stInternet->text(), QString("Não disponível"), 5000);
    QVERIFY(m_w->stInternet->styleSheet().contains("red"));
    QCOMPARE(mudo.requests(), 1);
    QCOMPARE(m_user->messages, botao ? QStringList{MensagemSemConexaoNaCarga()} : QStringList{});
    QVERIFY(m_w->btMensagensConexaoHttp->isEnabled());
}

// A newer version declined: code 5 is stored, the register of transmissions is written, and the program ends
// without the close steps; a later activation does nothing.
void TestPrincipal::declinedUpdateEndsTheProgram() {
    abre();
    m_w->opcoesVersao.nomeExecutavel = "KVT_QZ";
    m_w->opcoesVersao.versaoEmUso = "01.01.00.07";
    m_user->answers = {false};
    m_w->show();
    m_w->FormActivate();
    QCOMPARE(m_user->questions.size(), 1);
    QVERIFY(m_user->questions.first().contains("Minha versão.......: 01.01.00.07"));
    QCOMPARE(ctx().CONFIG->readInteger("PARAMETROS", "CodVer", -1), 5);
    QVERIFY(QFile::exists(m_dir->filePath("Transmissoes.bin")));
    QVERIFY(m_user->lastMessage().startsWith("A atualização da versão do aplicativo é necessária"));
    const qsizetype pedidos = m_site->requests().size();
    m_w->FormActivate();
    QCOMPARE(m_site->requests().size(), pedidos);
    QCOMPARE(m_user->questions.size(), 1);
    QCoreApplication::processEvents(); // the end the window asked for, while no loop of a later test runs
}

// The server-messages button and "Descomprimir" show only in the office's domain on a workstation whose address
// has the configured ending.
void TestPrincipal::staffToolsOnlyOnConfiguredWorkstations() {
    abre();
    m_w->show();
    PaginaMidias* midias = paginaMidiasDe(*m_w);
    QVERIFY(midias);
    m_w->FormActivate();
    QVERIFY(!m_w->btMensagensConexaoHttp->isVisibleTo(m_w.get()));
    QVERIFY(midias->btDescomprimir->isHidden());
    const QString ip = IP_Local();
    if (ip.isEmpty())
        QSKIP("this machine has no IPv4 address besides loopback");
    qputenv("USERDOMAIN", "KRVQZ");
    ctx().CONFIG->writeString("AMBIENTE", "FinalEnderecoIP", ip.right(2));
    m_w->FormActivate();
    QVERIFY(m_w->btMensagensConexaoHttp->isVisibleTo(m_w.get()));
    QVERIFY(!midias->btDescomprimir->isHidden()); // on the media page, which is not the one shown
    qputenv("USERDOMAIN", "OUTRO");
    m_w->FormActivate();
    QVERIFY(midias->btDescomprimir->isHidden());
}

// Each activation puts [PARAMETROS] "CamposEstruturais" into the media viewer's title style, over the one the viewer
// kept from its last closing; a value the style cannot take gives the descriptive titles.
void TestPrincipal::activationSetsTheViewersTitleStyle() {
    abre();
    ctx().CONFIG->writeInteger("TAVRUN30_PARAMETROS", "CamposEstruturais", 0);
    ctx().CONFIG->writeInteger("PARAMETROS", "CamposEstruturais", 1);
    m_w->FormActivate();
    TfVisualizaConsulta visualizador(ctx(), m_w.get());
    const QString midia = m_dir->filePath("TempoImpress.xml");
    visualizador.Prepara(midia, false);
    QVERIFY(visualizador.rbEstrutural->isChecked());

    ctx().CONFIG->writeInteger("PARAMETROS", "CamposEstruturais", 7);
    m_w->FormActivate();
    visualizador.Prepara(midia, false);
    QVERIFY(visualizador.rbDescritivo->isChecked());
}

void TestPrincipal::exampleTablesButtonOnlyOnStaffWorkstations_data() {
    QTest::addColumn<QByteArray>("dominio");
    QTest::addColumn<bool>("finalDoEndereco"); // the configured ending is the workstation's own, else another one
    QTest::addColumn<bool>("visivel");
    QTest::newRow("rede da receita, estação configurada") << QByteArray("KRVQZ") << true << true;
    QTest::newRow("rede da receita, outra estação") << QByteArray("KRVQZ") << false << false;
    QTest::newRow("outra rede, final igual") << QByteArray("EMPRESA") << true << false;
}

// "Gerar Tabelas-Exemplo" of the preparation page shows only in the office's domain on the configured workstation;
// there a click asks the command's question.
void TestPrincipal::exampleTablesButtonOnlyOnStaffWorkstations() {
    QFETCH(QByteArray, dominio);
    QFETCH(bool, finalDoEndereco);
    QFETCH(bool, visivel);
    const QString ip = IP_Local();
    if (ip.isEmpty())
        QSKIP("this machine has no IPv4 address besides loopback");
    abre();
    PaginaPreparacao* preparacao = paginaPreparacaoDe(*m_w);
    QVERIFY(preparacao);
    QPushButton* botao = preparacao->btGerarTabelasExemplo;
    QCOMPARE(botao->text(), QStringLiteral("Gerar Tabelas-Exemplo"));
    QVERIFY(botao->isHidden()); // before any activation
    qputenv("USERDOMAIN", dominio);
    ctx().CONFIG->writeString("AMBIENTE", "FinalEnderecoIP", finalDoEndereco ? ip.right(2) : QStringLiteral("x"));
    m_w->show();
    m_w->FormActivate();
    QCOMPARE(!botao->isHidden(), visivel);
    if (!visivel)
        return;
    m_w->mostraPaginaPrincipal(1);
    QVERIFY(botao->isVisible());
    m_user->answers = {false};
    QTest::mouseClick(botao, Qt::LeftButton);
    QCOMPARE(m_user->questionCaptions.value(m_user->questionCaptions.size() - 1),
             QStringLiteral("Gravação da movimentação do período"));
    QVERIFY(m_user->questions.last().startsWith(QStringLiteral("A finalidade desta rotina é criar os 3 tipos")));
    QVERIFY(botao->isEnabled());
    // The same workstation outside the office's domain hides it again at the next activation.
    qputenv("USERDOMAIN", "OUTRO");
    m_w->FormActivate();
    QVERIFY(botao->isHidden());
}

// Closing writes the two keys of the close and the register of transmissions; a register that nothing changed (here
// an empty one: every loaded row counts as a change) is not written, one with a new declarant is.
void TestPrincipal::closeWritesItsKeysAndLeavesAnUnchangedRegister() {
    abre();
    m_w->show();
    m_w->FormActivate();
    const QString registro = m_dir->filePath("Declarantes.txt");
    QVERIFY(!QFile::exists(registro));
    QVERIFY(m_w->declarantes->DbComboSegmentos->count() > 2);
    m_w->declarantes->DbComboSegmentos->setCurrentIndex(2);
    QVERIFY(m_w->close());
    QVERIFY(!QFile::exists(registro));
    QVERIFY(QFile::exists(m_dir->filePath("Transmissoes.bin")));
    QCOMPARE(ctx().CONFIG->readInteger("PARAMETROS", "Segmento", -9), 2);
    QVERIFY(ctx().CONFIG->valueExists("PARAMETROS", "Selecionada"));

    abre();
    m_w->show();
    m_w->FormActivate();
    cadastraPrimeiro();
    QVERIFY(m_w->close());
    QVERIFY(QFile::exists(registro));
    QVERIFY(m_user->messages.isEmpty());
}

// A register of transmissions that could not be read at start is kept as it is and holds nothing to save: the close,
// "Finalizar" and "Sair" end the program. Rows read back in such a run cannot be saved: the first close says so with
// the file to fix and stays; the next one leaves, the file untouched.
void TestPrincipal::unreadableRegisterDoesNotHoldTheClose() {
    abre();
    m_w->show();
    m_w->FormActivate();
    QVERIFY(ctx().CONFIG->writeString("PARAMETROS", "CodControleVersao", "v1"));
    QVERIFY(m_dm->cdsTransmissoes_Realizadas.append());
    QVERIFY(m_dm->cdsTransmissoes_Realizadas.setValue("CD_SHA1", QString(40, QChar('A'))));
    QVERIFY(m_dm->cdsTransmissoes_Realizadas.post());
    QVERIFY(m_w->close());
    const QString bin = m_dir->filePath("Transmissoes.bin");
    QFile arquivo(bin);
    QVERIFY(arquivo.open(QIODevice::ReadOnly));
    const QByteArray original = arquivo.readAll();
    arquivo.close();

    if (!abreSemLerRegistro())
        QSKIP("file permissions do not bind here");
    QVERIFY2(m_user->lastMessage().contains("mantido sem alterações"), qPrintable(m_user->lastMessage()));
    m_w->show();
    m_w->FormActivate();
    m_user->clear();
    QVERIFY(m_w->close());
    QVERIFY2(m_user->messages.isEmpty(), qPrintable(m_user->messages.join('|')));

    QVERIFY(abreSemLerRegistro());
    m_w->show();
    m_w->FormActivate();
    QToolBar* barra = m_w->findChild<QToolBar*>();
    QVERIFY(barra);
    QAction* finalizar = nullptr;
    for (QAction* a : barra->actions())
        if (a->text() == "&Finalizar")
            finalizar = a;
    QAction* sair = nullptr;
    for (QAction* a : m_w->menuBar()->actions())
        if (a->text() == "&Sair")
            sair = a;
    QVERIFY(finalizar && sair);
    // A receipt read back in this run.
    QVERIFY(m_dm->cdsTransmissoes_Realizadas.append());
    QVERIFY(m_dm->cdsTransmissoes_Realizadas.setValue("CD_SHA1", QString(40, QChar('B'))));
    QVERIFY(m_dm->cdsTransmissoes_Realizadas.post());
    m_user->clear();
    sair->trigger();
    QVERIFY(m_w->isVisible());
    QCOMPARE(m_user->messages.size(), 1);
    QVERIFY2(m_user->lastMessage().contains(QDir::toNativeSeparators(bin)) &&
                 m_user->lastMessage().contains(QDir::toNativeSeparators(ctx().DirXML)),
             qPrintable(m_user->lastMessage()));
    finalizar->trigger();
    QVERIFY(!m_w->isVisible());
    QCOMPARE(m_user->messages.size(), 1);
    QVERIFY(arquivo.open(QIODevice::ReadOnly));
    QCOMPARE(arquivo.readAll(), original);
}

// Esc pressed in a control of the declarant pages reaches the window, which empties the product search box.
void TestPrincipal::escFromTheDeclarantPageEmptiesTheSearch() {
    abre();
    m_w->show();
    m_w->FormActivate();
    PaginaPreparacao* preparacao = paginaPreparacaoDe(*m_w);
    QVERIFY(preparacao);
    preparacao->btPesquisarDados->setText("PNEU");
    PaginaDeclarantes* p = m_w->declarantes;
    p->mostraPagina(1);
    QTest::keyClick(p->CNPJ, Qt::Key_Escape);
    QVERIFY(preparacao->btPesquisarDados->text().isEmpty());
}

QTEST_MAIN(TestPrincipal)
#include "TestPrincipal.moc"
