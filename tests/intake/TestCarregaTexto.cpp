/*
 * Feeds text to the loaders from uCarregaTexto, which fill an in-memory DataSet, and checks the
 * rows kept, the per-line errors gathered in CargaTexto and the returned message. Sources are a
 * QBuffer over literal bytes, a FailDevice for a read that fails, and real files in a temporary
 * folder for ImportaTextoPipeParaDataSet, which also saves the table to a file. Each test builds
 * the table with montaTabela and reads rows back with linhas, so a field left unset shows as an
 * empty slot between slashes.
 */
#include "uCarregaTexto.h"

#include "DataSet.h"
#include "FailDevice.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A small price table: a required code, a description, a price, a date, a count and a hidden digest.
void montaTabela(DataSet& t) {
    // CPROD is required, so a data line without it is rejected; in the bad-rows case that is the
    // sixth line.
    t.addField(FieldDef::of("CPROD", FieldType::String, 6).asRequired());
    t.addField(FieldDef::of("XPROD", FieldType::String, 20));
    t.addField(FieldDef::of("VALOR", FieldType::Float));
    t.addField(FieldDef::of("DATA", FieldType::Date));
    t.addField(FieldDef::of("QTD", FieldType::Integer));
    // Hidden: the title-less stock loader fills visible fields in order and never this one, so it
    // always reads empty in these tests.
    t.addField(FieldDef::of("CD_MD5", FieldType::String, 32).asHidden());
    // Opens the table; tabelaFechada shows that both loaders refuse a table whose fields were
    // added without this call.
    t.createDataSet();
}

// The rows as "CPROD/XPROD/VALOR/DATA/QTD/CD_MD5" texts, in insertion order.
QStringList linhas(DataSet& t) {
    QStringList r;
    for (t.first(); !t.eof(); t.next()) {
        QStringList v;
        for (int f = 0; f < t.fieldCount(); ++f)
            v << t.text(t.field(f).name);
        r << v.join(u'/');
    }
    return r;
}

} // namespace

class TestCarregaTexto : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void comTitulos_data();
    void comTitulos();
    void dadosCsvSoComBarra();
    void estoque_data();
    void estoque();
    void tabelaFechada();
    void leituraInterrompida();
    void importaEGrava();
    void importaSemRegistros();
    void importaArquivoAusente();
};

// The title line names columns in any case and order and picks the separator, a bar winning over a
// semicolon. Values use a decimal comma with dot thousands, so 1.234,50 is stored as 1234,5. A
// lone E7 byte decodes as ç. Unknown columns are skipped; a missing or blank title line, a title
// line without separator, or one with no table column fails with a message and keeps no row.
void TestCarregaTexto::comTitulos_data() {
    QTest::addColumn<QByteArray>("texto");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("esperado");
    QTest::addColumn<QStringList>("erros");
    QTest::addColumn<QString>("erro");
    QTest::newRow("bars, closing bar, CR LF")
        << QByteArray(
               "CPROD|XPROD|VALOR|DATA|QTD|\r\nA1|Motor|1.234,50|05/03/2025|7|\r\nA2|Porta|2,5|01/01/2025|1|\r\n")
        << true << QStringList{"A1/Motor/1234,5/05/03/2025/7/", "A2/Porta/2,5/01/01/2025/1/"} << QStringList{} << "";
    // No closing separator is needed; 3 lands in the VALOR slot and columns the file does not name
    // stay empty.
    QTest::newRow("hash, LF, no closing separator")
        << QByteArray("CPROD#VALOR\nB1#3\n") << true << QStringList{"B1//3///"} << QStringList{} << "";
    QTest::newRow("semicolon, titles in another case and order")
        << QByteArray("qtd;cprod\n4;C1\n") << true << QStringList{"C1////4/"} << QStringList{} << "";
    QTest::newRow("bar wins over semicolon in the titles")
        << QByteArray("CPROD|XPROD\nD1|a;b\n") << true << QStringList{"D1/a;b////"} << QStringList{} << "";
    QTest::newRow("Windows-1252 text") << QByteArray("CPROD|XPROD\nE1|Pe\xE7"
                                                     "a\n")
                                       << true << QStringList{QString::fromUtf8("E1/Peça////")} << QStringList{} << "";
    QTest::newRow("unknown column passed over")
        << QByteArray("CPROD|COR|QTD\nF1|azul|2\n") << true << QStringList{"F1////2/"} << QStringList{} << "";
    // Line numbers count the title as 1 and include the blank line: G2 fails on abc at 3, the
    // blank fourth line is skipped silently, G3 fails on x at 5, and the line without CPROD fails
    // at 6, so G1 and G5 remain.
    QTest::newRow("bad rows reported, others kept")
        << QByteArray("CPROD|VALOR|QTD\nG1|1|1\nG2|abc|1\n\nG3|2|x\n|3|3\nG5|4|4\n") << true
        << QStringList{"G1//1//1/", "G5//4//4/"} << QStringList{"Linha 3: ", "Linha 5: ", "Linha 6: "} << "";
    QTest::newRow("empty file") << QByteArray() << false << QStringList{} << QStringList{}
                                << QString::fromUtf8("O arquivo não tem a linha de títulos das colunas!");
    QTest::newRow("blank first line") << QByteArray("  \nA|B\n") << false << QStringList{} << QStringList{}
                                      << QString::fromUtf8("O arquivo não tem a linha de títulos das colunas!");
    QTest::newRow("no separator") << QByteArray("CPROD XPROD\nA B\n") << false << QStringList{} << QStringList{}
                                  << QString::fromUtf8(
                                         "A linha de títulos não separa as colunas com \"|\", \"#\" ou \";\"!");
    QTest::newRow("no column of the table")
        << QByteArray("COR|TAMANHO\nazul|2\n") << false << QStringList{} << QStringList{}
        << QString::fromUtf8("Nenhuma coluna do arquivo corresponde a um campo da tabela!");
}

