/*
 * Exercises the help's actions (manual, legal basis per segment code, help links) and the about
 * and version windows, against a ProgramaDeTeste and a ScriptedUserPort that init makes fresh for
 * each test and cleanup drops. Most tests point the SITES settings at the shipped local copy of
 * the site and hand the action the opener from abre(). That opener records each address in
 * m_abertos and answers m_abreOk, so the test sees what was opened and the message when opening
 * fails. Other tests install a capturing AbreNoSistema on the context and go through
 * AbreNoNavegador, which shows the local file a site address ends up as. Those tests set
 * AbreNoSistema back to nullptr before their captured locals leave scope.
 */
#include "Context.h"
#include "IniFile.h"
#include "ProgramaDeTeste.h"
#include "ScriptedUserPort.h"
#include "uAjuda.h"
#include "uDataModulo.h"
#include "uFuncoes.h"
#include "uInicializacao.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

#include <memory>

class TestAjuda : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void legalBasisBySegment_data();
    void legalBasisBySegment();
    void manualOffline();
    void manualOpenFails();
    void documentsGoToTheFileOpener_data();
    void documentsGoToTheFileOpener();
    void shippedSiteHasEveryPage_data();
    void shippedSiteHasEveryPage();
    void linksFromSettings_data();
    void linksFromSettings();
    void linksDisabledAfterNetworkError_data();
    void linksDisabledAfterNetworkError();
    void aboutShowsVersion();
    void versionHistoryOnce();

private:
    void online();
    // The lambda captures this, so it reads m_abreOk at each call: manualOpenFails changes it
    // between two clicks and gets a different answer from the same kind of opener.
    AbreEndereco abre() {
        return [this](const QUrl& url) {
            m_abertos.append(url.toString());
            return m_abreOk;
        };
    }

    std::unique_ptr<ProgramaDeTeste> m_programa;
    Context& ctx() const { return m_programa->contexto(); }
    // m_user is built from ctx(), so it must be created after m_programa and destroyed before it,
    // as init and cleanup do.
    std::unique_ptr<ScriptedUserPort> m_user;
    QStringList m_abertos;
    bool m_abreOk = true;
    // The file URL of the shipped site folder, taken from the source tree; online() stores it as
    // SitePrincipal, and the expected addresses are built from it.
    QString m_site;
};

void TestAjuda::init() {
    m_programa = std::make_unique<ProgramaDeTeste>();
    QVERIFY(m_programa->isValid());
    m_user = std::make_unique<ScriptedUserPort>(ctx());
    m_abertos.clear();
    m_abreOk = true;
    m_site = QUrl::fromLocalFile(QStringLiteral(KVT_SOURCE_DIR "/standins/site")).toString();
}

void TestAjuda::cleanup() {
    m_user.reset();
    m_programa.reset();
}

// With SitePrincipal on the existing local copy, the help treats the site as reachable.
// manualOffline instead points it at a missing "sem-site" path to get the no-connection message.
void TestAjuda::online() {
    QVERIFY(ctx().CONFIG->writeString("SITES", "SitePrincipal", m_site));
}

void TestAjuda::legalBasisBySegment_data() {
    QTest::addColumn<QString>("codigo");
    QTest::addColumn<QString>("aberto");
    QTest::addColumn<QString>("mensagem");
    // Codes 04 and 23 open pages under SiteLegislacao, and 25 and 26 open PDFs under
    // SitePrincipal. Any other code, numeric or not, opens nothing and returns the message.
    QTest::newRow("04") << "04"
                        << "https://leis.example/legislacao/convenios/2017/CV111_17"
                        << "";
    QTest::newRow("23") << "23"
                        << "https://leis.example/legislacao/protocolos/2005/pt020_05"
                        << "";
    QTest::newRow("25") << "25"
                        << "/empresas/sistemas/orvelim/files/conv_ICMS_199-17.pdf"
                        << "";
    QTest::newRow("26") << "26"
                        << "/empresas/sistemas/orvelim/files/conv_ICMS_200-17.pdf"
                        << "";
    QTest::newRow("other code") << "01"
                                << ""
                                << "Link do vínculo legal não disponibilizado aqui!";
    QTest::newRow("not a number") << "XX"
                                  << ""
                                  << "Link do vínculo legal não disponibilizado aqui!";
}

