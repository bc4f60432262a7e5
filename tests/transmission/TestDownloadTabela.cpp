/*
 * Checks ExecutaDownload and PesquisarCodigoSemConexao against local HTTP servers, with a
 * temporary folder as the program folder. Each test writes the site's base address into
 * CONFIG_KVT.ini under SITES/SitePrincipal, then checks the downloaded file, the message and the
 * status lines. Any failure must keep the earlier copy of the table, a refused name must stop
 * before any request is sent, and a local port with nothing listening stands for having no
 * connection.
 */
#include "uDownloadTabela.h"

#include "Context.h"
#include "ArquivosDeTeste.h"
#include "IniFile.h"
#include "LoopbackSite.h"
#include "ScriptedUserPort.h"
#include "StreamingSite.h"
#include "uRede.h"
#include "uSistema.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kTabela = QStringLiteral("/files/TabNCM.csv");
// A two-line, pipe-separated table with CR LF endings.
const QByteArray kConteudo = "NCM|DS_NCM|\r\n87032100|Automoveis|\r\n";

// A file that cannot be opened reads as <ausente>, so it differs from every content, the empty one
// included.
QByteArray conteudo(const QString& arquivo) {
    QFile f(arquivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<ausente>");
}

} // namespace

class TestDownloadTabela : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Context> m_ctx; // the program folder is m_dir
    Context& ctx() const { return *m_ctx; }

    // Both functions under test read the site from this entry: changing it alone changes what
    // PesquisarCodigoSemConexao returns.
    void apontaSite(const QString& base) {
        IniFile config(ctx().DirCorrente + QStringLiteral("CONFIG_KVT.ini"));
        QVERIFY(config.writeString(QStringLiteral("SITES"), QStringLiteral("SitePrincipal"), base));
    }
    QString semServidor() const { return QStringLiteral("http://127.0.0.1:%1").arg(LoopbackSite::closedPort()); }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_ctx = std::make_unique<Context>();
        // Ends in '/' because the file paths below are built by appending a bare name.
        ctx().DirCorrente = m_dir->path() + QLatin1Char('/');
    }

    void baixa() {
        LoopbackSite site;
        QVERIFY(site.isListening());
        site.setBody(kTabela, kConteudo);
        apontaSite(site.baseUrl());
        ScriptedUserPort port(ctx());
        // Starts non-empty so the test shows that a successful download clears it.
        QString mensagem = QStringLiteral("anterior");
        QVERIFY(ExecutaDownload(ctx(), site.baseUrl() + kTabela, QStringLiteral("TabNCM.csv"), ctx().DirCorrente,
                                mensagem));
        QCOMPARE(mensagem, QString());
        QCOMPARE(conteudo(ctx().DirCorrente + "TabNCM.csv"), kConteudo);
        // Exactly two status lines, in this order.
        QCOMPARE(port.statuses, (QStringList{QString::fromUtf8("Fazendo download da Tabela Códigos NCM..."),
                                             QString::fromUtf8("Download concluído")}));
    }

    void falha_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
    }
    void falha() {
        QFETCH(int, status);
        LoopbackSite site;
        QVERIFY(site.isListening());
        site.setStatus(kTabela, status);
        apontaSite(site.baseUrl());
        // The earlier copy that a 404 or 500 answer must not replace.
        QVERIFY(gravaArquivo(ctx().DirCorrente + "TabNCM.csv", "anterior"));
        ScriptedUserPort port(ctx());
        QString mensagem;
        QVERIFY(!ExecutaDownload(ctx(), site.baseUrl() + kTabela, QStringLiteral("TabNCM.csv"), ctx().DirCorrente,
                                 mensagem));
        QVERIFY2(mensagem.startsWith(QString::fromUtf8("Erro ao fazer download da tabela de códigos NCM!\n\nContate o "
                                                       "suporte indicado na primeira página do manual.\n\n")),
                 qPrintable(mensagem));
        QVERIFY2(mensagem.contains(QString::number(status)), qPrintable(mensagem));   // the download's own error
        QCOMPARE(conteudo(ctx().DirCorrente + "TabNCM.csv"), QByteArray("anterior")); // no error page over the copy
    }

    // A table sent without end is cut off at the table's limit, and the earlier copy stays.
    void semFim() {
        StreamingSite site;
        QVERIFY(site.isListening());
        apontaSite(site.baseUrl());
        QVERIFY(gravaArquivo(ctx().DirCorrente + "TabNCM.csv", "anterior"));
        ScriptedUserPort port(ctx());
        QString mensagem;
        QVERIFY(!ExecutaDownload(ctx(), site.baseUrl() + kTabela, QStringLiteral("TabNCM.csv"), ctx().DirCorrente,
                                 mensagem));
        QVERIFY(mensagem.startsWith(QString::fromUtf8("Erro ao fazer download da tabela de códigos NCM!")));
        QCOMPARE(conteudo(ctx().DirCorrente + "TabNCM.csv"), QByteArray("anterior"));
        QVERIFY(site.bytesSent() < 2 * LimiteTabelaDoSite); // the client stopped it, not the server's own bound
    }

    void semConexao() {
        apontaSite(semServidor());
        ScriptedUserPort port(ctx());
        QString mensagem;
        QVERIFY(!ExecutaDownload(ctx(), semServidor() + kTabela, QStringLiteral("TabNCM.csv"), ctx().DirCorrente,
                                 mensagem));
        // Without a connection: this message only, no file created and no status line shown.
        QCOMPARE(mensagem, QString::fromUtf8("No momento você não está conectado à Internet!"));
        QVERIFY(!QFile::exists(ctx().DirCorrente + "TabNCM.csv"));
        QVERIFY(port.statuses.isEmpty());
    }

    void nomeRecusado_data() {
        QTest::addColumn<QString>("nome");
        // A name with a folder part, either slash, or no name at all is refused.
        QTest::newRow("parent folder") << "../TabNCM.csv";
        QTest::newRow("sub-folder") << "sub/TabNCM.csv";
        QTest::newRow("backslash") << "sub\\TabNCM.csv";
        QTest::newRow("empty") << "";
    }
    void nomeRecusado() {
        QFETCH(QString, nome);
        LoopbackSite site;
        QVERIFY(site.isListening());
        site.setBody(kTabela, kConteudo);
        apontaSite(site.baseUrl());
        QString mensagem;
        QVERIFY(!ExecutaDownload(ctx(), site.baseUrl() + kTabela, nome, ctx().DirCorrente, mensagem));
        QCOMPARE(mensagem, QString::fromUtf8("Nome de arquivo inválido para o download: ") + nome);
        // The name is checked before any request reaches the site.
        QVERIFY(site.requests().isEmpty());
    }

    void avisoDePesquisa() {
        LoopbackSite site;
        QVERIFY(site.isListening());
        apontaSite(site.baseUrl());
        // A reachable site gives an empty warning.
        QCOMPARE(PesquisarCodigoSemConexao(ctx()), QString());
        apontaSite(semServidor());
        QVERIFY(PesquisarCodigoSemConexao(ctx()).startsWith(QString::fromUtf8(
            "Sem conexão com a internet no momento!\n\nAlgumas funções não estarão disponiveis no aplicativo, "
            "especialmente em relação a \"download\" de tabelas utilizadas")));
    }
};

QTEST_GUILESS_MAIN(TestDownloadTabela)
#include "TestDownloadTabela.moc"
