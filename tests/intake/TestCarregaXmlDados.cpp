/*
 * Tests CarregaXmlDados, which reads a working-table XML stream into a DataSet for a given period
 * and reports the rows kept and the error lines in a CargaXmlDados. Each case builds the same
 * five-column table with montaTabela, wraps its products in the fixed envelope from tabela, and
 * loads from a QBuffer or a FailDevice. linhas then reads the rows back as strings. A good load is
 * checked row by row and error by error. Refused input must return false with a message, leave the
 * table empty and in Browse state, and leave carga.registros as it was.
 */
#include "uCarregaXmlDados.h"

#include "DataSet.h"
#include "FailDevice.h"

#include <QBuffer>
#include <QtTest>

namespace {

// Five columns, one for each type the loader converts. CPROD is required, so a product without it
// becomes an error line, not a row. createDataSet must come after the field definitions.
void montaTabela(DataSet& t) {
    t.addField(FieldDef::of("CPROD", FieldType::String, 10).asRequired());
    t.addField(FieldDef::of("XPROD", FieldType::String, 30));
    t.addField(FieldDef::of("VALOR", FieldType::Float));
    t.addField(FieldDef::of("DT_INICIO", FieldType::Date));
    t.addField(FieldDef::of("DH_ALTERACAO", FieldType::DateTime));
    t.createDataSet();
}

// Flattens each row to CPROD/XPROD/VALOR/DT_INICIO/DH_ALTERACAO so a case can compare whole rows
// as strings. The date-time goes through ISO format, so an empty one gives an empty last part, as
// in "A2//0//".
QStringList linhas(DataSet& t) {
    QStringList r;
    for (t.first(); !t.eof(); t.next())
        r << t.text("CPROD") + u'/' + t.text("XPROD") + u'/' + t.text("VALOR") + u'/' + t.text("DT_INICIO") + u'/' +
                 t.value("DH_ALTERACAO").toDateTime().toString(Qt::ISODate);
    return r;
}

// A working table as the program writes it, with the products given.
QByteArray tabela(const QByteArray& produtos) {
    // The envelope declares ISO-8859-1, uses CRLF line ends and holds a March 2025 period that
    // matches kInicio and kFim.
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<orvelim>\r\n    <dadosDeclarante><cnpj>00000000000183"
           "</cnpj></dadosDeclarante>\r\n<periodo>\r\n  <inicio>01/03/2025</inicio>\r\n  <fim>31/03/2025</fim>\r\n"
           "</periodo>\r\n<listaProdutos>\r\n" +
           produtos + "</listaProdutos>\r\n</orvelim>\r\n";
}

// Period bounds passed to the loader. The cases show both ends are inclusive: B1 on the 1st and B4
// on the 31st are kept, while B2 on 28 February and B3 on 1 April are refused.
const QDate kInicio(2025, 3, 1);
const QDate kFim(2025, 3, 31);

} // namespace

class TestCarregaXmlDados : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void carrega_data();
    void carrega();
    void recusas_data();
    void recusas();
    void leituraInterrompida();
};

void TestCarregaXmlDados::carrega_data() {
    QTest::addColumn<QByteArray>("produtos");
    QTest::addColumn<QStringList>("esperado");
    QTest::addColumn<QStringList>("erros");
    // The tags are lower case and the fields upper case, so name matching ignores case. cor and
    // cd_md5 have no field and are skipped without an error. The decimal comma in 1234,50 reads as
    // 1234.5 and shows as 1234,5, &amp; is unescaped, and the raw byte in the name must come out
    // as the expected row shows.
    QTest::newRow("values of every type, other elements passed over")
        << QByteArray("  <produto><cprod>A1</cprod><xprod>Pe\xE7"
                      "a &amp; cia</xprod><valor>1234,50</valor>"
                      "<dt_inicio>05/03/2025</dt_inicio><dh_alteracao>31/03/2025 23:59:59</dh_alteracao>"
                      "<cor>azul</cor><cd_md5>ABC</cd_md5></produto>\r\n")
        << QStringList{QString::fromUtf8("A1/Peça & cia/1234,5/05/03/2025/2025-03-31T23:59:59")} << QStringList{};
    // The day 30/12/1899 reads as an empty date and an empty date-time, while VALOR 0,00 shows as
    // 0.
    QTest::newRow("zero date reads as empty")
        << QByteArray("  <produto><cprod>A2</cprod><valor>0,00</valor><dt_inicio>30/12/1899</dt_inicio>"
                      "<dh_alteracao>30/12/1899 00:00:00</dh_alteracao></produto>\r\n")
        << QStringList{"A2//0//"} << QStringList{};
    QTest::newRow("rows outside the period left out")
        << QByteArray("  <produto><cprod>B1</cprod><dt_inicio>01/03/2025</dt_inicio></produto>\r\n"
                      "  <produto><cprod>B2</cprod><dt_inicio>28/02/2025</dt_inicio></produto>\r\n"
                      "  <produto><cprod>B3</cprod><dh_alteracao>01/04/2025 00:00:00</dh_alteracao></produto>\r\n"
                      "  <produto><cprod>B4</cprod><dt_inicio>31/03/2025</dt_inicio></produto>\r\n")
        << QStringList{"B1///01/03/2025/", "B4///31/03/2025/"}
        << QStringList{QString::fromUtf8("Linha 2 não contida no intervalo do período selecionado"),
                       QString::fromUtf8("Linha 3 não contida no intervalo do período selecionado")};
    // A value that is not a number and a missing required code each drop their own product. C3
    // still loads, so one bad product does not end the load.
    QTest::newRow("refused values and missing required value")
        << QByteArray("  <produto><cprod>C1</cprod><valor>doze</valor></produto>\r\n"
                      "  <produto><xprod>sem codigo</xprod></produto>\r\n"
                      "  <produto><cprod>C3</cprod><valor>12</valor></produto>\r\n")
        << QStringList{"C3//12//"} << QStringList{"Linha 1: ", "Linha 2: "};
    // An empty product list loads nothing and reports nothing, yet it still counts as success.
    QTest::newRow("no product") << QByteArray() << QStringList{} << QStringList{};
}

