/*
 * Checks the compression tools: naming the decompression target, decompressing a .zib beside
 * itself while remembering the folder under PARAMETROS/DirDescomp, compacting an XML into the ZIB
 * folder, and the .zib menu item. Before each test, init builds a fresh ProgramaDeTeste, a
 * ScriptedUserPort bound to its context and an extra temporary folder. cleanup releases them in
 * reverse order, so the port goes before the context it refers to. Every user exchange is read
 * back from the port's recorded messages, questions, captions, defaults and statuses.
 */
#include "uFerramentasCompressao.h"

#include "ArquivosDeTeste.h"
#include "Context.h"
#include "IniFile.h"
#include "ProgramaDeTeste.h"
#include "ScriptedUserPort.h"
#include "uCompacta.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// CRLF line ends included, since round trips are compared byte for byte.
const QByteArray kXml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<arquivo><dados>1</dados></arquivo>\r\n";

// Exact text expected when CONFIG.INI cannot be written.
const QString kErro9 = QStringLiteral("Erro 9 - Ocorreu um erro ao gravar no arquivo CONFIG.INI!\nProvável restrição "
                                      "de privilégios de gravação na pasta da aplicação.");

} // namespace

class TestFerramentasCompressao : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramaDeTeste> m_programa;
    std::unique_ptr<ScriptedUserPort> m_usuario;
    std::unique_ptr<QTemporaryDir> m_outra; // a folder outside the program's

    Context& ctx() { return m_programa->contexto(); }
    // Empty until a successful decompression stores a folder.
    QString dirDescomp() { return ctx().CONFIG->readString("PARAMETROS", "DirDescomp"); }