void TestAjuda::legalBasisBySegment() {
    QFETCH(QString, codigo);
    QFETCH(QString, aberto);
    QFETCH(QString, mensagem);
    online();
    QVERIFY(ctx().CONFIG->writeString("SITES", "SiteLegislacao", "https://leis.example/"));
    QCOMPARE(Convnio1991Click(ctx(), codigo, abre()), mensagem);
    if (aberto.isEmpty()) {
        QVERIFY(m_abertos.isEmpty());
    } else {
        QCOMPARE(m_abertos.size(), 1);
        // Only the end is checked, because the prefix comes from whichever setting the code uses.
        // A path that starts with '/' must sit exactly under m_site, as with the PDFs for 25 and
        // 26.
        QVERIFY2(m_abertos.first().endsWith(aberto), qPrintable(m_abertos.first()));
        if (aberto.startsWith('/'))
            QCOMPARE(m_abertos.first(), m_site + aberto);
    }
}

void TestAjuda::manualOffline() {
    QVERIFY(ctx().CONFIG->writeString("SITES", "SitePrincipal",
                                      QUrl::fromLocalFile(m_programa->filePath("sem-site")).toString()));
    QCOMPARE(Manual1Click(ctx(), abre()), MensagemSemConexao());
    QVERIFY(m_abertos.isEmpty());
    // When offline, the manual returns the no-connection text before opening anything and pushes
    // no status to the user.
    QVERIFY(m_user->statuses.isEmpty());
}

void TestAjuda::manualOpenFails() {
    online();
    QVERIFY(Manual1Click(ctx(), abre()).isEmpty());
    QCOMPARE(m_abertos, QStringList{m_site + "/empresas/sistemas/orvelim/kvt_qz_manual.pdf"});
    // The same click, now with the opener reporting failure, returns the help's error text instead
    // of an empty string.
    m_abreOk = false;
    QCOMPARE(Manual1Click(ctx(), abre()), QString("Não foi possível abrir o arquivo de ajuda!"));
}

void TestAjuda::documentsGoToTheFileOpener_data() {
    QTest::addColumn<QString>("comando"); // "manual" or the segment code of "Vínculo legal"
    QTest::addColumn<QString>("documento");
    QTest::addColumn<bool>("aceita");
    QTest::newRow("manual opened") << "manual"
                                   << "/empresas/sistemas/orvelim/kvt_qz_manual.pdf" << true;
    QTest::newRow("manual, no program") << "manual"
                                        << "/empresas/sistemas/orvelim/kvt_qz_manual.pdf" << false;
    QTest::newRow("legal basis 25, no program") << "25"
                                                << "/empresas/sistemas/orvelim/files/conv_ICMS_199-17.pdf" << false;
    QTest::newRow("legal basis 26 opened") << "26"
                                           << "/empresas/sistemas/orvelim/files/conv_ICMS_200-17.pdf" << true;
}

