/*
 * Tests the table writers: the CSV writer to a device or to a file path, and the XML writer that
 * adds a declarant record. The checks cover exact bytes, a round trip through the CSV loader,
 * reading by Python's csv module and by xmllint, status messages, write failures at chosen byte
 * offsets, empty tables, and that a failed file write leaves the earlier file in place. The
 * helpers build a fixed three-row product table with a hidden digest column and a one-row
 * declarant table, and every test builds its own.
 */
#include "uGravaDadosTabela.h"

#include "DataSet.h"
#include "FailDevice.h"
#include "FilePermissionsBind.h"
#include "Context.h"
#include "ScriptedUserPort.h"
#include "uCarregaTexto.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The field order here is the order the positional values in linha are matched against, and CD_MD5
// is hidden so the writers are expected to leave it out.
void montaTabela(DataSet& t) {
    t.addField(FieldDef::of("CPROD", FieldType::String, 10));
    t.addField(FieldDef::of("XPROD", FieldType::String, 40));
    t.addField(FieldDef::of("VALOR", FieldType::Float));
    t.addField(FieldDef::of("QTD", FieldType::Integer));
    t.addField(FieldDef::of("DATA", FieldType::Date));
    t.addField(FieldDef::of("CD_MD5", FieldType::String, 32).asHidden());
    t.createDataSet();
}

// Values are set by position, so each list must follow the field order of the table it fills; a
// null QVariant leaves that field empty.
void linha(DataSet& t, const QVariantList& valores) {
    t.append();
    for (int i = 0; i < valores.size(); ++i)
        t.setValue(i, valores.at(i));
    QVERIFY2(t.post(), qPrintable(t.lastError()));
}

// The rows cover markup characters and an accented letter (A1), a pipe and a CR LF inside a value
// plus all-null fields (A2), and an empty string, a fraction and a negative count (A3).
void preenche(DataSet& t) {
    montaTabela(t);
    linha(t, {"A1", QString::fromUtf8("Peça <1> & \"x\" 'y'"), 1234.5, 3, QDate(2025, 3, 5), "DIGEST"});
    linha(t, {"A2", "a|b\r\nc", QVariant(), QVariant(), QVariant(), QVariant()});
    linha(t, {"A3", "", 0.125, -2, QDate(2024, 12, 31), QVariant()});
}

void cadastro(DataSet& c) {
    c.addField(FieldDef::of("CNPJ", FieldType::String, 14));
    c.addField(FieldDef::of("IEST", FieldType::String, 13));
    c.addField(FieldDef::of("XNOME", FieldType::String, 70));
    c.addField(FieldDef::of("CD_SEGMENTO", FieldType::String, 2));
    c.createDataSet();
    linha(c, {"00000000000183", "1234567890123", "Auto & Cia", "25"});
}

// A failed query returns "<falhou>" rather than an empty string, so it can never match an expected
// empty value; xmllint's trailing newline is chopped so the result compares to the bare text.
QString xpath(const QString& arquivo, const QString& expressao) {
    QProcess xmllint;
    xmllint.start(QStringLiteral("/usr/bin/xmllint"), {"--xpath", expressao, arquivo});
    xmllint.waitForFinished();
    QByteArray saida = xmllint.readAllStandardOutput();
    if (saida.endsWith('\n'))
        saida.chop(1);
    return xmllint.exitCode() == 0 ? QString::fromUtf8(saida) : QStringLiteral("<falhou>");
}

} // namespace

class TestGravaDadosTabela : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void csvBytes();
    void csvVoltaPeloCarregador();
    void csvLeitorIndependente();
    void csvArquivo();
    void falhaDeGravacao_data();
    void falhaDeGravacao();
    void xmlLeitorIndependente();
    void xmlSemLinhas();
    void xmlArquivoPreservadoNaFalha();
};

void TestGravaDadosTabela::csvBytes() {
    DataSet t;
    preenche(t);
    t.setRecNo(2);
    QBuffer destino;
    destino.open(QIODevice::WriteOnly);
    QString erro;
    QVERIFY(GravaDadosComoCSV(destino, t, &erro));
    // The expected bytes show Windows-1252 (ç is the single byte E7), a decimal comma,
    // day/month/year dates, an empty field for each null, a trailing pipe on every line and no
    // CD_MD5. In "a|b\r\nc" the pipe, the CR and the LF each become one space, which gives "a b
    // c".
    QCOMPARE(destino.data(), QByteArray("CPROD|XPROD|VALOR|QTD|DATA|\r\n"
                                        "A1|Pe\xE7"
                                        "a <1> & \"x\" 'y'|1234,5|3|05/03/2025|\r\n"
                                        "A2|a b  c||||\r\n"
                                        "A3||0,125|-2|31/12/2024|\r\n"));
    QCOMPARE(t.recNo(), 2); // the current row is put back
}

