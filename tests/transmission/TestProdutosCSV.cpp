/*
 * Checks that RetornaDadosXML_CSV turns pipe-separated text into XML lines, one block per product,
 * and refuses text that has no title line or no column matching a visible field. Every case builds
 * the same four-field table with montaTabela and feeds the text through an in-memory buffer via
 * lista. It then compares the lines appended to the list, the error text and the statuses the
 * scripted user port records. One case writes the output into a whole document and reads it back
 * with xmllint. Another passes a file path that does not exist.
 */
#include "uProdutosCSV.h"

#include "DataSet.h"
#include "Context.h"
#include "ScriptedUserPort.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// CD_MD5 is marked hidden so the cases can show that a hidden field never becomes an element, even
// when its title is in the file; createDataSet runs once all four fields are defined.
void montaTabela(DataSet& t) {
    t.addField(FieldDef::of("CPROD", FieldType::String, 10));
    t.addField(FieldDef::of("XPROD", FieldType::String, 40));
    t.addField(FieldDef::of("VALOR", FieldType::Float));
    t.addField(FieldDef::of("CD_MD5", FieldType::String, 32).asHidden());
    t.createDataSet();
}

// Wraps a copy of the bytes in a read-only QBuffer, because QBuffer needs a non-const QByteArray
// pointer. The parser then reads the text as it would a file. Output lines are appended to
// produtos, and the function's success flag is returned.
bool lista(const Context& ctx, const QByteArray& texto, QStringList& produtos, QString& erro) {
    DataSet t;
    montaTabela(t);
    QByteArray copia = texto;
    QBuffer origem(&copia);
    origem.open(QIODevice::ReadOnly);
    return RetornaDadosXML_CSV(ctx, origem, t, produtos, &erro);
}

} // namespace

class TestProdutosCSV : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void produtos_data();
    void produtos();
    void recusas_data();
    void recusas();
    void leituraIndependente();
    void arquivoAusente();
};

void TestProdutosCSV::produtos_data() {
    QTest::addColumn<QByteArray>("texto");
    QTest::addColumn<QStringList>("esperado");
    // The trailing separator gives an empty last title that matches nothing. Titles match fields
    // regardless of case, and elements follow the file's column order, so valor comes before
    // cprod.
    QTest::newRow("matched columns in the file's order, lower-case elements")
        << QByteArray("VALOR|cprod|\r\n12,5|A1|\r\n")
        << QStringList{" <produto>", "   <valor><![CDATA[12,5]]></valor>", "   <cprod><![CDATA[A1]]></cprod>",
                       " </produto>"};
    QTest::newRow("unknown and hidden columns left out")
        << QByteArray("CPROD|COR|CD_MD5\nA1|azul|ABC\n")
        << QStringList{" <produto>", "   <cprod><![CDATA[A1]]></cprod>", " </produto>"};
    // A2 has one value for two titles, so xprod is still written with an empty section instead of
    // being dropped; the blank line yields no block at all.
    QTest::newRow("two products, blank line passed over, short line gives empty values")
        << QByteArray("CPROD|XPROD\nA1|Motor\n\nA2\n")
        << QStringList{
               " <produto>", "   <cprod><![CDATA[A1]]></cprod>", "   <xprod><![CDATA[Motor]]></xprod>", " </produto>",
               " <produto>", "   <cprod><![CDATA[A2]]></cprod>", "   <xprod><![CDATA[]]></xprod>",      " </produto>"};
    QTest::newRow("markup kept inside the section, accents from Windows-1252")
        << QByteArray("XPROD\nPe\xE7"
                      "a <1> & \"x\"\n")
        << QStringList{" <produto>", QString::fromUtf8("   <xprod><![CDATA[Peça <1> & \"x\"]]></xprod>"),
                       " </produto>"};
    // The value a]]>b is cut after ]] so that one section ends with ]]]]> and the next begins with
    // >b; an XML reader joins them back into a]]>b.
    QTest::newRow("section end inside a value is split")
        << QByteArray("XPROD\na]]>b\n")
        << QStringList{" <produto>", "   <xprod><![CDATA[a]]]]><![CDATA[>b]]></xprod>", " </produto>"};
    QTest::newRow("control character replaced")
        << QByteArray("XPROD\na\x01"
                      "b\n")
        << QStringList{" <produto>", "   <xprod><![CDATA[a?b]]></xprod>", " </produto>"};
    // A title line alone still succeeds and appends nothing.
    QTest::newRow("titles only") << QByteArray("CPROD|\r\n") << QStringList{};
}

