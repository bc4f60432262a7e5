/*
 * Tests the loading and writing of the declarants register, a pipe-separated file with a header
 * and CRLF line ends, through RecuperaBackupDeclarante, GravaDadosDeclarante and
 * EscreveArquivoDeclarantes. Each test runs in a fresh temporary folder. init creates a scripted
 * user port and calls reabre, which builds a new Context and data module on the same folder, so
 * calling it again plays a second run of the program. Tests write raw bytes to the files, load
 * them, and then compare the table, the messages shown to the user and the bytes written back.
 * Accented text is compared as single Windows-1252 bytes.
 */
#include "AtomicWrite.h"

#include "Context.h"
#include "DataSet.h"
#include "FailDevice.h"
#include "ScriptedUserPort.h"
#include "Windows1252.h"
#include "uArquivoDeclarantes.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uSistema.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Every field name is followed by "|", including the last, and the line ends in CRLF.
const QByteArray Cabecalho = "ID|CNPJ|IEST|XNOME|DS_SEGMENTO|CD_SEGMENTO|CD_SEGMENTO_APLICADO|QT_ERROS|\r\n";

// Returns the marker instead of failing when the file cannot be opened, so a missing file shows up
// as a byte mismatch in the comparison.
QByteArray le(const QString& arquivo) {
    QFile f(arquivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<ausente>");
}

// QVERIFY in a void helper only returns from the helper, so the calling test goes on after a
// failed open.
void escreve(const QString& arquivo, const QByteArray& bytes) {
    QFile f(arquivo);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

class TestArquivoDeclarantes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest calls init before and cleanup after every test function, and again for each data row.
    void init();
    void cleanup();
    void roundTripWithAccents();
    void restoreFromCopy_data();
    void restoreFromCopy();
    void badLinesReportedOthersLoad_data();
    void badLinesReportedOthersLoad();
    void headerWithoutLastBar();
    void appliedSegmentDerived_data();
    void appliedSegmentDerived();
    void codeTakenFromTheDescription_data();
    void codeTakenFromTheDescription();
    void copyOnlyGrows();
    void nothingWrittenWithoutChangesOrAfterScrambling();
    void copyNameTouchesOnlyTheFileName();
    void pendingRowAtEnd_data();
    void pendingRowAtEnd();
    void firstLineWithoutHeaderKept_data();
    void firstLineWithoutHeaderKept();
    void writeFailingMidwayKeepsTheFile_data();
    void writeFailingMidwayKeepsTheFile();
    void lineEndsReadAlike_data();
    void lineEndsReadAlike();

private:
    void reabre(); // a new run of the program on the same folder
    QString txt() const { return m_dir->filePath("Declarantes.txt"); }
    QString bkp() const { return m_dir->filePath("Declarantes.bkp"); }
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedUserPort> m_user;
    std::unique_ptr<Context> m_ctx; // each run of the program has its own records
    std::unique_ptr<Tdm> m_dm;
    Context& ctx() const { return *m_ctx; }
};

void TestArquivoDeclarantes::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_user = std::make_unique<ScriptedUserPort>();
    reabre();
}

void TestArquivoDeclarantes::cleanup() {
    m_dm.reset();
    m_ctx.reset();
    m_user.reset();
    m_dir.reset();
}

void TestArquivoDeclarantes::reabre() {
    // The old data module goes first, while the Context it was built on still exists.
    m_dm.reset();
    m_ctx = std::make_unique<Context>();
    // The user port is kept across reopenings, so its messages and scripted answers carry over
    // from one run to the next.
    m_ctx->defineUsuario(m_user.get());
    m_dm = std::make_unique<Tdm>(*m_ctx, m_dir->path());
    InstalaEventosDeclarantes(*m_ctx, m_dm->cdsDeclarantes);
}

