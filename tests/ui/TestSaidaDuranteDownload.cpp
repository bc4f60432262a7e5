// Leaving the program while a download of the start-up holds the main window: the window system's close, a click on
// "Finalizar" or on "Sair" during a trickled download of the version parameters, of the layout catalog or of a newer
// version's installer ends that download as failed, with nothing written in its place, and the window closes, with
// no word about a failure the user chose.

#include "BancadaDeJanela.h"
#include "Context.h"
#include "FechamentoPeloSistema.h"
#include "StreamingSite.h"
#include "uLeiautes.h"
#include "uPrincipal.h"
#include "uVersaoAplicativo.h"

#include <QDir>
#include <QMenuBar>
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

} // namespace

class TestSaidaDuranteDownload : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_bancada = std::make_unique<BancadaDeJanela>();
        QVERIFY(m_bancada->valida());
    }

    void cleanup() { m_bancada.reset(); }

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
            m_bancada->usuario.defaultAnswer = true; // Yes, install it
            arquivo = kInstalador;
        }
        QVERIFY(ctx().CONFIG->writeString(QStringLiteral("SITES"), QStringLiteral("SitePrincipal"), site.baseUrl()));
        QVERIFY(ctx().CONFIG->writeInteger(QStringLiteral("SITES"), QStringLiteral("TempoLimite"), 2));

        TfPrincipal& w = m_bancada->criaJanela();
        w.opcoesVersao.nomeExecutavel = QStringLiteral("KVT_QZ");
        w.opcoesVersao.versaoEmUso = kVersaoEmUso;
        w.opcoesVersao.limiteInstalador = 1024 * 1024;
        bool instaladorIniciado = false;
        w.opcoesVersao.iniciaPrograma = [&](const QString&, const QString&, QString&) {
            return instaladorIniciado = true;
        };
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const std::function<void()> pedeSaida = m_bancada->pedidoDeSaida(pedido);
        QVERIFY(pedeSaida);

        // Once the trickle has begun, the user asks to leave.
        bool pediu = false;
        QTimer vigia;
        vigia.setInterval(10);
        connect(&vigia, &QTimer::timeout, this, [&] {
            if (pediu || site.bytesSent() == 0)
                return;
            pediu = true;
            pedeSaida();
        });
        vigia.start();
        m_bancada->usuario.clear();
        w.FormActivate(); // the offscreen platform sends no activation
        vigia.stop();

        QVERIFY(pediu);
        QVERIFY2(m_bancada->usuario.messages.isEmpty(), qPrintable(m_bancada->usuario.messages.join("\n---\n")));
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
    Context& ctx() const { return m_bancada->ctx; }

    std::unique_ptr<BancadaDeJanela> m_bancada;
};

QTEST_MAIN(TestSaidaDuranteDownload)
#include "TestSaidaDuranteDownload.moc"