// The help's documents on the site's local copy go to the program's opener for files, which says whether a program
// took them: a desktop with no program for a PDF gets the help's message.
void TestAjuda::documentsGoToTheFileOpener() {
    QFETCH(QString, comando);
    QFETCH(QString, documento);
    QFETCH(bool, aceita);
    online();
    QStringList entregues;
    // entregues is captured by reference, so AbreNoSistema is cleared right after the call, while
    // entregues is still alive and before any QCOMPARE can leave the function early.
    ctx().AbreNoSistema = [&entregues, aceita](const QString& arquivo) {
        entregues << arquivo;
        return aceita;
    };
    const AbreEndereco abre = AbreNoNavegador(ctx());
    const QString mensagem = comando == "manual" ? Manual1Click(ctx(), abre) : Convnio1991Click(ctx(), comando, abre);
    ctx().AbreNoSistema = nullptr;
    // AbreNoNavegador turns an address under the local site into a file path: the source site
    // folder followed by the document's path on the site.
    QCOMPARE(entregues, QStringList{QStringLiteral(KVT_SOURCE_DIR "/standins/site") + documento});
    QCOMPARE(mensagem, aceita ? QString() : QString("Não foi possível abrir o arquivo de ajuda!"));
}

void TestAjuda::shippedSiteHasEveryPage_data() {
    QTest::addColumn<QString>("comando"); // "manual", a segment code of "Vínculo legal", or "link" + a LinkAjuda
    QTest::addColumn<QString>("pagina");
    QTest::newRow("manual") << "manual"
                            << "/empresas/sistemas/orvelim/kvt_qz_manual.pdf";
    QTest::newRow("legal basis 04") << "04"
                                    << "/legislacao/convenios/2017/CV111_17";
    QTest::newRow("legal basis 23") << "23"
                                    << "/legislacao/protocolos/2005/pt020_05";
    QTest::newRow("legal basis 25") << "25"
                                    << "/empresas/sistemas/orvelim/files/conv_ICMS_199-17.pdf";
    QTest::newRow("legal basis 26") << "26"
                                    << "/empresas/sistemas/orvelim/files/conv_ICMS_200-17.pdf";
    QTest::newRow("help and installation") << "link" + QString::number(int(LinkAjuda::AjudaInstalacao)) << "/csm";
    QTest::newRow("transmitter page") << "link" + QString::number(int(LinkAjuda::PaginaTransmissor))
                                      << "/empresas/plxkrv/index.html";
    QTest::newRow("password page") << "link" + QString::number(int(LinkAjuda::SenhaSistema)) << "/sol/index.html";
}

// With the shipped site as every site, each address the program opens on it reaches a page of the shipped copy: a
// folder's address opens its index.html, as a web server gives it.
void TestAjuda::shippedSiteHasEveryPage() {
    QFETCH(QString, comando);
    QFETCH(QString, pagina);
    online();
    QStringList entregues;
    ctx().AbreNoSistema = [&entregues](const QString& arquivo) {
        entregues << arquivo;
        // Only an existing regular file counts as opened, so an empty message proves the delivered
        // path names a real file in the shipped copy.
        return QFileInfo(arquivo).isFile();
    };
    const AbreEndereco abre = AbreNoNavegador(ctx());
    QString mensagem;
    if (comando == "manual")
        mensagem = Manual1Click(ctx(), abre);
    else if (comando.startsWith("link"))
        mensagem = AbreLink(ctx(), LinkAjuda(comando.mid(4).toInt()), 0, abre);
    else
        mensagem = Convnio1991Click(ctx(), comando, abre);
    ctx().AbreNoSistema = nullptr;
    QVERIFY2(mensagem.isEmpty(), qPrintable(mensagem));
    QCOMPARE(entregues, QStringList{QStringLiteral(KVT_SOURCE_DIR "/standins/site") + pagina});
}

void TestAjuda::linksFromSettings_data() {
    QTest::addColumn<int>("link");
    QTest::addColumn<QString>("endereco");
    // Each link is built from its own setting: the help link from SiteAtendimento with
    // IdCatalogoAtendimento as sys_id, the transmitter page from SitePrincipal, and the password
    // page from SiteSecundario. The slash that setting ends with still yields a single slash
    // before "sol/".
    QTest::newRow("help and installation")
        << int(LinkAjuda::AjudaInstalacao) << "https://atende.example/csm?id=catalog_item_info&sys_id=abc123";
    QTest::newRow("transmitter page") << int(LinkAjuda::PaginaTransmissor) << "%SITE%/empresas/plxkrv/index.html";
    QTest::newRow("password page") << int(LinkAjuda::SenhaSistema) << "https://segundo.example/sol/";
}