void TestArquivoDeclarantes::roundTripWithAccents() {
    DataSet& t = m_dm->cdsDeclarantes;
    const QStringList nomes{"AÇÚCAR & CIA", "Pão de Ló Ltda"};
    for (int i = 0; i < 2; ++i) {
        QVERIFY(t.append());
        t.setValue("ID", i + 1);
        t.setValue("CNPJ", i ? "11444777000161" : "11222333000181");
        t.setValue("IEST", i ? "" : "123");
        t.setValue("XNOME", nomes.at(i));
        t.setValue("DS_SEGMENTO", "01 - Veículos");
        t.setValue("CD_SEGMENTO", "01");
        t.setValue("CD_SEGMENTO_APLICADO", "P1");
        QVERIFY(t.post());
    }
    // Posting rows raises the change counter, and a successful write sets it back to 0.
    QVERIFY(ctx().cdsDeclarantesTag > 0);
    QString erro;
    QVERIFY2(GravaDadosDeclarante(ctx(), &erro), qPrintable(erro));
    QCOMPARE(ctx().cdsDeclarantesTag, 0);
    // Rows are written highest ID first, and a QT_ERROS that was never set is written empty. The
    // literal is split after hex escapes such as \xed so that the letter after the escape is not
    // read as another hex digit.
    const QByteArray esperado = Cabecalho + "2|11444777000161||P\xe3o de L\xf3 Ltda|01 - Ve\xed"
                                            "culos|01|P1||\r\n"
                                            "1|11222333000181|123|A\xc7\xda"
                                            "CAR & CIA|01 - Ve\xed"
                                            "culos|01|P1||\r\n";
    QCOMPARE(le(txt()), esperado);
    // With no copy beforehand, the first write also creates the .bkp file with the same bytes.
    QCOMPARE(le(bkp()), esperado);

    reabre();
    QVERIFY(RecuperaBackupDeclarante(ctx()));
    DataSet& n = m_dm->cdsDeclarantes;
    QCOMPARE(n.recordCount(), 2);
    // MaiorIdDeclarantes is the highest ID read from the file, here 2.
    QCOMPARE(ctx().MaiorIdDeclarantes, 2);
    QVERIFY(ctx().ConsiderarProcedimentoDados);
    n.first();
    QCOMPARE(n.text("XNOME"), nomes.at(1));
    n.next();
    QCOMPARE(n.text("XNOME"), nomes.at(0));
    QVERIFY(n.isNull("QT_ERROS"));
    QVERIFY(m_user->messages.isEmpty());
    // Every loaded row counts as a change, so the end of the run writes the same bytes again.
    QVERIFY(GravaDadosDeclarante(ctx()));
    QCOMPARE(le(txt()), esperado);
}

void TestArquivoDeclarantes::restoreFromCopy_data() {
    QTest::addColumn<QByteArray>("registro"); // "-" : no register file
    QTest::addColumn<int>("linhas");
    const QByteArray um = Cabecalho + "1|11222333000181||UM|01 - X|01|P1|0|\r\n";
    // A missing or empty register is rebuilt from the copy. A register holding only the header
    // counts as content, so it is kept and 0 rows are loaded.
    QTest::newRow("missing register") << QByteArray("-") << 1;
    QTest::newRow("empty register") << QByteArray() << 1;
    QTest::newRow("header only stays") << Cabecalho << 0;
    QTest::newRow("own rows stay, whatever the copy") << um << 1;
}

void TestArquivoDeclarantes::restoreFromCopy() {
    QFETCH(QByteArray, registro);
    QFETCH(int, linhas);
    // The copy holds ID 7, so a restore shows up in MaiorIdDeclarantes.
    const QByteArray copia = Cabecalho + "7|11444777000161||DA COPIA|01 - X|01|P1|0|\r\n";
    escreve(bkp(), copia);
    if (registro != "-")
        escreve(txt(), registro);
    QVERIFY(RecuperaBackupDeclarante(ctx()));
    QCOMPARE(m_dm->cdsDeclarantes.recordCount(), linhas);
    // Mirrors the data rows above: only a missing or empty register is replaced by the copy.
    const bool restaurado = registro == "-" || registro.isEmpty();
    QCOMPARE(le(txt()), restaurado ? copia : registro);
    if (restaurado)
        QCOMPARE(ctx().MaiorIdDeclarantes, 7);
}

void TestArquivoDeclarantes::badLinesReportedOthersLoad_data() {
    QTest::addColumn<QByteArray>("linhaRuim");
    QTest::addColumn<QString>("inicio");
    QTest::addColumn<bool>("mantida");
    // The message starts with the rejected value (empty here, hence the double space), then the
    // field name and the line as read. An empty line is reported as a missing CNPJ but is not
    // written back.
    QTest::newRow("missing CNPJ") << QByteArray("5||9|SEM CNPJ|01 - X|01|P1|0|")
                                  << "Erro ao gravar o valor  do campo CNPJ!\n\nLinha lida: 5||9|SEM CNPJ|" << true;
    QTest::newRow("ID not a number") << QByteArray("X5|11222333000181||NOME|01 - X|01|P1|0|")
                                     << "Erro ao gravar o valor X5 do campo ID!\n\nLinha lida: X5|" << true;
    QTest::newRow("empty line") << QByteArray("") << "Erro ao gravar o valor  do campo CNPJ!" << false;
}

