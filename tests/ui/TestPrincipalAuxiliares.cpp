/*
 * Checks three helpers from the main window's support code. RetornaConverteValorValido reads
 * comma-decimal text and yields 0 for anything it rejects.
 * RetornaQuantidadeItensSelecionadosCheckListBox counts the fully checked items of a list.
 * DomToTree copies an XML document into a QStandardItem tree. The tree is flattened by `descreve`
 * so each case compares one QStringList, and the XML cases also feed a null node and a null parent
 * to show they add nothing.
 */
#include "uPrincipalAuxiliares.h"

#include <QDomDocument>
#include <QListWidget>
#include <QStandardItemModel>
#include <QtTest>

namespace {

// The tree under `item` as indented lines, two blanks a level.
void descreve(const QStandardItem* item, int nivel, QStringList& linhas) {
    // Depth-first, each row before its children, so "arquivo" with child "cabecalho" gives
    // "arquivo" then "  cabecalho".
    for (int r = 0; r < item->rowCount(); ++r) {
        linhas << QString(nivel * 2, u' ') + item->child(r)->text();
        descreve(item->child(r), nivel + 1, linhas);
    }
}

} // namespace

class TestPrincipalAuxiliares : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void converteValor_data();
    void converteValor();
    void itensMarcados();
    void arvore_data();
    void arvore();
};

void TestPrincipalAuxiliares::converteValor_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<double>("valor");
    QTest::newRow("decimal comma") << "12,5" << 12.5;
    QTest::newRow("thousands") << "1.234,56" << 1234.56;
    QTest::newRow("negative") << "-3" << -3.0;
    QTest::newRow("blanks around") << "  7 " << 7.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("word") << "abc" << 0.0;
    // The expected 0.0 shows that a point followed by one digit is rejected rather than read as a
    // decimal point.
    QTest::newRow("decimal point is not the separator") << "1.5" << 0.0;
    QTest::newRow("inner blank") << "1 2" << 0.0;
}

void TestPrincipalAuxiliares::converteValor() {
    QFETCH(QString, texto);
    QFETCH(double, valor);
    QCOMPARE(RetornaConverteValorValido(texto), valor);
}

void TestPrincipalAuxiliares::itensMarcados() {
    QCOMPARE(RetornaQuantidadeItensSelecionadosCheckListBox(nullptr), 0);
    QListWidget lista;
    QCOMPARE(RetornaQuantidadeItensSelecionadosCheckListBox(&lista), 0);
    // Three of the five are Checked; PartiallyChecked does not count, nor does the item at the
    // next step that has no check box at all, hence 3.
    const QList<Qt::CheckState> estados{Qt::Checked, Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked, Qt::Checked};
    for (Qt::CheckState estado : estados) {
        auto* item = new QListWidgetItem(QStringLiteral("item"), &lista);
        item->setCheckState(estado);
    }
    new QListWidgetItem(QStringLiteral("sem caixa"), &lista);
    QCOMPARE(RetornaQuantidadeItensSelecionadosCheckListBox(&lista), 3);
    // Unchecking one of the three Checked items lowers the count by one, so the count is read from
    // the items each time.
    lista.item(0)->setCheckState(Qt::Unchecked);
    QCOMPARE(RetornaQuantidadeItensSelecionadosCheckListBox(&lista), 2);
}

void TestPrincipalAuxiliares::arvore_data() {
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QStringList>("arvore");
    QTest::newRow("nested elements with values")
        << "<arquivo><cabecalho><cnpj>00000000000183</cnpj><versao> 1.0 </versao></cabecalho><dados/></arquivo>"
        << QStringList{"arquivo", "  cabecalho", "    cnpj = 00000000000183", "    versao = 1.0", "  dados"};
    // Attributes come out sorted by name (a before z) in brackets after the value, whatever their
    // order in the source.
    QTest::newRow("attributes in name order") << "<lista z=\"9\" a=\"1\"><item id=\"7\">x</item></lista>"
                                              << QStringList{"lista [a=1, z=9]", "  item = x [id=7]"};
    // The comment and the processing instruction give no rows; CDATA and the entity yield their
    // plain text as the value.
    QTest::newRow("CDATA, entities, comments and instructions")
        << "<r><!-- nota --><?pi x?><v><![CDATA[a<b]]></v><w>&amp;</w></r>" << QStringList{"r", "  v = a<b", "  w = &"};
    // The text nodes directly under p are joined, "um " and " tres" leaving two blanks, while the
    // child element gets its own row.
    QTest::newRow("mixed text joined") << "<p>um <b>dois</b> tres</p>" << QStringList{"p = um  tres", "  b = dois"};
}

void TestPrincipalAuxiliares::arvore() {
    QFETCH(QString, xml);
    QFETCH(QStringList, arvore);
    QDomDocument doc;
    QVERIFY(doc.setContent(xml));
    QStandardItemModel modelo;
    DomToTree(doc, modelo.invisibleRootItem());
    QStringList linhas;
    descreve(modelo.invisibleRootItem(), 0, linhas);
    QCOMPARE(linhas, arvore);
    // After these two calls the model must still hold only the one top element added before.
    DomToTree(QDomNode(), modelo.invisibleRootItem()); // a null node adds nothing
    DomToTree(doc, nullptr);
    QCOMPARE(modelo.rowCount(), 1);
}

QTEST_MAIN(TestPrincipalAuxiliares)
#include "TestPrincipalAuxiliares.moc"
