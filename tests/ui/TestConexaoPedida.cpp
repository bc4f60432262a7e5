// A site that takes the connection and never answers, with a time limit of a day: the window answers while the
// activation asks the site, and a close, "Finalizar" or "Sair" made meanwhile ends the test and the program at once,
// with no word about a site the user chose to leave; a close of the media viewer during its catalog download ends the
// download and the viewer. A safeguard takes the site away after half a minute, so that a build where the close waits
// for the site fails instead of waiting a day.

#include "BancadaDeJanela.h"
#include "Context.h"
#include "FechamentoPeloSistema.h"
#include "LoopbackSite.h"
#include "MidiaRealDeTeste.h"
#include "ScriptedUserPort.h"
#include "SilentSite.h"
#include "uDataModulo.h"
#include "uPrincipal.h"
#include "uRede.h"
#include "uVisualizaConsulta.h"

#include <QMenuBar>
#include <QMessageBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <functional>
#include <memory>

namespace {

constexpr int Salvaguarda = 30000; // ms: far past any prompt end, far below the day the site would be waited for

bool caixaAberta() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && w->isVisible())
            return true;
    return false;
}

} // namespace

class TestConexaoPedida : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_mudo = std::make_unique<SilentSite>();
        QVERIFY(m_mudo->isListening());
        m_guardou = false;
    }

    void cleanup() {
        m_bancada.reset();
        m_mudo.reset();
    }

    void leavingDuringTheStartupTest_data() {
        QTest::addColumn<QString>("pedido");
        QTest::newRow("fechamento") << QStringLiteral("fechamento");
        QTest::newRow("Finalizar") << QStringLiteral("Finalizar");
        QTest::newRow("Sair") << QStringLiteral("Sair");
    }

    // The start-up's test is under way (the site has the request); the user leaves.
    void leavingDuringTheStartupTest() {
        QFETCH(QString, pedido);
        abreJanela(m_mudo->baseUrl());
        TfPrincipal& w = *m_bancada->janela;
        const std::function<void()> pedeSaida = m_bancada->pedidoDeSaida(pedido);
        QVERIFY(pedeSaida);

        bool pediu = false;
        umaVezQueOSiteEspera(
            [&] {
                pediu = true;
                pedeSaida();
            },
            [&] { w.FormActivate(); });

        QVERIFY(pediu);
        QVERIFY2(!m_guardou, "the close waited for the site");
        QVERIFY2(m_bancada->usuario.messages.isEmpty(), qPrintable(m_bancada->usuario.messages.join("\n---\n")));
        QVERIFY(!caixaAberta());
        QVERIFY2(!w.isVisible(), "the window stayed open");
        QVERIFY(!ctx().Saida.feito());
    }

    // A request to leave that stands (made during a command that has not carried it out yet) asks the site nothing.
    void standingRequestToLeaveAsksNothing() {
        QTemporaryDir pasta;
        QVERIFY(pasta.isValid());
        Context contexto;
        Tdm dm(contexto, pasta.path());
        QVERIFY(
            contexto.CONFIG->writeString(QStringLiteral("SITES"), QStringLiteral("SitePrincipal"), m_mudo->baseUrl()));
        QVERIFY(contexto.CONFIG->writeInteger(QStringLiteral("SITES"), QStringLiteral("TempoLimite"), 1));
        contexto.Saida.pede();
        QVERIFY(!ConexaoInterNetOk(contexto));
        QVERIFY(!ConexaoInterNetOk(contexto, EntradaNoTeste::Livre));
        QCoreApplication::processEvents();
        QCOMPARE(m_mudo->requests(), 0);
    }

    // A return to the window asks the site again; a click on a tab is taken while it waits, and the close ends it.
    void windowAnswersDuringTheTest() {
        LoopbackSite site(QStringLiteral(KVT_SOURCE_DIR "/standins/site"));
        QVERIFY(site.isListening());
        abreJanela(site.baseUrl());
        TfPrincipal& w = *m_bancada->janela;
        w.FormActivate();
        m_bancada->usuario.clear();
        QCOMPARE(w.PageControl1->currentIndex(), 0);
        QVERIFY(w.PageControl1->isVisible());
        QVERIFY(ctx().CONFIG->writeString(QStringLiteral("SITES"), QStringLiteral("SitePrincipal"), m_mudo->baseUrl()));

        QTabBar* abas = w.PageControl1->tabBar();
        const QPoint naAba = abas->mapTo(&w, abas->tabRect(2).center());
        int paginaDuranteOTeste = -1;
        bool clicou = false;
        enquantoOSiteEspera(
            [&] {
                if (!clicou) {
                    clicou = true;
                    pedeCliquePeloSistema(w.windowHandle(), naAba);
                    return false; // the click's answer is looked at on a later turn
                }
                paginaDuranteOTeste = w.PageControl1->currentIndex();
                pedeFechamentoPeloSistema(w.windowHandle());
                return true;
            },
            [&] { w.FormActivate(); });

        QVERIFY2(!m_guardou, "the close waited for the site");
        QCOMPARE(paginaDuranteOTeste, 2);
        QVERIFY2(m_bancada->usuario.messages.isEmpty(), qPrintable(m_bancada->usuario.messages.join("\n---\n")));
        QVERIFY(!w.isVisible());
    }

    // The viewer's load downloads the catalog from the silent site; the viewer's close during it ends the download
    // and the viewer, with no word about the download and no offline load shown in its place.
    void viewerCloseEndsItsCatalogDownload() {
        MidiaRealDeTeste midia;
        QVERIFY(midia.isValid());
        QString erro;
        QVERIFY2(midia.gera(3, false, erro), qPrintable(erro));
        Context& contexto = midia.contexto();
        QVERIFY(
            contexto.CONFIG->writeString(QStringLiteral("SITES"), QStringLiteral("SitePrincipal"), m_mudo->baseUrl()));
        QVERIFY(contexto.CONFIG->writeInteger(QStringLiteral("SITES"), QStringLiteral("TempoLimite"), 86400));
        midia.user().clear();
        TfVisualizaConsulta visualizador(contexto);
        bool pediu = false;
        umaVezQueOSiteEspera(
            [&] {
                pediu = true;
                pedeFechamentoPeloSistema(visualizador.windowHandle());
            },
            [&] { visualizador.Mostra(midia.arquivoVisualizacao, midia.transmitido); });

        QVERIFY(pediu);
        QVERIFY2(!m_guardou, "the close waited for the site");
        QVERIFY2(midia.user().messages.isEmpty(), qPrintable(midia.user().messages.join("\n---\n")));
        QVERIFY(!visualizador.isVisible());
        QVERIFY(!contexto.TarefaEmCurso);
    }