private Q_SLOTS:
    void init() {
        m_programa = std::make_unique<ProgramaDeTeste>();
        QVERIFY(m_programa->isValid());
        m_usuario = std::make_unique<ScriptedUserPort>(ctx());
        m_outra = std::make_unique<QTemporaryDir>();
        QVERIFY(m_outra->isValid());
    }
    void cleanup() {
        m_outra.reset();
        m_usuario.reset();
        m_programa.reset();
    }

    // Per these rows, each ".zib" suffix of the file name, in any case, becomes ".xml", even when
    // repeated; another extension is also replaced; folder names are untouched; an empty target
    // means already ".xml" or no extension at all.
    void alvo_data() {
        QTest::addColumn<QString>("arquivo");
        QTest::addColumn<QString>("alvo");
        QTest::newRow("zib") << "/p/x.zib"
                             << "/p/x.xml";
        QTest::newRow("upper case") << "/p/X.ZIB"
                                    << "/p/X.xml";
        QTest::newRow("twice") << "/p/a.zib.zib"
                               << "/p/a.xml.xml";
        QTest::newRow("mixed case twice") << "/p/a.Zib.zIB"
                                          << "/p/a.xml.xml";
        QTest::newRow("folder holding the extension") << "/p.zib/x.zib"
                                                      << "/p.zib/x.xml";
        QTest::newRow("other extension") << "/p/midia.dat"
                                         << "/p/midia.xml";
        QTest::newRow("already xml") << "/p/x.xml"
                                     << "";
        QTest::newRow("no extension") << "/p.d/x"
                                      << "";
    }
    void alvo() {
        QFETCH(QString, arquivo);
        QFETCH(QString, alvo);
        QCOMPARE(AlvoDescompressao(arquivo), alvo);
    }

    // x.zib gives x.xml beside it, said OK; the next dialog opens in that folder.
    void descomprime() {
        // Before anything is remembered, the dialog folder falls back to DirZIB.
        QCOMPARE(PastaDescompressao(ctx()), ctx().DirZIB);
        const QString zib = m_outra->filePath("x.zib");
        QVERIFY(gravaArquivo(zib, ComprimirDados(kXml)));
        // The old x.xml is replaced without a question, since no answers are queued.
        QVERIFY(gravaArquivo(m_outra->filePath("x.xml"), "antigo"));
        QVERIFY(DescomprimirArquivo(ctx(), zib));
        QCOMPARE(leArquivo(m_outra->filePath("x.xml")), kXml);
        QCOMPARE(m_usuario->messages, QStringList{"Descompressão OK"});
        // Canonical paths, so links or different spellings of the temporary path do not break the
        // comparison.
        QCOMPARE(QFileInfo(PastaDescompressao(ctx())).canonicalFilePath(),
                 QFileInfo(m_outra->path()).canonicalFilePath());
        // The status line is cleared once the work ends.
        QCOMPARE(m_usuario->lastStatus(), QString());
    }

    // A file that is not a zlib stream, or one cut short: the error is said, no target is written, an existing one
    // stays, and the stored folder does not move.
    void arquivoDanificado_data() {
        QTest::addColumn<QByteArray>("conteudo");
        QTest::newRow("not zlib") << QByteArray("isto não é zlib");
        // The first 12 bytes of a valid stream, so the data ends early.
        QTest::newRow("cut short") << ComprimirDados(kXml).left(12);
        QTest::newRow("empty") << QByteArray();
    }
    void arquivoDanificado() {
        QFETCH(QByteArray, conteudo);
        const QString zib = m_outra->filePath("y.zib");
        QVERIFY(gravaArquivo(zib, conteudo));
        QVERIFY(gravaArquivo(m_outra->filePath("y.xml"), "antigo"));
        QVERIFY(!DescomprimirArquivo(ctx(), zib));
        QCOMPARE(m_usuario->messages.size(), 1);
        QVERIFY(m_usuario->messages.first().startsWith("Erro ao descompactar o arquivo!"));
        QCOMPARE(leArquivo(m_outra->filePath("y.xml")), QByteArray("antigo"));
        // A failed decompression leaves the stored folder unset.
        QVERIFY(dirDescomp().isEmpty());
        // Only y.zib and y.xml remain, so no partial or temporary output is left.
        QCOMPARE(QDir(m_outra->path()).entryList(QDir::Files).size(), 2);
    }

    // A chosen ".xml" file would be its own target: refused, the file intact.
    void proprioAlvoRecusado() {
        const QString xml = m_outra->filePath("z.xml");
        QVERIFY(gravaArquivo(xml, ComprimirDados(kXml)));
        QVERIFY(!DescomprimirArquivo(ctx(), xml));
        QVERIFY(m_usuario->lastMessage().startsWith("Erro ao descompactar o arquivo!"));
        // The source is not touched when refused.
        QCOMPARE(leArquivo(xml), ComprimirDados(kXml));
    }

    // The folder cannot be remembered: told with the tool's own number, and the decompression still says OK.
    void pastaNaoGravada() {
        QTemporaryDir outra;
        // A plain file named "arquivo" makes the INI's parent path a file, so writing CONFIG
        // fails.
        QVERIFY(gravaArquivo(outra.filePath("arquivo"), "x"));
        IniFile semGravacao(outra.filePath("arquivo/CONFIG_KVT.ini"));
        IniFile* original = ctx().CONFIG;
        // Swapped in and restored before any check, so a failing check cannot leave ctx pointing
        // at this local IniFile after it is destroyed.
        ctx().CONFIG = &semGravacao;
        const QString zib = m_outra->filePath("x.zib");
        QVERIFY(gravaArquivo(zib, ComprimirDados(kXml)));
        const bool ok = DescomprimirArquivo(ctx(), zib);
        ctx().CONFIG = original;
        QVERIFY(ok);
        // The save error is shown before the success message.
        QCOMPARE(m_usuario->messages, (QStringList{kErro9, "Descompressão OK"}));
        QCOMPARE(leArquivo(m_outra->filePath("x.xml")), kXml);
    }

    // The compression item: the XML file goes to the ZIB folder under its name with ".zib"; an existing file is
    // replaced only after the user agrees.
    void compacta_data() {
        QTest::addColumn<bool>("existe");
        QTest::addColumn<bool>("resposta");
        QTest::newRow("new") << false << false;
        QTest::newRow("existing, yes") << true << true;
        QTest::newRow("existing, no") << true << false;
    }
    void compacta() {
        QFETCH(bool, existe);
        QFETCH(bool, resposta);
        const QString xml = ctx().DirXML + "/KVT_H_01_1.xml";
        const QString zib = ctx().DirZIB + "/KVT_H_01_1.zib";
        QVERIFY(gravaArquivo(xml, kXml));
        if (existe)
            QVERIFY(gravaArquivo(zib, "antigo"));
        m_usuario->answers = {resposta};
        const bool feito = CompactarXmlParaZib(ctx(), xml);
        // Done when no target existed, or the user agreed to overwrite.
        QCOMPARE(feito, !existe || resposta);
        QCOMPARE(m_usuario->questions.size(), existe ? 1 : 0);
        if (existe) {
            QCOMPARE(m_usuario->questions.first(), "O arquivo de destino da compactação (" +
                                                       QDir::toNativeSeparators(zib) +
                                                       ") já existe!\n\nDeseja continuar mesmo assim sobrepondo o "
                                                       "arquivo?");
            QCOMPARE(m_usuario->questionCaptions.first(), QString("Compactação para .zib"));
            // The overwrite question defaults to no.
            QCOMPARE(m_usuario->questionDefaults.first(), false);
        }
        if (!feito) {
            QCOMPARE(leArquivo(zib), QByteArray("antigo"));
            return;
        }
        // The written .zib decodes back to exactly kXml through descomprimePython.
        QCOMPARE(descomprimePython(zib), kXml);
        QVERIFY(m_usuario->statuses.contains("Compactando. Aguarde..."));
    }

    // The ".zib" item: other extensions refused; the ".xml" beside it written after the overwrite question.
    void descompacta() {
        const QString dat = m_outra->filePath("m.dat");
        QVERIFY(gravaArquivo(dat, ComprimirDados(kXml)));
        // A non-.zib file is refused before anything is written beside it.
        QVERIFY(!DescompactarArquivoZib(ctx(), dat));
        QCOMPARE(m_usuario->messages, QStringList{"Extensão do arquivo selecionado deve corresponder a um tipo .zib!"});
        QVERIFY(!QFile::exists(m_outra->filePath("m.xml")));

        // Forget the refusal so the next checks see only new exchanges.
        m_usuario->clear();
        // An upper-case extension is accepted.
        const QString zib = m_outra->filePath("m.ZIB");
        QVERIFY(gravaArquivo(zib, ComprimirDados(kXml)));
        QVERIFY(gravaArquivo(m_outra->filePath("m.xml"), "antigo"));
        // Declining the overwrite keeps the old m.xml and makes the call fail.
        m_usuario->answers = {false};
        QVERIFY(!DescompactarArquivoZib(ctx(), zib));
        QCOMPARE(leArquivo(m_outra->filePath("m.xml")), QByteArray("antigo"));
        m_usuario->answers = {true};
        QVERIFY(DescompactarArquivoZib(ctx(), zib));
        QCOMPARE(leArquivo(m_outra->filePath("m.xml")), kXml);
        QCOMPARE(m_usuario->lastMessage(), QString("Desompactação concluída para o mesmo diretório do arquivo fonte"));
        QVERIFY(m_usuario->statuses.contains("Descompactando. Aguarde..."));
    }
};

QTEST_GUILESS_MAIN(TestFerramentasCompressao)
#include "TestFerramentasCompressao.moc"
