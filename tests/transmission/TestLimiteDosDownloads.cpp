// The site's files that the program fetches besides the catalog and the installer, each sent without end by a
// broken site: every download stops at its size limit and the message it gives names that limit, after a blank line,
// as the catalog's and the installer's do.

#include "ArquivosDeTeste.h"
#include "Context.h"
#include "IniFile.h"
#include "ProgramaDeTeste.h"
#include "ScriptedUserPort.h"
#include "StreamingSite.h"
#include "uDadosTempo.h"
#include "uDownloadTabela.h"
#include "uRede.h"
#include "uVersaoAplicativo.h"

#include <QDate>
#include <QtTest>

#include <memory>

namespace {

// Path of the version parameters file on the site. Only the announcement row gives it a body, so
// there the parameters download succeeds and the next download is the one that meets the endless
// stream.
const QString kParametros = QStringLiteral("/empresas/sistemas/orvelim/files//kvt_qz_parametros.xml");

// Parameters of the running version whose announcement window holds the test's day.
QByteArray parametros() {
    // versaoAtual is the same as the versaoEmUso the test passes to AtualizaVersaoAplicativo.
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<parametrosVersoes><kvt_qz>"
           "<versaoAtual>01.01.00.08</versaoAtual><mensagemRotativa><vigenciaIni>01/01/2020</vigenciaIni>"
           "<vigenciaFim>31/12/2040</vigenciaFim></mensagemRotativa></kvt_qz></parametrosVersoes>\r\n";
}

// Each value picks one branch of the switch in oversizedFileNamesItsLimit; the data rows store it
// as an int column and cast it back.
enum class Download { Parametros, Comunicado, TabelaNcm, CatalogoDoVisualizador };

} // namespace

// Every row gets a fresh program from init, so settings, files and messages from one row never
// reach the next.
class TestLimiteDosDownloads : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramaDeTeste> m_programa;
    Context& ctx() { return m_programa->contexto(); }

private Q_SLOTS:
    void init() {
        m_programa = std::make_unique<ProgramaDeTeste>();
        QVERIFY(m_programa->isValid());
        // A fixed clock makes the announcement window check give the same result on any day the
        // test runs.
        ctx().RelogioFixo = QDateTime(QDate(2026, 3, 10), QTime(9, 0));
    }
    void cleanup() { m_programa.reset(); }

    // Only the NCM table uses LimiteTabelaDoSite; the other three downloads share
    // LimiteArquivoDoSite, and the message must name the limit of its own row.
    void oversizedFileNamesItsLimit_data() {
        QTest::addColumn<int>("download");
        QTest::addColumn<qint64>("limite");
        QTest::newRow("version parameters") << int(Download::Parametros) << LimiteArquivoDoSite;
        QTest::newRow("announcement") << int(Download::Comunicado) << LimiteArquivoDoSite;
        QTest::newRow("NCM code table") << int(Download::TabelaNcm) << LimiteTabelaDoSite;
        QTest::newRow("media viewer's catalog") << int(Download::CatalogoDoVisualizador) << LimiteArquivoDoSite;
    }
    void oversizedFileNamesItsLimit() {
        QFETCH(int, download);
        QFETCH(qint64, limite);
        StreamingSite site; // every path not set below is sent without end
        QVERIFY(site.isListening());
        // Points the program's main site at the streaming server, so every site path used below
        // resolves there.
        QVERIFY(ctx().CONFIG->writeString(QStringLiteral("SITES"), QStringLiteral("SitePrincipal"), site.baseUrl()));
        // Collects what the program shows the user; the checks read the messages from it.
        ScriptedUserPort usuario(ctx());
        QString mensagem;
        switch (Download(download)) {
        case Download::Parametros:
        case Download::Comunicado: {
            if (Download(download) == Download::Comunicado)
                site.setBody(kParametros, parametros());
            TOpcoesVersao opcoes;
            opcoes.nomeExecutavel = QStringLiteral("KVT_QZ");
            opcoes.versaoEmUso = QStringLiteral("01.01.00.08");
            AtualizaVersaoAplicativo(ctx(), QLatin1String(ArquivoParametrosVersao), opcoes);
            // Exactly one message: the limit failure is reported once.
            QCOMPARE(usuario.messages.size(), 1);
            mensagem = usuario.messages.first();
            break;
        }
        case Download::TabelaNcm:
            // A previous copy is written first. The failed download must leave it byte for byte as
            // it was, not truncated or replaced.
            QVERIFY(gravaArquivo(ctx().DirCorrente + QStringLiteral("TabNCM.csv"), "anterior"));
            QVERIFY(!ExecutaDownload(ctx(), site.baseUrl() + QStringLiteral("/files/TabNCM.csv"),
                                     QStringLiteral("TabNCM.csv"), ctx().DirCorrente, mensagem));
            QCOMPARE(leArquivo(ctx().DirCorrente + QStringLiteral("TabNCM.csv")), QByteArray("anterior"));
            break;
        case Download::CatalogoDoVisualizador: {
            QByteArray texto;
            CatalogoDoVisualizador(ctx(), texto);
            // A download cut off at its limit yields no catalog text.
            QVERIFY(texto.isEmpty());
            QCOMPARE(usuario.messages.size(), 1);
            mensagem = usuario.messages.first();
            break;
        }
        }
        // The message has a blank line before the sentence that names the URL, which starts with
        // the site's base address.
        QVERIFY2(mensagem.contains(QStringLiteral("\n\nO download de \"") + site.baseUrl()), qPrintable(mensagem));
        QVERIFY2(mensagem.contains(QStringLiteral("\" foi interrompido: o arquivo passa do limite de ") +
                                   TextoLimite(limite) + QStringLiteral(" para este download.")),
                 qPrintable(mensagem));
    }
};

QTEST_GUILESS_MAIN(TestLimiteDosDownloads)
#include "TestLimiteDosDownloads.moc"
