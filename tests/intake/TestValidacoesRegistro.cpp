/*
 * Qt tests for the checks run on a DataSet record and on a product XML element, all against one
 * table built by montaTabela. errosDoRegistro fills two rows and leaves the second either still
 * being typed (Insert) or posted (Browse). It then checks the error lines, the returned flag, the
 * zeros written into empty numeric fields, and that the dataset's state is left as it was.
 * tabelaVazia covers a table without rows. elementoProduto checks which field names an element's
 * direct children must supply, and the message built when some are missing.
 */
#include "uValidacoesRegistro.h"

#include "DataSet.h"

#include <QDomDocument>
#include <QtTest>

namespace {

// Required: CPROD (text), VALOR (decimal), QTD (integer), DATA (date), PC_MVA and ALQ_ICMS (decimals, exempt),
// OCULTO (hidden); XPROD is optional.
void montaTabela(DataSet& t) {
    t.addField(FieldDef::of("CPROD", FieldType::String, 10, "Código").asRequired());
    t.addField(FieldDef::of("XPROD", FieldType::String, 20, "Descrição"));
    t.addField(FieldDef::of("VALOR", FieldType::Float, 0, "Preço").asRequired());
    t.addField(FieldDef::of("QTD", FieldType::Integer, 0, "Quantidade").asRequired());
    t.addField(FieldDef::of("DATA", FieldType::Date, 0, "Data").asRequired());
    t.addField(FieldDef::of("PC_MVA", FieldType::Float, 0, "MVA").asRequired());
    t.addField(FieldDef::of("ALQ_ICMS", FieldType::Float, 0, "Alíquota").asRequired());
    // OCULTO is required and hidden, while CD_MD5 is hidden and optional. In elementoProduto every
    // XML row carries OCULTO and none carries CD_MD5, yet the complete rows still pass.
    t.addField(FieldDef::of("OCULTO", FieldType::String, 5).asRequired().asHidden());
    t.addField(FieldDef::of("CD_MD5", FieldType::String, 32).asHidden());
    t.createDataSet();
}

} // namespace

class TestValidacoesRegistro : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void errosDoRegistro_data();
    void errosDoRegistro();
    void tabelaVazia();
    void elementoProduto_data();
    void elementoProduto();
};

void TestValidacoesRegistro::errosDoRegistro_data() {
    QTest::addColumn<int>("modo");
    QTest::addColumn<QVariantList>("valores"); // CPROD, VALOR, QTD, DATA, PC_MVA, ALQ_ICMS
    QTest::addColumn<QStringList>("linhas");
    QTest::addColumn<double>("valorFinal");
    QTest::addColumn<qlonglong>("qtdFinal");
    // modo 0 leads each line with the field's label, and modo 1 leads with the record number (2,
    // the second row). The result is true exactly when no line is expected.
    QTest::newRow("complete") << 0 << QVariantList{"A1", 10.5, 2, QDate(2025, 1, 1), 1.0, 1.0} << QStringList{} << 10.5
                              << 2LL;
    QTest::newRow("empty numbers become zero")
        << 0 << QVariantList{"A1", QVariant(), QVariant(), QDate(2025, 1, 1), 1.0, 1.0} << QStringList{} << 0.0 << 0LL;
    QTest::newRow("empty text and date, field lead")
        << 0 << QVariantList{"", 1.0, 1, QVariant(), 1.0, 1.0}
        << QStringList{QString::fromUtf8("- Campo: <Código> não informado!"),
                       QString::fromUtf8("- Campo: <Data> não informado!")}
        << 1.0 << 1LL;
    QTest::newRow("negatives, record lead")
        << 1 << QVariantList{"A1", -0.01, -3, QDate(2025, 1, 1), 1.0, 1.0}
        << QStringList{QString::fromUtf8("- Registro: 2 <Preço> com valor negativo!"),
                       QString::fromUtf8("- Registro: 2 <Quantidade> com valor negativo!")}
        << -0.01 << -3LL;
    // Fields whose names start with PC_ or ALQ_ are skipped by both the empty check and the
    // negative check, so -5 and an empty value give no line.
    QTest::newRow("PC_ and ALQ_ fields exempt")
        << 0 << QVariantList{"A1", 1.0, 1, QDate(2025, 1, 1), -5.0, QVariant()} << QStringList{} << 1.0 << 1LL;
}