void TestCarregaTexto::comTitulos() {
    QFETCH(QByteArray, texto);
    QFETCH(bool, ok);
    QFETCH(QStringList, esperado);
    QFETCH(QStringList, erros);
    QFETCH(QString, erro);
    DataSet t;
    montaTabela(t);
    QBuffer origem(&texto);
    QVERIFY(origem.open(QIODevice::ReadOnly));
    CargaTexto carga;
    QString mensagem;
    QCOMPARE(CarregaArquivoTexto(origem, t, carga, &mensagem), ok);
    QCOMPARE(mensagem, erro);
    QCOMPARE(linhas(t), esperado);
    // registros must equal the rows kept, and every error begins with its Linha prefix followed by
    // a reason.
    QCOMPARE(carga.registros, esperado.size());
    QCOMPARE(carga.erros.size(), erros.size());
    for (int i = 0; i < erros.size(); ++i) {
        QVERIFY2(carga.erros.at(i).startsWith(erros.at(i)), qPrintable(carga.erros.at(i)));
        QVERIFY(carga.erros.at(i).size() > erros.at(i).size()); // the reason follows the line number
    }
}

// CarregaArquivoDeDadosCSV accepts only a bar between titles: a semicolon header fails and leaves
// the table empty, while the same data with bars and CR LF then loads into the same table and
// carga.
void TestCarregaTexto::dadosCsvSoComBarra() {
    DataSet t;
    montaTabela(t);
    QByteArray texto("CPROD;QTD\nA;1\n");
    QBuffer origem(&texto);
    QVERIFY(origem.open(QIODevice::ReadOnly));
    CargaTexto carga;
    QString erro;
    QVERIFY(!CarregaArquivoDeDadosCSV(origem, t, carga, &erro));
    QCOMPARE(erro, QString::fromUtf8("A linha de títulos não separa as colunas com \"|\"!"));
    QVERIFY(t.isEmpty());

    QByteArray comBarra("CPROD|QTD|\r\nA|1|\r\n");
    QBuffer outra(&comBarra);
    QVERIFY(outra.open(QIODevice::ReadOnly));
    QVERIFY(CarregaArquivoDeDadosCSV(outra, t, carga, &erro));
    QCOMPARE(linhas(t), QStringList{"A////1/"});
}

// RecuperaDadosEstoque reads no title line: each value goes to the next visible field in table
// order, so a title-looking first line is stored as data. Extra values are dropped, missing ones
// stay empty, and a line with an impossible date such as 31/02 is counted as an error and not
// kept.
void TestCarregaTexto::estoque_data() {
    QTest::addColumn<QByteArray>("texto");
    QTest::addColumn<QStringList>("esperado");
    QTest::addColumn<int>("erros");
    QTest::newRow("every visible field in order")
        << QByteArray("A1|Motor|10,5|02/02/2025|3|\r\n") << QStringList{"A1/Motor/10,5/02/02/2025/3/"} << 0;
    QTest::newRow("hidden field never filled, extra values passed over")
        << QByteArray("A1|x|1|01/01/2025|1|DIGEST|mais\n") << QStringList{"A1/x/1/01/01/2025/1/"} << 0;
    QTest::newRow("missing values stay empty") << QByteArray("A1|x\n") << QStringList{"A1/x////"} << 0;
    QTest::newRow("first line is data") << QByteArray("CPROD|XPROD\nA1|x\n")
                                        << QStringList{"CPROD/XPROD////", "A1/x////"} << 0;
    QTest::newRow("bad date reported") << QByteArray("A1|x|1|31/02/2025|1\nA2|y\n") << QStringList{"A2/y////"} << 1;
}