void TestArquivoDeclarantes::badLinesReportedOthersLoad() {
    QFETCH(QByteArray, linhaRuim);
    QFETCH(QString, inicio);
    QFETCH(bool, mantida);
    // The bad line sits between two good ones, so loading must carry on past it.
    const QByteArray arquivo = Cabecalho + "3|11444777000161||TRES|01 - X|01|P1|0|\r\n" + linhaRuim + "\r\n" +
                               "1|34028316000103||UM|01 - X|01|P1|0|\r\n";
    escreve(txt(), arquivo);
    QVERIFY(RecuperaBackupDeclarante(ctx()));
    // Exactly one message is expected for the one bad line, and it ends with the prompt to skip to
    // the next line.
    QCOMPARE(m_user->messages.size(), 1);
    QVERIFY2(m_user->messages.first().startsWith(inicio), qPrintable(m_user->messages.first()));
    QVERIFY(m_user->messages.first().endsWith("Clique OK para ignorar e passar à análise da próxima linha"));
    QCOMPARE(m_dm->cdsDeclarantes.recordCount(), 2);
    // 3 is the highest ID among the rows that loaded; the 5 on the rejected line does not count.
    QCOMPARE(ctx().MaiorIdDeclarantes, 3);

    // The rewrite at the end of the run keeps the line that could not be loaded.
    QVERIFY(GravaDadosDeclarante(ctx()));
    const QByteArray escrito = le(txt());
    // The header plus two rows give 3 line ends, and a kept bad line adds a fourth.
    QCOMPARE(escrito.count("\r\n"), mantida ? 4 : 3);
    if (mantida)
        QVERIFY(escrito.contains("\r\n" + linhaRuim + "\r\n"));
    QVERIFY(escrito.contains("|TRES|") && escrito.contains("|UM|"));
}

void TestArquivoDeclarantes::firstLineWithoutHeaderKept_data() {
    QTest::addColumn<QByteArray>("arquivo");
    QTest::addColumn<QStringList>("nomes"); // XNOME of the rows, in the table's order
    const QByteArray um = "1|11222333000181||PRIMEIRO|01 - X|01|P1|0|\r\n";
    const QByteArray dois = "2|11444777000161||SEGUNDO|01 - X|01|P1|0|\r\n";
    // With or without a header, the rows end up highest ID first.
    QTest::newRow("header") << Cabecalho + um + dois << QStringList{"SEGUNDO", "PRIMEIRO"};
    QTest::newRow("no header") << um + dois << QStringList{"SEGUNDO", "PRIMEIRO"};
    // A lone row without a header must still load as a row rather than be taken for the header.
    QTest::newRow("no header, one row") << um << QStringList{"PRIMEIRO"};
    // The five bytes the code page leaves undefined are kept as they were read.
    QTest::newRow("undefined bytes") << Cabecalho + "1|11222333000181||A\x81\x8d\x8f\x90\x9dZ|01 - X|01|P1|0|\r\n"
                                     << QStringList{QString::fromUtf8("A\u0081\u008d\u008f\u0090\u009dZ")};
}

void TestArquivoDeclarantes::firstLineWithoutHeaderKept() {
    QFETCH(QByteArray, arquivo);
    QFETCH(QStringList, nomes);
    escreve(txt(), arquivo);
    QVERIFY(RecuperaBackupDeclarante(ctx()));
    DataSet& t = m_dm->cdsDeclarantes;
    QStringList lidos;
    for (t.first(); !t.eof(); t.next())
        lidos << t.text("XNOME");
    QCOMPARE(lidos, nomes);
    QVERIFY(m_user->messages.isEmpty());
    QVERIFY(GravaDadosDeclarante(ctx()));
    // Written back with its header, every row kept, every byte as read.
    const QByteArray gravado = le(txt());
    // A file read without a header gets one when it is written.
    QVERIFY(gravado.startsWith(Cabecalho));
    // Each line of the input except the header must appear in the output with its LF; splitting on
    // LF leaves the CR on each piece, so the CRLF ends are checked too.
    for (const QByteArray& linha : arquivo.split('\n'))
        if (!linha.isEmpty() && linha + '\n' != Cabecalho)
            QVERIFY2(gravado.contains(linha + '\n'), linha.constData());
}