void TestAjuda::linksFromSettings() {
    QFETCH(int, link);
    QFETCH(QString, endereco);
    online();
    QVERIFY(ctx().CONFIG->writeString("SITES", "SiteAtendimento", "https://atende.example"));
    QVERIFY(ctx().CONFIG->writeString("SITES", "SiteSecundario", "https://segundo.example/"));
    QVERIFY(ctx().CONFIG->writeString("SITES", "IdCatalogoAtendimento", "abc123"));
    // %SITE% is filled in here, since m_site is only known once init has run.
    endereco.replace("%SITE%", m_site);
    QVERIFY(AbreLink(ctx(), LinkAjuda(link), 0, abre()).isEmpty());
    QCOMPARE(m_abertos, QStringList{endereco});
}

void TestAjuda::linksDisabledAfterNetworkError_data() {
    QTest::addColumn<int>("link");
    QTest::addColumn<bool>("abre");
    QTest::newRow("help and installation") << int(LinkAjuda::AjudaInstalacao) << false;
    // Given the error code, the help and password links return "Modo de busca desabilitado!" and
    // open nothing, while the transmitter page opens as usual.
    QTest::newRow("transmitter page does not check") << int(LinkAjuda::PaginaTransmissor) << true;
    QTest::newRow("password page") << int(LinkAjuda::SenhaSistema) << false;
}

void TestAjuda::linksDisabledAfterNetworkError() {
    QFETCH(int, link);
    QFETCH(bool, abre);
    online();
    // this-> is needed because the fetched bool abre hides the member function of the same name.
    const QString mensagem = AbreLink(ctx(), LinkAjuda(link), 12029, this->abre());
    QCOMPARE(mensagem, abre ? QString() : QString("Modo de busca desabilitado!"));
    QCOMPARE(m_abertos.size(), abre ? 1 : 0);
}

void TestAjuda::aboutShowsVersion() {
    TfSobre sobre;
    // The window is shown twice to check that showing it again rebuilds the memo to the same 10
    // lines rather than adding to them.
    for (int i = 0; i < 2; ++i) {
        sobre.show();
        const QStringList linhas = sobre.Memo1->toPlainText().split('\n');
        QCOMPARE(linhas.size(), 10);
        QCOMPARE(linhas.last(), "        Versão: " + VersaoAtual());
        QCOMPARE(linhas.at(2), QString("        KVT - Orvelim Bravelo"));
        sobre.hide();
    }
}

void TestAjuda::versionHistoryOnce() {
    TfVersoes versoes;
    // The second click must leave the text unchanged, and the first version header must appear
    // exactly once, so nothing is appended twice.
    versoes.Verses1Click();
    const QString primeiro = versoes.RichEdit1->toPlainText();
    versoes.Verses1Click();
    QCOMPARE(versoes.RichEdit1->toPlainText(), primeiro);
    QCOMPARE(primeiro.count("Versão: 1.1.0.8 - (ß) 01/10/2026"), 1);
    QVERIFY(primeiro.contains("Motivação: 1 - "));
    QVERIFY(primeiro.contains("Versão: 1.0.0.0 - (ß) 00/00/0000"));
    QVERIFY(primeiro.contains("Motivação..........: 1 - Distribuição para testes destinados a usuários específicos."));
    QVERIFY(primeiro.startsWith("I m p o r t a n t e:"));
    QVERIFY(versoes.RichEdit1->isReadOnly());
    // A read-only view with its cursor at 0 opens at the top of the history.
    QCOMPARE(versoes.RichEdit1->textCursor().position(), 0);
}

QTEST_MAIN(TestAjuda)
#include "TestAjuda.moc"
