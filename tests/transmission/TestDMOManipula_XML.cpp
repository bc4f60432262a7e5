// The finished transmission file: header, integrity value by the rule the revenue office checks, .zib copy, refusal
// of content already transmitted.

#include "DMOManipula_XML.h"

#include "Context.h"
#include "FailDevice.h"
#include "MidiaDeTeste.h"
#include "ProgramaDeTeste.h"
#include "ScriptedUserPort.h"
#include "Windows1252.h"
#include "uCompacta.h"
#include "uDataModulo.h"
#include "uSistema.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

namespace {
// The declarant's CNPJ shared by every test here; the .zib names checked below carry it, as in
// KVT_P_26_12345678000195_20250305.zib.
const QString kCnpj = QStringLiteral("12345678000195");
}

// Each test gets a fresh ProgramaDeTeste from init, which cleanup drops, so the files and
// registers one test writes are not seen by the next.
class TestDMOManipula_XML : public QObject {
    Q_OBJECT

private:
    // Owned fixture; ctx() dereferences it, so ctx() may be used only between init and cleanup.
    std::unique_ptr<ProgramaDeTeste> m_programa;
    Context& ctx() const { return m_programa->contexto(); }

private Q_SLOTS:
    void init() {
        m_programa = std::make_unique<ProgramaDeTeste>();
        // A fixture that failed to set up stops the test before any file is written.
        QVERIFY(m_programa->isValid());
    }
    void cleanup() { m_programa.reset(); }

    void writesHeaderIntegrityAndZib() {
        // Collects what the code under test tells the user; a clean generation here is expected to
        // leave its messages empty.
        ScriptedUserPort usuario(ctx());
        // The name holds ã and €: € has the byte 0x80 in Windows-1252 and no place in ISO-8859-1,
        // so the check on the body's bytes below shows the body is written in Windows-1252
        // although the header declares ISO-8859-1.
        const QString corpo =
            corpoDeTeste(kCnpj, QStringLiteral("Posto São João € Ltda"), QStringLiteral("MODO PRODUCAO"), 3);
        // The date in the name is read as yyyyMMdd: 20250305 comes out in the header as 05/03/2025
        // for both data_inicial and data_final.
        const QString xml = geraMidiaDeTeste(ctx(), nomeMidia(kCnpj, QStringLiteral("20250305")), kCnpj,
                                             QStringLiteral("Posto"), corpo);
        QVERIFY(!xml.isEmpty());
        // Read as raw bytes so that the encoding and the CR LF endings are checked exactly as
        // written.
        const QByteArray bytes = leArquivo(xml);

        // Header lines as laid out, body as given, Windows-1252 bytes, CR LF.
        QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<arquivo>\r\n<cabecalho>\r\n"));
        QVERIFY(bytes.contains("<identificador>12345678000195</identificador>\r\n"));
        QVERIFY(bytes.contains("<data_inicial>05/03/2025</data_inicial>\r\n<data_final>05/03/2025</data_final>\r\n"));
        QVERIFY(bytes.contains("Posto S\xE3o Jo\xE3o \x80 Ltda"));
        QVERIFY(bytes.endsWith("</listaProdutos>\r\n</dados>\r\n</arquivo>\r\n"));
        // The integrity element is the last child of cabecalho, right after complemento.
        QVERIFY(bytes.contains("<complemento></complemento>\r\n<verificador_integridade>"));
        QVERIFY(bytes.contains("</verificador_integridade>\r\n</cabecalho>\r\n"));
        // The integrity value in the header must agree with the file's bytes when checked apart
        // from the writer.
        QVERIFY(verificadorConfereExterno(bytes));

        // The copy's name is the file's base name with .zib, inside DirZIB.
        const QString zib = ctx().DirZIB + QStringLiteral("/KVT_P_26_12345678000195_20250305.zib");
        QVERIFY(QFile::exists(zib));
        // Equal bytes mean the copy decompresses, with Python's zlib, to exactly the transmission
        // file.
        QCOMPARE(descomprimePython(zib), bytes);
        QVERIFY(usuario.messages.isEmpty());
        // Nothing left beside the files.
        QCOMPARE(QDir(ctx().DirXML).entryList(QDir::Files).size(), 1);
        QCOMPARE(QDir(ctx().DirZIB).entryList(QDir::Files).size(), 1);
    }