void TestArquivoDeclarantes::writeFailingMidwayKeepsTheFile_data() {
    QTest::addColumn<qint64>("limite");
    // The header is 75 bytes long, so a limit of 0 fails at once, 10 stops inside the header and
    // 100 stops inside the first row.
    QTest::newRow("nothing taken") << qint64(0);
    QTest::newRow("cut in the header") << qint64(10);
    QTest::newRow("cut in a row") << qint64(100);
}

void TestArquivoDeclarantes::writeFailingMidwayKeepsTheFile() {
    QFETCH(qint64, limite);
    const QByteArray anterior = Cabecalho + "1|11222333000181||UM|01 - X|01|P1|0|\r\n";
    escreve(txt(), anterior);
    QVERIFY(RecuperaBackupDeclarante(ctx()));
    DataSet& t = m_dm->cdsDeclarantes;
    ctx().ConsiderarProcedimentoDados = false; // the row's checks are not what this test is about
    QVERIFY(t.append());
    t.setValue("ID", 2);
    t.setValue("CNPJ", "11444777000161");
    t.setValue("XNOME", "NOVO");
    t.setValue("DS_SEGMENTO", "01 - X");
    t.setValue("CD_SEGMENTO", "01");
    QVERIFY2(t.post(), qPrintable(t.lastError()));
    QString erro;
    // The writer is run through saveThroughFailDevice, and the register must keep its previous
    // bytes whichever point the write stopped at.
    QVERIFY(!saveThroughFailDevice(
        txt(), limite, [this, &t](QIODevice& d, QString* e) { return EscreveArquivoDeclarantes(ctx(), d, t, e); },
        &erro));
    QCOMPARE(le(txt()), anterior);
    // The error must carry the device's failure text and the file path in native separators.
    QVERIFY2(erro.contains(QStringLiteral("No space left on device")), qPrintable(erro));
    QVERIFY2(erro.contains(QDir::toNativeSeparators(txt())), qPrintable(erro));
}

void TestArquivoDeclarantes::headerWithoutLastBar() {
    // The last name is lost without its "|"; XNOME is a visible field, so it is read from the end of the line.
    escreve(txt(), "ID|CNPJ|IEST|DS_SEGMENTO|CD_SEGMENTO|CD_SEGMENTO_APLICADO|QT_ERROS|XNOME\r\n"
                   "4|11222333000181|1|01 - X|01|P1|0|NOME FINAL|\r\n");
    QVERIFY(RecuperaBackupDeclarante(ctx()));
    QCOMPARE(m_dm->cdsDeclarantes.recordCount(), 1);
    QCOMPARE(m_dm->cdsDeclarantes.text("XNOME"), QString("NOME FINAL"));
}

void TestArquivoDeclarantes::appliedSegmentDerived_data() {
    QTest::addColumn<QString>("codigo");
    QTest::addColumn<QString>("aplicado");
    // The file's code drives the applied layout: 25 and 26 give P2, 04 gives P3, 01 gives P1, and
    // an empty code gives P2. One-digit codes are mapped too, with 4 giving P3 and 7 giving P1.
    QTest::newRow("25") << "25"
                        << "P2";
    QTest::newRow("26") << "26"
                        << "P2";
    QTest::newRow("04") << "04"
                        << "P3";
    QTest::newRow("01") << "01"
                        << "P1";
    QTest::newRow("empty") << ""
                           << "P2";
    QTest::newRow("one letter 4") << "4"
                                  << "P3";
    QTest::newRow("one letter 7") << "7"
                                  << "P1";
}

void TestArquivoDeclarantes::appliedSegmentDerived() {
    QFETCH(QString, codigo);
    QFETCH(QString, aplicado);
    // The description "xx" names no segment, so only the code decides the result, and the P9 in
    // the file must be replaced.
    escreve(txt(), Cabecalho + "1|11222333000181||NOME|xx|" + codigo.toLatin1() + "|P9|0|\r\n");
    QVERIFY(RecuperaBackupDeclarante(ctx()));
    QCOMPARE(m_dm->cdsDeclarantes.text("CD_SEGMENTO_APLICADO"), aplicado);
}