private:
    Context& ctx() const { return m_bancada->ctx; }

    // The main window on a new program folder whose main site is `site`, with a time limit of a day, shown.
    void abreJanela(const QString& site) {
        m_bancada = std::make_unique<BancadaDeJanela>();
        QVERIFY(m_bancada->valida());
        QVERIFY(ctx().CONFIG->writeString(QStringLiteral("SITES"), QStringLiteral("SitePrincipal"), site));
        QVERIFY(ctx().CONFIG->writeInteger(QStringLiteral("SITES"), QStringLiteral("TempoLimite"), 86400));
        QVERIFY(m_bancada->abreJanela());
        m_bancada->usuario.clear();
    }

    // Runs `executa`; once the silent site has the request, `age` acts on each turn of the loop until it returns
    // true (umaVezQueOSiteEspera: once). The safeguard takes the site away if `executa` is still running half a
    // minute later.
    void enquantoOSiteEspera(const std::function<bool()>& age, const std::function<void()>& executa) {
        bool feito = false;
        QTimer vigia;
        vigia.setInterval(10);
        connect(&vigia, &QTimer::timeout, this, [&] {
            if (!feito && m_mudo && m_mudo->requests() == 1)
                feito = age();
        });
        QTimer salvaguarda;
        salvaguarda.setSingleShot(true);
        connect(&salvaguarda, &QTimer::timeout, this, [this] {
            m_guardou = true;
            m_mudo.reset();
        });
        vigia.start();
        salvaguarda.start(Salvaguarda);
        executa();
        vigia.stop();
        salvaguarda.stop();
    }
    void umaVezQueOSiteEspera(const std::function<void()>& age, const std::function<void()>& executa) {
        enquantoOSiteEspera(std::function<bool()>([&age] {
                                age();
                                return true;
                            }),
                            executa);
    }

    std::unique_ptr<SilentSite> m_mudo;
    bool m_guardou = false;
    std::unique_ptr<BancadaDeJanela> m_bancada;
};

QTEST_MAIN(TestConexaoPedida)
#include "TestConexaoPedida.moc"