    // Bytes of transmission files written by an earlier build of the program, kept as their SHA-256: however the
    // file comes to be written, the same declarant and body give these bytes, and its copy still reads back whole
    // with Python's zlib. The large case spans many compression blocks.
    void fileBytesUnchanged_data() {
        QTest::addColumn<int>("produtos");
        QTest::addColumn<QByteArray>("sha256");
        QTest::newRow("3 products") << 3
                                    << QByteArray("b4117fe865a404cf31e17993c0201705ee5175f0f826110d5155b1973bed6ae8");
        QTest::newRow("30000 products") << 30000
                                        << QByteArray(
                                               "d5c87c80e5ca0be97e5c96b0dc0b0d2ac726281e77dee6ba518f04025fe58675");
    }
    void fileBytesUnchanged() {
        QFETCH(int, produtos);
        QFETCH(QByteArray, sha256);
        ScriptedUserPort usuario(ctx());
        const QString corpo =
            corpoDeTeste(kCnpj, QStringLiteral("Posto São João € Ltda"), QStringLiteral("MODO PRODUCAO"), produtos);
        const QString xml = geraMidiaDeTeste(ctx(), nomeMidia(kCnpj, QStringLiteral("20250305")), kCnpj,
                                             QStringLiteral("Posto"), corpo);
        QVERIFY(!xml.isEmpty());
        const QByteArray bytes = leArquivo(xml);
        // toHex gives lower-case hex, matching the literals in the data rows.
        QCOMPARE(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(), sha256);
        QCOMPARE(descomprimePython(ctx().DirZIB + QStringLiteral("/KVT_P_26_12345678000195_20250305.zib")), bytes);
    }