void TestCarregaTexto::estoque() {
    QFETCH(QByteArray, texto);
    QFETCH(QStringList, esperado);
    QFETCH(int, erros);
    DataSet t;
    montaTabela(t);
    QBuffer origem(&texto);
    QVERIFY(origem.open(QIODevice::ReadOnly));
    CargaTexto carga;
    // Returns true even when a line is reported, as the bad-date row shows.
    QVERIFY(RecuperaDadosEstoque(origem, t, carga));
    QCOMPARE(linhas(t), esperado);
    QCOMPARE(carga.erros.size(), erros);
}

void TestCarregaTexto::tabelaFechada() {
    DataSet t;
    t.addField(FieldDef::of("CPROD"));
    QByteArray texto("CPROD|\nA|\n");
    QBuffer origem(&texto);
    QVERIFY(origem.open(QIODevice::ReadOnly));
    CargaTexto carga;
    QString erro;
    QVERIFY(!CarregaArquivoTexto(origem, t, carga, &erro));
    QCOMPARE(erro, QString::fromUtf8("A tabela de destino não está aberta!"));
    // The second call reuses the same buffer and error string and is refused for the same reason.
    QVERIFY(!RecuperaDadosEstoque(origem, t, carga, &erro));
}

// The device fails while reading; the load reports the read failure and leaves the table empty, so
// rows read before the failure are not kept.
void TestCarregaTexto::leituraInterrompida() {
    DataSet t;
    montaTabela(t);
    FailDevice origem(12);
    origem.setData("CPROD|QTD\nA|1\nB|2\nC|3\n");
    QVERIFY(origem.open(QIODevice::ReadOnly));
    CargaTexto carga;
    QString erro;
    QVERIFY(!CarregaArquivoTexto(origem, t, carga, &erro));
    QVERIFY2(erro.startsWith(QString::fromUtf8("Não foi possível ler o arquivo")), qPrintable(erro));
    QVERIFY(t.isEmpty());
}

// A2 fails on QTD x, so one row is kept and one error recorded; the saved file, loaded into a
// fresh DataSet, holds only A1.
void TestCarregaTexto::importaEGrava() {
    QTemporaryDir dir;
    QFile f(dir.filePath("dados.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("CPROD|XPROD|QTD|\r\nA1|Motor|2|\r\nA2|Porta|x|\r\n");
    f.close();
    DataSet t;
    montaTabela(t);
    CargaTexto carga;
    QString mensagem;
    const QString destino = dir.filePath("dados.bin");
    QVERIFY(ImportaTextoPipeParaDataSet(f.fileName(), t, destino, carga, mensagem));
    QCOMPARE(mensagem, QString::fromUtf8("Concluído!"));
    QCOMPARE(carga.registros, 1);
    QCOMPARE(carga.erros.size(), 1);
    DataSet lida;
    QVERIFY(lida.loadFromFile(destino));
    QCOMPARE(linhas(lida), QStringList{"A1/Motor///2/"});
}

// A file with only titles still returns true, but reports that nothing was imported and writes no
// output file.
void TestCarregaTexto::importaSemRegistros() {
    QTemporaryDir dir;
    QFile f(dir.filePath("vazio.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("CPROD|XPROD|\r\n");
    f.close();
    DataSet t;
    montaTabela(t);
    CargaTexto carga;
    QString mensagem;
    const QString destino = dir.filePath("dados.bin");
    QVERIFY(ImportaTextoPipeParaDataSet(f.fileName(), t, destino, carga, mensagem));
    QCOMPARE(mensagem, QString::fromUtf8("Nenhum registro foi importado!"));
    QVERIFY(!QFile::exists(destino));
}

// A missing source returns false with a message naming its path.
void TestCarregaTexto::importaArquivoAusente() {
    QTemporaryDir dir;
    DataSet t;
    montaTabela(t);
    CargaTexto carga;
    QString mensagem;
    QVERIFY(!ImportaTextoPipeParaDataSet(dir.filePath("falta.txt"), t, dir.filePath("d.bin"), carga, mensagem));
    QVERIFY2(mensagem.startsWith(QString::fromUtf8("Não foi possível ler o arquivo ") + dir.filePath("falta.txt")),
             qPrintable(mensagem));
}

// QTEST_GUILESS_MAIN runs the slots under a core application only, enough since nothing here needs
// a GUI.
QTEST_GUILESS_MAIN(TestCarregaTexto)
#include "TestCarregaTexto.moc"