void TestGravaDadosTabela::csvVoltaPeloCarregador() {
    DataSet t;
    preenche(t);
    QBuffer destino;
    destino.open(QIODevice::WriteOnly);
    QVERIFY(GravaDadosComoCSV(destino, t));
    destino.close();
    DataSet lida;
    montaTabela(lida);
    destino.open(QIODevice::ReadOnly);
    CargaTexto carga;
    QString erro;
    // Read back into a table of the same layout, the decimal comma and the date format must parse
    // to the original values.
    QVERIFY2(CarregaArquivoDeDadosCSV(destino, lida, carga, &erro), qPrintable(erro));
    QCOMPARE(carga.registros, 3);
    QVERIFY(carga.erros.isEmpty());
    lida.first();
    QCOMPARE(lida.value("VALOR").toDouble(), 1234.5);
    QCOMPARE(lida.value("DATA").toDate(), QDate(2025, 3, 5));
    QCOMPARE(lida.text("XPROD"), QString::fromUtf8("Peça <1> & \"x\" 'y'"));
    lida.last();
    QCOMPARE(lida.value("QTD").toLongLong(), -2);
}

void TestGravaDadosTabela::csvLeitorIndependente() {
    Context ctx;
    DataSet t;
    preenche(t);
    QTemporaryDir dir;
    const QString arquivo = dir.filePath("dados.csv");
    QVERIFY(GravaDadosComoCSV(ctx, arquivo, t));
    QProcess python;
    // Four rows are expected: the titles plus three products. Each row has six fields because the
    // trailing pipe adds an empty last field after the five visible columns; rows[1][1] is the
    // first product's name and rows[3][2] is the third row's value.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {"-c",
                  "import csv,sys\n"
                  "rows=list(csv.reader(open(sys.argv[1],encoding='cp1252',newline=''),delimiter='|',"
                  "quoting=csv.QUOTE_NONE))\n"
                  "print(len(rows), set(len(r) for r in rows), rows[1][1], rows[3][2])",
                  arquivo});
    QVERIFY(python.waitForFinished());
    QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
             QString::fromUtf8("4 {6} Peça <1> & \"x\" 'y' 0,125"));
}

void TestGravaDadosTabela::csvArquivo() {
    Context ctx;
    ScriptedUserPort port(ctx);
    DataSet t;
    preenche(t);
    QTemporaryDir dir;
    const QString arquivo = dir.filePath("saida.csv");
    QVERIFY(GravaDadosComoCSV(ctx, arquivo, t));
    // The port records every status the writer shows, and exactly two are expected in order: the
    // start message with the path, then the completion word.
    QCOMPARE(port.statuses, (QStringList{QStringLiteral("Gravando dados como CSV para o arquivo: ") + arquivo +
                                             QStringLiteral(". Aguarde..."),
                                         QString::fromUtf8("Concluído")}));
    QFile f(arquivo);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().startsWith("CPROD|XPROD|VALOR|QTD|DATA|\r\nA1|"));
}

// Each limit is a byte offset placed inside a different part of the full output, so the failure
// hits the titles, a row, the XML header, the product list or the closing tags.
void TestGravaDadosTabela::falhaDeGravacao_data() {
    QTest::addColumn<bool>("xml");
    QTest::addColumn<qint64>("limite");
    QTest::newRow("CSV titles") << false << qint64(5);
    QTest::newRow("CSV second row") << false << qint64(80);
    QTest::newRow("XML header") << true << qint64(10);
    QTest::newRow("XML products") << true << qint64(300);
    QTest::newRow("XML closing") << true << qint64(-5); // counted from the end
}

void TestGravaDadosTabela::falhaDeGravacao() {
    QFETCH(bool, xml);
    QFETCH(qint64, limite);
    DataSet t;
    preenche(t);
    DataSet c;
    cadastro(c);
    QBuffer completo;
    completo.open(QIODevice::WriteOnly);
    QVERIFY(xml ? GravaXmlDados(completo, t, c) : GravaDadosComoCSV(completo, t));
    // A negative limit counts back from the end of the full output. With an N-byte XML document,
    // -5 becomes N-5, which falls inside the closing tags.
    if (limite < 0)
        limite += completo.data().size();
    QVERIFY(completo.data().size() > limite); // the limit falls inside the document
    // The full output was first written to a buffer only to measure its size; the limited device
    // then gets the same content, and the writer must report failure with the standard error text.
    FailDevice destino(limite);
    destino.open(QIODevice::WriteOnly);
    QString erro;
    QVERIFY(!(xml ? GravaXmlDados(destino, t, c, &erro) : GravaDadosComoCSV(destino, t, &erro)));
    QVERIFY2(erro.startsWith(QStringLiteral("Ocorreu um erro ao gravar o arquivo")), qPrintable(erro));
}