void TestCarregaXmlDados::carrega() {
    QFETCH(QByteArray, produtos);
    QFETCH(QStringList, esperado);
    QFETCH(QStringList, erros);
    DataSet t;
    montaTabela(t);
    QByteArray texto = tabela(produtos);
    QBuffer origem(&texto);
    QVERIFY(origem.open(QIODevice::ReadOnly));
    CargaXmlDados carga;
    QString erro;
    QVERIFY2(CarregaXmlDados(origem, t, kInicio, kFim, carga, &erro), qPrintable(erro));
    QCOMPARE(linhas(t), esperado);
    // registros must equal the rows kept, so refused products are not counted.
    QCOMPARE(carga.registros, esperado.size());
    QCOMPARE(carga.erros.size(), erros.size());
    // Only each message's prefix is compared. The length above nine demands some reason after
    // "Linha n: ". Order matters, so errors must come in product order.
    for (int i = 0; i < erros.size(); ++i)
        QVERIFY2(carga.erros.at(i).startsWith(erros.at(i)) && carga.erros.at(i).size() > 9,
                 qPrintable(carga.erros.at(i)));
}

void TestCarregaXmlDados::recusas_data() {
    QTest::addColumn<QByteArray>("texto");
    QTest::addColumn<QString>("inicioDoErro");
    // A document with a DOCTYPE is refused with a message that names it, and its entity is never
    // loaded into the table.
    QTest::newRow("DOCTYPE")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE orvelim [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                      "<orvelim><listaProdutos><produto><cprod>&x;</cprod></produto></listaProdutos></orvelim>")
        << QString::fromUtf8("O arquivo contém uma declaração DOCTYPE");
    // The input ends inside an element after one complete product. The empty expected prefix
    // accepts any message, so only the failure and the rollback of A1 are checked.
    QTest::newRow("cut short after a good product")
        << QByteArray("<orvelim><listaProdutos><produto><cprod>A1</cprod></produto><produto><cprod>A2") << QString();
    // 301 open elements with no end; the load must be refused, with any message.
    QTest::newRow("nested too deep") << "<a>" + QByteArray("<b>").repeated(300) << QString();
}

void TestCarregaXmlDados::recusas() {
    QFETCH(QByteArray, texto);
    QFETCH(QString, inicioDoErro);
    DataSet t;
    montaTabela(t);
    QBuffer origem(&texto);
    QVERIFY(origem.open(QIODevice::ReadOnly));
    CargaXmlDados carga;
    // A sentinel value: a refused load must not write the count.
    carga.registros = 99;
    QString erro;
    QVERIFY(!CarregaXmlDados(origem, t, kInicio, kFim, carga, &erro));
    QVERIFY(!erro.isEmpty());
    QVERIFY2(erro.startsWith(inicioDoErro), qPrintable(erro));
    QVERIFY(t.isEmpty()); // nothing half-loaded stays behind
    // The table must also be out of edit or insert mode afterwards.
    QCOMPARE(t.state(), DataSet::State::Browse);
    QCOMPARE(carga.registros, 99);
}

void TestCarregaXmlDados::leituraInterrompida() {
    DataSet t;
    montaTabela(t);
    // A device set up to fail part-way through the data. The load must report a read failure
    // rather than a parse error, and keep nothing.
    FailDevice origem(40);
    origem.setData(tabela("  <produto><cprod>A1</cprod></produto>\r\n"));
    QVERIFY(origem.open(QIODevice::ReadOnly));
    CargaXmlDados carga;
    QString erro;
    QVERIFY(!CarregaXmlDados(origem, t, kInicio, kFim, carga, &erro));
    QVERIFY2(erro.startsWith(QString::fromUtf8("Não foi possível ler o arquivo")), qPrintable(erro));
    QVERIFY(t.isEmpty());
}

QTEST_GUILESS_MAIN(TestCarregaXmlDados)
#include "TestCarregaXmlDados.moc"