void TestArquivoDeclarantes::codeTakenFromTheDescription_data() {
    QTest::addColumn<QString>("descricao");
    QTest::addColumn<QString>("codigoNoArquivo");
    QTest::addColumn<QString>("codigo");
    QTest::addColumn<QString>("aplicado");
    // An empty code is taken from the number that starts the description, or from the P1 of the
    // test segment. A code already in the file wins over the description, and with no usable code
    // the applied layout falls back to P2.
    QTest::newRow("17, typed on the page") << "17 - Artigos de papelaria"
                                           << ""
                                           << "17"
                                           << "P1";
    QTest::newRow("04, typed on the page") << "04 - Cimentos"
                                           << ""
                                           << "04"
                                           << "P3";
    QTest::newRow("25, typed on the page") << "25 - Veículos automotores novos"
                                           << ""
                                           << "25"
                                           << "P2";
    QTest::newRow("test segment") << "P1 Atribuição genérica - TESTES P1"
                                  << ""
                                  << "P1"
                                  << "P1";
    QTest::newRow("code in the file wins") << "17 - Artigos de papelaria"
                                           << "26"
                                           << "26"
                                           << "P2";
    QTest::newRow("neither code nor description") << ""
                                                  << ""
                                                  << ""
                                                  << "P2";
    QTest::newRow("description naming no segment") << "Papelaria"
                                                   << ""
                                                   << ""
                                                   << "P2";
}

// A row with an empty code whose description names a segment (every row typed on the register page before the page
// stored the code) takes its code and applied layout from the description, and the next write keeps the code.
void TestArquivoDeclarantes::codeTakenFromTheDescription() {
    QFETCH(QString, descricao);
    QFETCH(QString, codigoNoArquivo);
    QFETCH(QString, codigo);
    QFETCH(QString, aplicado);
    // toWindows1252 turns the accented descriptions into the file's single-byte form.
    escreve(txt(),
            Cabecalho + toWindows1252("1|11222333000181||NOME|" + descricao + "|" + codigoNoArquivo + "||0|\r\n"));
    QVERIFY(RecuperaBackupDeclarante(ctx()));
    DataSet& t = m_dm->cdsDeclarantes;
    QCOMPARE(t.recordCount(), 1);
    QCOMPARE(t.text("DS_SEGMENTO"), descricao);
    QCOMPARE(t.text("CD_SEGMENTO"), codigo);
    QCOMPARE(t.text("CD_SEGMENTO_APLICADO"), aplicado);
    QVERIFY(GravaDadosDeclarante(ctx()));
    reabre();
    QVERIFY(RecuperaBackupDeclarante(ctx()));
    QCOMPARE(m_dm->cdsDeclarantes.text("CD_SEGMENTO"), codigo);
    QCOMPARE(m_dm->cdsDeclarantes.text("CD_SEGMENTO_APLICADO"), aplicado);
}

void TestArquivoDeclarantes::copyOnlyGrows() {
    const QByteArray grande =
        Cabecalho + "2|11444777000161||DOIS|01 - X|01|P1|0|\r\n" + "1|11222333000181||UM|01 - X|01|P1|0|\r\n";
    escreve(txt(), grande);
    // Register and copy start out identical, with two rows each.
    escreve(bkp(), grande);
    QVERIFY(RecuperaBackupDeclarante(ctx()));
    DataSet& t = m_dm->cdsDeclarantes;
    t.first();
    // The scripted answer confirms the delete the program asks about.
    m_user->answers = {true};
    QVERIFY(t.remove()); // rewrites the register only
    QCOMPARE(le(bkp()), grande);
    QVERIFY(GravaDadosDeclarante(ctx()));
    QVERIFY(le(txt()).size() < grande.size());
    QCOMPARE(le(bkp()), grande); // a smaller register leaves the copy alone
}

void TestArquivoDeclarantes::nothingWrittenWithoutChangesOrAfterScrambling() {
    // With no changes, a write creates no file at all.
    QVERIFY(GravaDadosDeclarante(ctx()));
    QVERIFY(!QFile::exists(txt()));
    DataSet& t = m_dm->cdsDeclarantes;
    QVERIFY(t.append());
    t.setValue("CNPJ", "11222333000181");
    t.setValue("XNOME", "X");
    QVERIFY(t.post());
    // Once EmbaralhamentoExecutado is set, neither a write nor a delete puts the table on disk.
    ctx().EmbaralhamentoExecutado = true;
    QVERIFY(GravaDadosDeclarante(ctx()));
    QVERIFY(!QFile::exists(txt()));
    m_user->answers = {true};
    QVERIFY(t.remove());
    QVERIFY(!QFile::exists(txt()));
}