void TestGravaDadosTabela::xmlLeitorIndependente() {
    DataSet t;
    preenche(t);
    DataSet c;
    cadastro(c);
    QTemporaryDir dir;
    const QString arquivo = dir.filePath("dados.xml");
    QString mensagem;
    QVERIFY(GravaXmlDados(arquivo, t, c, mensagem));
    QCOMPARE(mensagem, QStringLiteral("Gravação concluída para o arquivo de destino: ") + arquivo);
    QCOMPARE(xpath(arquivo, "count(/contextoArquivo/orvelim/produtos/produto)"), "3");
    QCOMPARE(xpath(arquivo, "string(/contextoArquivo/dadosDeclarante/xNome)"), "Auto & Cia");
    QCOMPARE(xpath(arquivo, "string(//dadosDeclarante/cd_segmento)"), "25");
    QCOMPARE(xpath(arquivo, "string(//produto[1]/xprod)"), QString::fromUtf8("Peça <1> & \"x\" 'y'"));
    // The value 1234.5 is expected as "1234,50" while 0.125 keeps three decimals, and the null
    // quantity of row 2 is expected as "0" rather than empty.
    QCOMPARE(xpath(arquivo, "string(//produto[1]/valor)"), "1234,50");
    QCOMPARE(xpath(arquivo, "string(//produto[3]/valor)"), "0,125");
    QCOMPARE(xpath(arquivo, "string(//produto[1]/data)"), "05/03/2025");
    QCOMPARE(xpath(arquivo, "string(//produto[2]/qtd)"), "0");
    QCOMPARE(xpath(arquivo, "string(//produto[2]/xprod)"), "a|b\r\nc"); // the line end reads back unchanged
    // The hidden digest column must not appear as an element in the XML either.
    QCOMPARE(xpath(arquivo, "count(//cd_md5)"), "0");
    QFile f(arquivo);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<contextoArquivo>\r\n"));
}

// The declarant table has no fields and the product table has no rows, yet the writer must still
// emit an empty IEST element and an empty products list with all closing tags.
void TestGravaDadosTabela::xmlSemLinhas() {
    DataSet t;
    montaTabela(t);
    DataSet c;
    QBuffer destino;
    destino.open(QIODevice::WriteOnly);
    QVERIFY(GravaXmlDados(destino, t, c));
    QVERIFY(destino.data().contains("<dadosDeclarante>\r\n  <IEST></IEST>"));
    QVERIFY(destino.data().endsWith("  <produtos>\r\n  </produtos>\r\n </orvelim>\r\n</contextoArquivo>\r\n"));
}

void TestGravaDadosTabela::xmlArquivoPreservadoNaFalha() {
    QTemporaryDir dir;
    const QString pasta = dir.filePath("sem_escrita");
    QVERIFY(QDir().mkdir(pasta));
    const QString arquivo = pasta + "/dados.xml";
    QFile anterior(arquivo);
    QVERIFY(anterior.open(QIODevice::WriteOnly));
    anterior.write("anterior");
    anterior.close();
    // With the folder set to read and search only, no new file can be created inside it, so the
    // write has to fail while the earlier file stays readable.
    QVERIFY(QFile::setPermissions(pasta, QFile::ReadOwner | QFile::ExeOwner));
    FilePermissionsBind vale;
    QVERIFY(vale.active());
    DataSet t;
    preenche(t);
    DataSet c;
    QString mensagem;
    const bool ok = GravaXmlDados(arquivo, t, c, mensagem);
    // Permissions are restored before any check, because a failing QVERIFY returns at once and the
    // temporary folder must stay writable for its removal.
    QFile::setPermissions(pasta, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!ok);
    QVERIFY(!mensagem.isEmpty());
    QVERIFY(!mensagem.startsWith(QStringLiteral("Gravação concluída")));
    QVERIFY(anterior.open(QIODevice::ReadOnly));
    QCOMPARE(anterior.readAll(), QByteArray("anterior"));
}

QTEST_MAIN(TestGravaDadosTabela)
#include "TestGravaDadosTabela.moc"