void TestValidacoesRegistro::errosDoRegistro() {
    QFETCH(int, modo);
    QFETCH(QVariantList, valores);
    QFETCH(QStringList, linhas);
    QFETCH(double, valorFinal);
    QFETCH(qlonglong, qtdFinal);
    const QStringList nomes{"CPROD", "VALOR", "QTD", "DATA", "PC_MVA", "ALQ_ICMS"};
    const QVariantList primeira{"X", 1.0, 1, QDate(2025, 1, 1), 1.0, 1.0};
    // Each row runs twice, once with the second row still being typed and once with it already
    // posted. The check must therefore work on the record being edited and on a stored record
    // alike.
    for (bool digitando : {true, false}) {
        DataSet t;
        montaTabela(t);
        QStringList obrigatorios;
        for (const FieldDef& f : t.fields())
            if (f.required)
                obrigatorios << f.name;
        if (!digitando) // stored rows may lack required values when the flags are set after they were posted
            for (const QString& nome : obrigatorios)
                t.findField(nome)->required = false;
        for (int linha = 1; linha <= 2; ++linha) {
            // The first row always holds the complete values of primeira. The row under test is
            // the second, which is why record leads say 2.
            QVERIFY(t.append());
            // OCULTO is set on every row so that, required as it is, it never adds a line.
            t.setValue("OCULTO", "h");
            for (int i = 0; i < nomes.size(); ++i)
                t.setValue(nomes.at(i), linha == 1 ? primeira.at(i) : valores.at(i));
            // While typing, the second row is left unposted so the dataset stays in Insert.
            // Otherwise it is posted while the required flags are off.
            if (linha == 1 || !digitando)
                QVERIFY2(t.post(), qPrintable(t.lastError()));
        }
        // The required flags are restored before the check, so both modes are judged against the
        // same required fields.
        for (const QString& nome : obrigatorios)
            t.findField(nome)->required = true;
        QCOMPARE(t.state(), digitando ? DataSet::State::Insert : DataSet::State::Browse);
        QStringList lista;
        // The return value must equal whether the list came back empty.
        QCOMPARE(RetornaErrosDoRegistroAtual(modo, t, lista), linhas.isEmpty());
        QCOMPARE(lista, linhas);
        // Empty VALOR and QTD must read back as 0 after the check, so the check writes zeros into
        // the record itself, not only into its report.
        QCOMPARE(t.value("VALOR").toDouble(), valorFinal);
        QCOMPARE(t.value("QTD").toLongLong(), qtdFinal);
        QCOMPARE(t.state(), digitando ? DataSet::State::Insert : DataSet::State::Browse);
        if (!digitando) { // the zeros were stored
            // Moving to the first row and back rereads the second row from storage rather than
            // from the current edit.
            t.first();
            t.next();
            QCOMPARE(t.value("VALOR").toDouble(), valorFinal);
        }
    }
}

void TestValidacoesRegistro::tabelaVazia() {
    DataSet t;
    montaTabela(t);
    QStringList lista;
    // With no rows and an empty list, the check returns true and adds nothing.
    QVERIFY(RetornaErrosDoRegistroAtual(0, t, lista));
    lista << "anterior";
    // The result follows the whole list, not only the lines added by this call. An entry already
    // there makes it false, and the list is neither cleared nor extended.
    QVERIFY(!RetornaErrosDoRegistroAtual(0, t, lista));
    QCOMPARE(lista, QStringList{"anterior"});
}

void TestValidacoesRegistro::elementoProduto_data() {
    QTest::addColumn<QString>("produto");
    QTest::addColumn<bool>("completo");
    QTest::addColumn<QStringList>("faltam");
    const QString todos = "<cprod/><xprod/><valor/><qtd/><data/><pc_mva/><alq_icms/><oculto/>";
    // Field names match element names case-insensitively, and extra elements such as COR are
    // ignored. XPROD, though optional, must be present, while CD_MD5 may be absent.
    QTest::newRow("every column, lower case") << "<produto>" + todos + "</produto>" << true << QStringList{};
    QTest::newRow("upper case and extra elements")
        << "<produto><CPROD/><XPROD/><VALOR/><QTD/><DATA/><PC_MVA/><ALQ_ICMS/><OCULTO/><COR/></produto>" << true
        << QStringList{};
    // Missing names are listed in field order as NAME(label), one per line.
    QTest::newRow("two missing") << "<produto><cprod/><valor/><qtd/><pc_mva/><alq_icms/><oculto/></produto>" << false
                                 << QStringList{QString::fromUtf8("Nome de campo esperado: XPROD(Descrição)"),
                                                "Nome de campo esperado: DATA(Data)"};
    // Only direct children of the element count, so CPROD nested inside grupo is reported as
    // missing.
    QTest::newRow("grandchildren do not count")
        << "<produto><grupo><cprod/></grupo><xprod/><valor/><qtd/><data/><pc_mva/><alq_icms/><oculto/></produto>"
        << false << QStringList{QString::fromUtf8("Nome de campo esperado: CPROD(Código)")};
}

void TestValidacoesRegistro::elementoProduto() {
    QFETCH(QString, produto);
    QFETCH(bool, completo);
    QFETCH(QStringList, faltam);
    DataSet t;
    montaTabela(t);
    QDomDocument doc;
    QVERIFY(doc.setContent(produto));
    // mensagem starts non-empty to show that it is overwritten: emptied on success, or replaced by
    // the header and the missing lines on failure.
    QString mensagem = "anterior";
    QCOMPARE(ValidaElementoProdutoVersusSegmento(doc.documentElement(), t, mensagem), completo);
    if (completo)
        QCOMPARE(mensagem, QString());
    else
        QCOMPARE(mensagem, QString::fromUtf8("Os campos abaixo não foram localizados na estrutura do elemento "
                                             "<produto> do arquivo xml:\n\n") +
                               faltam.join(u'\n'));
}

QTEST_GUILESS_MAIN(TestValidacoesRegistro)
#include "TestValidacoesRegistro.moc"