    void sameContentRefused() {
        ScriptedUserPort usuario(ctx());
        const QString nome = nomeMidia(kCnpj, QStringLiteral("20250305"));
        const QString corpo = corpoDeTeste(kCnpj, QStringLiteral("Posto"), QStringLiteral("MODO PRODUCAO"), 2);
        const QString xml = geraMidiaDeTeste(ctx(), nome, kCnpj, QStringLiteral("Posto"), corpo);
        QVERIFY(!xml.isEmpty());
        const QByteArray primeiro = leArquivo(xml);
        // Takes the 40 characters that follow the opening tag, which is 25 characters long; that
        // is the value written into CD_SHA1.
        const QString verificador =
            QString::fromLatin1(primeiro.mid(primeiro.indexOf("<verificador_integridade>") + 25, 40));

        // The register holds the value in lower case: the look-up ignores case.
        DataSet& registro = ctx().dm->cdsTransmissoes_Realizadas;
        // Plants a register row as if this content had already been transmitted under protocol
        // 20250305140709001; the protocol fields are the ones the refusal message repeats.
        QVERIFY(registro.append());
        registro.setValue(QStringLiteral("CD_SHA1"), verificador.toLower());
        registro.setValue(QStringLiteral("CD_FONTE_MD5"), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
        registro.setValue(QStringLiteral("XNOME"), QStringLiteral("Posto"));
        registro.setValue(QStringLiteral("CNPJ"), kCnpj);
        registro.setValue(QStringLiteral("NR_PROTOCOLO"), QStringLiteral("20250305140709001"));
        registro.setValue(QStringLiteral("DT_PROTOCOLO"), QStringLiteral("05/03/2025"));
        registro.setValue(QStringLiteral("HR_PROTOCOLO"), QStringLiteral("14:07:09"));
        registro.setValue(QStringLiteral("QT_TENTATIVAS"), 0);
        QVERIFY(registro.post());

        // Built from the file name's base: KVT_P_26_12345678000195_20250305.zib in DirZIB.
        const QString zib =
            ctx().DirZIB + QStringLiteral("/") + QFileInfo(nome).completeBaseName() + QStringLiteral(".zib");
        const QByteArray zibAntes = leArquivo(zib);
        QString erro;
        // The refusal returns false but leaves erro empty: it reaches the user as one message, not
        // as an error.
        QVERIFY(!GravaCabecalhoArquivoXML(ctx(), xml, nullptr, corpo, true, &erro));
        QVERIFY(erro.isEmpty());
        QCOMPARE(usuario.messages.size(), 1);
        QVERIFY(usuario.lastMessage().startsWith(
            QStringLiteral("Já existe uma transmissão realizada para este mesmo conteúdo!\n\n")));
        // The message lists protocol number, date, time and QT_TENTATIVAS (0), each on its own
        // line.
        QVERIFY(usuario.lastMessage().contains(QStringLiteral("\n20250305140709001\n05/03/2025\n14:07:09\n0\n")));
        // Neither the file nor its copy is rewritten when the content is refused.
        QCOMPARE(leArquivo(xml), primeiro);
        QCOMPARE(leArquivo(zib), zibAntes);

        // Another generation time is other content.
        QVERIFY(GravaCabecalhoArquivoXML(ctx(), xml, nullptr,
                                         corpoDeTeste(kCnpj, QStringLiteral("Posto"), QStringLiteral("MODO PRODUCAO"),
                                                      2, QStringLiteral("05/03/2025 14:07:10")),
                                         true, &erro));
        QVERIFY(usuario.lastMessage().startsWith(QStringLiteral("Mídia de transmissão gerada como ") + nome));
        QVERIFY(usuario.lastMessage().contains(QStringLiteral("Esse arquivo encontra-se disponível")));
    }

    void failuresLeaveEarlierFile_data() {
        QTest::addColumn<QString>("nome");
        QTest::addColumn<QString>("corpo");
        // A valid one-product body that each row breaks in a different way.
        const QString bom = corpoDeTeste(kCnpj, QStringLiteral("Posto"), QStringLiteral("MODO PRODUCAO"), 1);
        // A raw < inside the product name leaves the body not well-formed.
        QTest::newRow("raw < in a value")
            << nomeMidia(kCnpj, QStringLiteral("20250305"))
            << QString(bom).replace(QStringLiteral("Produto 0001"), QStringLiteral("Produto <0001"));
        // 30 February is no real day, so a name whose date part is 20250230 is refused.
        QTest::newRow("no such day") << nomeMidia(kCnpj, QStringLiteral("20250230")) << bom;
        QTest::newRow("DOCTYPE in the body")
            << nomeMidia(kCnpj, QStringLiteral("20250305")) << QStringLiteral("<!DOCTYPE x>") + bom;
    }
    void failuresLeaveEarlierFile() {
        QFETCH(QString, nome);
        QFETCH(QString, corpo);
        ScriptedUserPort usuario(ctx());
        const QString xml = ctx().DirXML + QStringLiteral("/") + nome;
        // An earlier file at the target path that every failure must leave as it is.
        QVERIFY(gravaArquivo(xml, "earlier file"));
        // Makes sure the declarant row exists, so each failure comes from the row's input.
        if (!ctx().dm->cdsDeclarantes.locate(QStringLiteral("CNPJ"), kCnpj)) {
            ctx().dm->cdsDeclarantes.append();
            ctx().dm->cdsDeclarantes.setValue(QStringLiteral("CNPJ"), kCnpj);
            ctx().dm->cdsDeclarantes.setValue(QStringLiteral("XNOME"), QStringLiteral("Posto"));
            QVERIFY(ctx().dm->cdsDeclarantes.post());
        }
        QString erro;
        QVERIFY(!GravaCabecalhoArquivoXML(ctx(), xml, nullptr, corpo, true, &erro));
        // Unlike the refusal of transmitted content, these failures are reported through erro.
        QVERIFY(!erro.isEmpty());
        QCOMPARE(leArquivo(xml), QByteArray("earlier file"));
        // No copy is made and no extra file appears next to the earlier one.
        QVERIFY(QDir(ctx().DirZIB).entryList(QDir::Files).isEmpty());
        QCOMPARE(QDir(ctx().DirXML).entryList(QDir::Files).size(), 1);
    }

    // A new file whose compressed copy cannot be written, or whose write breaks midway, leaves the earlier pair.
    void pairKeptWhenEitherWriteFails_data() {
        QTest::addColumn<int>("parte"); // 0 the transmission file, 1 its compressed copy, -1 the copies' folder
        // Bytes the failing device takes before it fails; 0 fails on the first write.
        QTest::addColumn<qint64>("limite");
        QTest::newRow("transmission file cut midway") << 0 << qint64(100);
        QTest::newRow("compressed copy refused at once") << 1 << qint64(0);
        QTest::newRow("compressed copy cut midway") << 1 << qint64(5);
        QTest::newRow("copies' folder unusable") << -1 << qint64(0);
    }
    void pairKeptWhenEitherWriteFails() {
        QFETCH(int, parte);
        QFETCH(qint64, limite);
        ScriptedUserPort usuario(ctx());
        const QString nome = nomeMidia(kCnpj, QStringLiteral("20250305"));
        const QString xml =
            geraMidiaDeTeste(ctx(), nome, kCnpj, QStringLiteral("Posto"),
                             corpoDeTeste(kCnpj, QStringLiteral("Posto"), QStringLiteral("MODO PRODUCAO"), 2));
        QVERIFY(!xml.isEmpty());
        // The copy's path is derived from the transmission file's path.
        const QString zib = CaminhoZibDaMidia(ctx(), xml);
        const QByteArray xmlAntes = leArquivo(xml), zibAntes = leArquivo(zib);
        // The earlier copy must exist and hold bytes, so the comparisons after the failure mean
        // something.
        QVERIFY(!zibAntes.isEmpty());
        // Differs from the earlier body in product count and generation time, so a write that went
        // through would show.
        const QString corpoNovo = corpoDeTeste(kCnpj, QStringLiteral("Posto"), QStringLiteral("MODO PRODUCAO"), 3,
                                               QStringLiteral("05/03/2025 15:00:00"));
        QString erro;
        // The folder case runs through GravaCabecalhoArquivoXML, since it fails without any device
        // being wrapped.
        if (parte < 0) {
            // The copies' folder replaced by a file: no compressed copy can be made there.
            const QString pastaZib = ctx().DirZIB;
            // The folder is removed and a plain file put at its path.
            QVERIFY(QDir(pastaZib).removeRecursively());
            QVERIFY(gravaArquivo(pastaZib, "not a folder"));
            QVERIFY(!GravaCabecalhoArquivoXML(ctx(), xml, nullptr, corpoNovo, false, &erro));
            QCOMPARE(leArquivo(xml), xmlAntes);
            // The error names the .zib that could not be written.
            QVERIFY2(erro.contains(QFileInfo(zib).fileName()), qPrintable(erro));
            QCOMPARE(QDir(ctx().DirXML).entryList(QDir::Files), QStringList{nome});
            return;
        }
        std::unique_ptr<FailDevice> falha;
        // falha receives the failing device, which must outlive the call that uses the wrap.
        const PairDeviceWrap envolve = failPart(parte, limite, falha);
        // Called directly so that the wrap can make one of the two writes fail; the body goes in
        // as Windows-1252 bytes.
        QVERIFY(!GravaMidiaComCopia(ctx(), xml, toWindows1252(corpoNovo), ComprimirDados("novo"), &erro, envolve));
        QCOMPARE(leArquivo(xml), xmlAntes);
        QCOMPARE(leArquivo(zib), zibAntes);
        // The device's failure text is kept in the error, together with the name of whichever file
        // failed.
        QVERIFY2(erro.contains(QStringLiteral("No space left on device")), qPrintable(erro));
        QVERIFY2(erro.contains(QFileInfo(parte == 0 ? xml : zib).fileName()), qPrintable(erro));
        QCOMPARE(QDir(ctx().DirXML).entryList(QDir::Files), QStringList{nome});
        QCOMPARE(QDir(ctx().DirZIB).entryList(QDir::Files), QStringList{QFileInfo(zib).fileName()});
    }

    // A generation killed between putting the new file in place and its compressed copy is finished at the next
    // start; killed before, the earlier pair stays.
    void interruptedGenerationSettledAtStart_data() {
        QTest::addColumn<bool>("novaNoLugar");
        QTest::newRow("killed before the new file took its place") << false;
        QTest::newRow("killed between the two renames") << true;
    }
    void interruptedGenerationSettledAtStart() {
        QFETCH(bool, novaNoLugar);
        const QString xml = ctx().DirXML + QStringLiteral("/") + nomeMidia(kCnpj, QStringLiteral("20250305"));
        const QString zib = CaminhoZibDaMidia(ctx(), xml);
        // Lays out the folders as a killed generation leaves them: with novaNoLugar the new file
        // is already in place and the earlier one waits as .anterior; without it the earlier file
        // is in place and the new one waits as .novo; either way the new copy waits as .zib.novo.
        QVERIFY(gravaArquivo(xml, novaNoLugar ? "xml novo" : "xml anterior"));
        QVERIFY(gravaArquivo(zib, "zib anterior"));
        QVERIFY(gravaArquivo(zib + QStringLiteral(".novo"), "zib novo"));
        if (novaNoLugar)
            QVERIFY(gravaArquivo(xml + QStringLiteral(".anterior"), "xml anterior"));
        else
            QVERIFY(gravaArquivo(xml + QStringLiteral(".novo"), "xml novo"));
        // Returns the names of the transmission files it settled: one here in both cases.
        QCOMPARE(RecuperaGravacoesDeMidias(ctx()), QStringList{QFileInfo(xml).fileName()});
        // With the new file in place the new copy is put in place too; otherwise both new files
        // are dropped and the earlier pair stays.
        QCOMPARE(leArquivo(xml), novaNoLugar ? QByteArray("xml novo") : QByteArray("xml anterior"));
        QCOMPARE(leArquivo(zib), novaNoLugar ? QByteArray("zib novo") : QByteArray("zib anterior"));
        // No suffixed file is left in either folder.
        QCOMPARE(QDir(ctx().DirXML).entryList(QDir::Files), QStringList{QFileInfo(xml).fileName()});
        QCOMPARE(QDir(ctx().DirZIB).entryList(QDir::Files), QStringList{QFileInfo(zib).fileName()});
        // A second run finds nothing left to settle.
        QVERIFY(RecuperaGravacoesDeMidias(ctx()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDMOManipula_XML)
#include "TestDMOManipula_XML.moc"