void TestArquivoDeclarantes::copyNameTouchesOnlyTheFileName() {
    // Only the extension of the final file name is replaced, whatever its case, and a ".txt"
    // inside a folder name is left as it is.
    QCOMPARE(NomeCopiaDeclarantes("/opt/a.txt.d/Declarantes.txt"), QString("/opt/a.txt.d/Declarantes.bkp"));
    QCOMPARE(NomeCopiaDeclarantes("/opt/Declarantes.TXT"), QString("/opt/Declarantes.bkp"));
}

void TestArquivoDeclarantes::pendingRowAtEnd_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<bool>("gravado");
    QTest::newRow("edit that passes is posted and written") << "DOIS ALTERADO" << true;
    // The second name holds the field separator "|" and is refused.
    QTest::newRow("refused edit keeps the file and the changes") << "DOIS|ALTERADO" << false;
}

void TestArquivoDeclarantes::pendingRowAtEnd() {
    // The user typed into the register form and closes the window without posting.
    QFETCH(QString, nome);
    QFETCH(bool, gravado);
    const QByteArray dois =
        Cabecalho + "2|11444777000161||DOIS|01 - X|01|P1|0|\r\n" + "1|11222333000181||UM|01 - X|01|P1|0|\r\n";
    escreve(txt(), dois);
    QVERIFY(RecuperaBackupDeclarante(ctx()));
    DataSet& t = m_dm->cdsDeclarantes;
    t.first();
    ctx().ConsiderarProcedimentoDados = false;
    QVERIFY(t.edit());
    t.setValue("XNOME", nome);
    // The end-of-run write handles the edit left pending. When it is refused, one message is
    // shown, the file keeps its bytes and the change counter stays above 0.
    QVERIFY(GravaDadosDeclarante(ctx()) == gravado);
    QCOMPARE(m_user->messages.size(), gravado ? 0 : 1);
    QCOMPARE(le(txt()), gravado ? QByteArray(dois).replace("|DOIS|", "|DOIS ALTERADO|") : dois);
    QCOMPARE(ctx().cdsDeclarantesTag > 0, !gravado);
}

void TestArquivoDeclarantes::lineEndsReadAlike_data() {
    QTest::addColumn<QByteArray>("fim"); // the line end of the file as an editor left it
    QTest::newRow("CR LF") << QByteArray("\r\n");
    QTest::newRow("LF") << QByteArray("\n");
    QTest::newRow("CR") << QByteArray("\r");
}

void TestArquivoDeclarantes::lineEndsReadAlike() {
    QFETCH(QByteArray, fim);
    const QByteArray dois = "2|11444777000161||DOIS|01 - X|01|P1|0|";
    const QByteArray um = "1|11222333000181||UM|01 - X|01|P1|0|";
    // chopped(2) drops the header's CRLF, so every line, the header included, ends with the line
    // end under test.
    const QByteArray arquivo = Cabecalho.chopped(2) + fim + dois + fim + um + fim;
    escreve(txt(), arquivo);
    escreve(bkp(), arquivo);
    QVERIFY(RecuperaBackupDeclarante(ctx()));
    DataSet& t = m_dm->cdsDeclarantes;
    QCOMPARE(t.recordCount(), 2);
    QCOMPARE(ctx().MaiorIdDeclarantes, 2);
    QVERIFY(m_user->messages.isEmpty());

    ctx().ConsiderarProcedimentoDados = false; // the new row's checks are not what this test is about
    QVERIFY(t.append());
    t.setValue("ID", 3);
    t.setValue("CNPJ", "34028316000103");
    t.setValue("XNOME", "TRES");
    t.setValue("DS_SEGMENTO", "01 - X");
    t.setValue("CD_SEGMENTO", "01");
    t.setValue("CD_SEGMENTO_APLICADO", "P1");
    QVERIFY2(t.post(), qPrintable(t.lastError()));
    QString erro;
    QVERIFY2(GravaDadosDeclarante(ctx(), &erro), qPrintable(erro));
    // The rewrite holds every row of the file and the new one, with the program's own line ends.
    const QByteArray esperado = Cabecalho + "3|34028316000103||TRES|01 - X|01|P1||\r\n" + dois + "\r\n" + um + "\r\n";
    QCOMPARE(le(txt()), esperado);
    // The copy started out equal to the register and follows the larger rewrite.
    QCOMPARE(le(bkp()), esperado);
}

// Runs the tests without creating a GUI application object.
QTEST_GUILESS_MAIN(TestArquivoDeclarantes)
#include "TestArquivoDeclarantes.moc"
