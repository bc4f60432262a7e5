// Leaving the program while a download of the start-up holds the main window: the window system's close, a click on
// "Finalizar" or on "Sair" during a trickled download of the version parameters, of the layout catalog or of a newer
// version's installer ends that download as failed, with nothing written in its place, and the window closes, with
// no word about a failure the user chose.

#include "Context.h"
#include "FechamentoPeloSistema.h"
#include "ScriptedUserPort.h"
#include "StreamingSite.h"
#include "uDataModulo.h"
#include "uLeiautes.h"
#include "uPrincipal.h"
#include "uVersaoAplicativo.h"

#include <QDir>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <memory>

namespace {

const QString kParametros = QStringLiteral("/empresas/sistemas/orvelim/files/kvt_qz_parametros.xml");
const QString kInstalador = QStringLiteral("Instalador.exe");
const QString kVersaoEmUso = QStringLiteral("01.01.00.08");

// The version parameters as the office publishes them, with `versao` published; no announcement is due.
QByteArray parametros(const QString& versao) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<parametrosVersoes>\r\n <kvt_qz>\r\n"
                          "  <versaoAtual>%1</versaoAtual>\r\n  <arquivoInstalacao>%2</arquivoInstalacao>\r\n"
                          "  <hashInstalacao>00</hashInstalacao>\r\n"
                          " </kvt_qz>\r\n</parametrosVersoes>\r\n")
        .arg(versao, kInstalador)
        .toLatin1();
}

QAction* acao(QWidget* dono, const QString& texto) {
    for (QAction* a : dono->actions())
        if (a->text() == texto)
            return a;
    return nullptr;
}

} // namespace

class TestSaidaDuranteDownload : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_pasta = std::make_unique<QTemporaryDir>();
        QVERIFY(m_pasta->isValid());
        m_usuario = std::make_unique<ScriptedUserPort>();
        m_ctx = std::make_unique<Context>();
        m_ctx->defineUsuario(m_usuario.get());
        m_dm = std::make_unique<Tdm>(*m_ctx, m_pasta->path());
    }

    void cleanup() {
        m_janela.reset();
        m_dm.reset();
        m_ctx.reset();
        m_usuario.reset();
        m_pasta.reset();
    }

    void saidaDuranteODownload_data() {
        QTest::addColumn<QString>("download");
        QTest::addColumn<QString>("pedido");
        for (const QString& download :
             {QStringLiteral("parâmetros"), QStringLiteral("catálogo"), QStringLiteral("instalador")})
            for (const QString& pedido :
                 {QStringLiteral("fechamento"), QStringLiteral("Finalizar"), QStringLiteral("Sair")})
                QTest::newRow(qPrintable(download + QLatin1Char(' ') + pedido)) << download << pedido;
    }

    void saidaDuranteODownload() {
        QFETCH(QString, download);
        QFETCH(QString, pedido);
        StreamingSite site; // every path not given a body below trickles without end
        QVERIFY(site.isListening());
        site.setTrickle(20);
        QString arquivo; // what the trickled download would have written
        if (download == QStringLiteral("parâmetros")) {
            arquivo = QStringLiteral("kvt_qz_parametros.xml");
        } else if (download == QStringLiteral("catálogo")) {
            site.setBody(kParametros, parametros(kVersaoEmUso));
            arquivo = QLatin1String(ArquivoLeiautes);
        } else {
            site.setBody(kParametros, parametros(QStringLiteral("09.09.09.09")));
            m_usuario->defaultAnswer = true; // Yes, install it
            arquivo = kInstalador;
        }
        QVERIFY(ctx().CONFIG->writeString(QStringLiteral("SITES"), QStringLiteral("SitePrincipal"), site.baseUrl()));
        QVERIFY(ctx().CONFIG->writeInteger(QStringLiteral("SITES"), QStringLiteral("TempoLimite"), 2));

        m_janela = std::make_unique<TfPrincipal>(*m_ctx);
        TfPrincipal& w = *m_janela;
        w.opcoesVersao.nomeExecutavel = QStringLiteral("KVT_QZ");
        w.opcoesVersao.versaoEmUso = kVersaoEmUso;
        w.opcoesVersao.limiteInstalador = 1024 * 1024;
        bool instaladorIniciado = false;
        w.opcoesVersao.iniciaPrograma = [&](const QString&, const QString&, QString&) {
            return instaladorIniciado = true;
        };
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QToolBar* barra = w.findChild<QToolBar*>();
        QVERIFY(barra);
        QWidget* finalizar = barra->widgetForAction(acao(barra, QStringLiteral("&Finalizar")));
        QAction* sair = acao(w.menuBar(), QStringLiteral("&Sair"));
        QVERIFY(finalizar);
        QVERIFY(sair);

        // Once the trickle has begun, the user asks to leave.
        bool pediu = false;
        QTimer vigia;
        vigia.setInterval(10);
        connect(&vigia, &QTimer::timeout, this, [&] {
            if (pediu || site.bytesSent() == 0)
                return;
            pediu = true;
            if (pedido == QLatin1String("fechamento"))
                pedeFechamentoPeloSistema(w.windowHandle());
            else if (pedido == QLatin1String("Finalizar"))
                QTest::mouseClick(finalizar, Qt::LeftButton);
            else
                QTest::mouseClick(w.menuBar(), Qt::LeftButton, {}, w.menuBar()->actionGeometry(sair).center());
        });
        vigia.start();
        m_usuario->clear();
        w.FormActivate(); // the offscreen platform sends no activation
        vigia.stop();

        QVERIFY(pediu);
        QVERIFY2(m_usuario->messages.isEmpty(), qPrintable(m_usuario->messages.join("\n---\n")));
        QTRY_VERIFY2(!w.isVisible(), "the window stayed open");
        QVERIFY(!instaladorIniciado);
        // Nothing written in the download's place, not even a temporary file.
        const QStringList restos = QDir(ctx().DirCorrente).entryList({arquivo + QLatin1Char('*')}, QDir::Files);
        QVERIFY2(restos.isEmpty(), qPrintable(restos.join(", ")));
        // The diagnostics say the download ended because the program was left, not by its time limit.
        const QString motivo = QStringLiteral("o aplicativo está sendo encerrado");
        if (download == QStringLiteral("parâmetros"))
            QVERIFY2(ctx().CONFIG->readString("SOCKET_RESULT", "SocketResult_1").contains(motivo),
                     qPrintable(ctx().CONFIG->readString("SOCKET_RESULT", "SocketResult_1")));
        if (download == QLatin1String("instalador"))
            QVERIFY2(ctx().CONFIG->readString("SOCKET_RESULT", "SocketResult_4").contains(motivo),
                     qPrintable(ctx().CONFIG->readString("SOCKET_RESULT", "SocketResult_4")));
        // Later downloads run again: the request was carried out.
        QVERIFY(!ctx().Saida.feito());
    }

private:
    Context& ctx() const { return *m_ctx; }

    std::unique_ptr<QTemporaryDir> m_pasta;
    std::unique_ptr<ScriptedUserPort> m_usuario;
    std::unique_ptr<Context> m_ctx;
    std::unique_ptr<Tdm> m_dm;
    std::unique_ptr<TfPrincipal> m_janela;
};

QTEST_MAIN(TestSaidaDuranteDownload)
#include "TestSaidaDuranteDownload.moc"