void TestProdutosCSV::produtos() {
    QFETCH(QByteArray, texto);
    QFETCH(QStringList, esperado);
    Context ctx;
    ScriptedUserPort port(ctx);
    // The list starts with one entry to show that the call appends after existing entries instead
    // of replacing them.
    QStringList produtos{"anterior"};
    QString erro;
    QVERIFY(lista(ctx, texto, produtos, erro));
    QCOMPARE(produtos, QStringList{"anterior"} + esperado);
    QCOMPARE(erro, QString());
    QCOMPARE(port.statuses, (QStringList{"Gerando base XML. Aguarde...", QString::fromUtf8("Concluído")}));
}

void TestProdutosCSV::recusas_data() {
    QTest::addColumn<QByteArray>("texto");
    QTest::addColumn<QString>("erro");
    QTest::newRow("empty") << QByteArray() << QString::fromUtf8("O arquivo não tem a linha de títulos das colunas!");
    QTest::newRow("no field") << QByteArray("COR|TAM\nazul|2\n")
                              << QString::fromUtf8(
                                     "Nenhuma coluna do arquivo corresponde a um campo visível da tabela!");
    QTest::newRow("hidden field only") << QByteArray("CD_MD5\nABC\n")
                                       << QString::fromUtf8(
                                              "Nenhuma coluna do arquivo corresponde a um campo visível da tabela!");
}

void TestProdutosCSV::recusas() {
    QFETCH(QByteArray, texto);
    QFETCH(QString, erro);
    Context ctx;
    QStringList produtos;
    QString mensagem;
    // On refusal nothing is appended, and the message matches exactly.
    QVERIFY(!lista(ctx, texto, produtos, mensagem));
    QCOMPARE(mensagem, erro);
    QVERIFY(produtos.isEmpty());
}

void TestProdutosCSV::leituraIndependente() {
    Context ctx;
    QStringList produtos;
    QString erro;
    // The value carries ]]>, & and angle brackets; xmllint must recover exactly these characters,
    // which proves the output parses as XML on its own.
    QVERIFY(lista(ctx, "CPROD|XPROD\nA1|x]]>y&<z>\n", produtos, erro));
    QTemporaryDir dir;
    QFile f(dir.filePath("lista.xml"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<listaProdutos>\n" + produtos.join(u'\n').toUtf8() +
            "\n</listaProdutos>\n");
    f.close();
    QProcess xmllint;
    // string(//produto/xprod) yields the text of the first xprod, with adjacent CDATA sections
    // merged.
    xmllint.start(QStringLiteral("/usr/bin/xmllint"), {"--xpath", "string(//produto/xprod)", f.fileName()});
    QVERIFY(xmllint.waitForFinished());
    QCOMPARE(xmllint.exitCode(), 0);
    QCOMPARE(xmllint.readAllStandardOutput(), QByteArray("x]]>y&<z>\n")); // xmllint ends what it prints with a line end
}

void TestProdutosCSV::arquivoAusente() {
    QTemporaryDir dir;
    DataSet t;
    montaTabela(t);
    Context ctx;
    QStringList produtos;
    QString erro;
    // This overload takes a path instead of a device; the message must start with the fixed text
    // followed by that path.
    QVERIFY(!RetornaDadosXML_CSV(ctx, dir.filePath("falta.txt"), t, produtos, &erro));
    QVERIFY2(erro.startsWith(QString::fromUtf8("Não foi possível ler o arquivo ") + dir.filePath("falta.txt")),
             qPrintable(erro));
}

QTEST_GUILESS_MAIN(TestProdutosCSV)
#include "TestProdutosCSV.moc"
