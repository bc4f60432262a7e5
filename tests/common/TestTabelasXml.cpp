/*
 * Tests the XML table export. GravarTabelasParaXml writes the declarant, the period and every row
 * of cdsDados as Windows-1252 bytes. ConverteSimbolosParaXml and RetornaColunas are tested
 * alongside it. Before each test, init starts a new ProgramaDeTeste driven by a ScriptedUserPort,
 * adds one declarant whose name holds markup characters, rebuilds cdsDados with six visible and
 * two hidden columns, and sets March 2025 as the period. Output is checked three ways: byte for
 * byte against literals or a reference file, re-read through leGrupos and xmllint, and compared
 * value by value with FormatoBR. Other tests check the table's index, filter and controls after a
 * write, and that a failed write reports path and reason while leaving the previous file intact.
 */
#include "uTabelasXml.h"

#include "Context.h"
#include "ArquivosDeTeste.h"
#include "AtomicWrite.h"
#include "DataSet.h"
#include "FormatoBR.h"
#include "FailDevice.h"
#include "ProgramaDeTeste.h"
#include "ScriptedUserPort.h"
#include "Windows1252.h"
#include "uDataModulo.h"
#include "uFuncoes.h"
#include "uSistema.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QXmlStreamReader>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// Element name -> text of every element at `profundidade` below the element `grupo`, in document order, read by an
// independent XML reader. Fails the test when the file is not well-formed.
QList<QList<QPair<QString, QString>>> leGrupos(const QByteArray& xml, const QString& grupo) {
    // Returns one list per grupo element, each holding (child name, child text) pairs in document
    // order. On any parse error it logs the reason and line and returns an empty list, so the
    // callers' size comparisons fail.
    QList<QList<QPair<QString, QString>>> grupos;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == grupo) {
            QList<QPair<QString, QString>> valores;
            // readNextStartElement walks only the direct children and returns false at grupo's end
            // tag. readElementText reads each child up to its end tag and flags an error if the
            // child holds further elements.
            while (r.readNextStartElement()) {
                const QString nome = r.name().toString();
                valores.append({nome, r.readElementText()});
            }
            grupos.append(valores);
        }
    }
    if (r.hasError())
        qWarning() << "XML:" << r.errorString() << r.lineNumber();
    return r.hasError() ? QList<QList<QPair<QString, QString>>>{} : grupos;
}

} // namespace

class TestTabelasXml : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void converteSimbolos_data();
    void converteSimbolos();
    void retornaColunas();
    void arquivoComValoresDificeis();
    void arquivoExato();
    void arquivoExatoValoresDificeis();
    void arquivoExatoSemLinhas();
    void decimaisComoFormatoGeral();
    void tabelaVazia();
    void falhaDeGravacaoInformada();
    void falhaNoMeioMantemAnterior_data();
    void falhaNoMeioMantemAnterior();

private:
    void preencheTabela();

    std::unique_ptr<ScriptedUserPort> m_user;
    std::unique_ptr<ProgramaDeTeste> m_programa;
    Context& ctx() const { return m_programa->contexto(); }
};

// ProgramaDeTeste is handed a raw pointer to the ScriptedUserPort, so the port is made first, and
// cleanup resets the two in the reverse order.
void TestTabelasXml::init() {
    m_user = std::make_unique<ScriptedUserPort>();
    m_programa = std::make_unique<ProgramaDeTeste>(m_user.get());
    QVERIFY(m_programa->isValid());

    DataSet& d = ctx().dm->cdsDeclarantes;
    QVERIFY(d.append());
    d.setValue("ID", 1);
    d.setValue("CNPJ", "12345678000195");
    d.setValue("IEST", "");
    // The name carries all five XML markup characters plus accented letters, so every write
    // exercises both escaping and the code page in the declarant block.
    d.setValue("XNOME", "Irmãos \"Silva\" & <Filhos> d'Ávila");
    QVERIFY2(d.post(), qPrintable(d.lastError()));

    DataSet& t = ctx().dm->cdsDados;
    // cdsDados is rebuilt from scratch with string, float, integer, date and date-time columns
    // plus the hidden CUF and CD_MD5. RetornaColunas leaves the hidden columns out, but the XML
    // file still contains them.
    LimpaDataSet(t);
    t.addField(FieldDef::of("CPROD", FieldType::String, 60));
    t.addField(FieldDef::of("XPROD", FieldType::String, 120));
    t.addField(FieldDef::of("VUNTRIB", FieldType::Float));
    t.addField(FieldDef::of("POT", FieldType::Integer));
    t.addField(FieldDef::of("DT_NF", FieldType::Date));
    t.addField(FieldDef::of("DH", FieldType::DateTime));
    t.addField(FieldDef::of("CUF", FieldType::String, 2).asHidden());
    t.addField(FieldDef::of("CD_MD5", FieldType::String, 32).asHidden());
    t.createDataSet();

    // These dates give <inicio>01/03/2025</inicio> and <fim>31/03/2025</fim> in every written
    // file.
    ctx().Periodo.IniMes = QDateTime(QDate(2025, 3, 1), QTime(0, 0));
    ctx().Periodo.FimMes = QDateTime(QDate(2025, 3, 31), QTime(0, 0));
}

void TestTabelasXml::cleanup() {
    m_programa.reset();
    m_user.reset();
}

// Appends B2 before A1 so that the write's reordering by code shows up. A1 leaves price, power,
// date and date-time null to exercise the values written for missing data.
void TestTabelasXml::preencheTabela() {
    DataSet& t = ctx().dm->cdsDados;
    struct Linha {
        QString cprod, xprod;
        QVariant preco, pot, data, dh;
    };
    const QList<Linha> linhas = {
        {"B2", "Pão & \"queijo\" <grande> d'água", 1234.5, 150, QDate(2025, 3, 5),
         QDateTime(QDate(2025, 3, 5), QTime(8, 9, 10))},
        {"A1", "Açúcar cristal > 1kg", QVariant(), QVariant(), QVariant(), QVariant()},
    };
    for (const Linha& l : linhas) {
        QVERIFY(t.append());
        t.setValue("CPROD", l.cprod);
        t.setValue("XPROD", l.xprod);
        t.setValue("VUNTRIB", l.preco);
        t.setValue("POT", l.pot);
        t.setValue("DT_NF", l.data);
        t.setValue("DH", l.dh);
        t.setValue("CUF", "QZ");
        t.setValue("CD_MD5", "0123456789ABCDEF0123456789ABCDEF");
        QVERIFY2(t.post(), qPrintable(t.lastError()));
    }
}

// Each markup character is replaced by its entity, and CR and LF by numeric references, so line
// breaks survive inside element text.
void TestTabelasXml::converteSimbolos_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("três símbolos") << "a&\"b'"
                                   << "a&amp;&quot;b&apos;";
    QTest::newRow("menor e maior") << "a<b>c"
                                   << "a&lt;b&gt;c";
    QTest::newRow("quebra de linha") << "a\r\nb"
                                     << "a&#13;&#10;b";
}

void TestTabelasXml::converteSimbolos() {
    QFETCH(QString, texto);
    QFETCH(QString, esperado);
    QCOMPARE(ConverteSimbolosParaXml(texto), esperado);
}

void TestTabelasXml::retornaColunas() {
    preencheTabela();
    DataSet& t = ctx().dm->cdsDados;
    t.findField("VUNTRIB")->label = QStringLiteral("Preço");
    // After first(), the current row is B2, the first row appended.
    t.first();
    // Argument 1 gives field names, 3 gives labels, 2 gives the current row's values, and 4 gives
    // an empty string. Every item ends with the separator, and the hidden CUF and CD_MD5 are
    // skipped.
    QCOMPARE(RetornaColunas(t, 1, ";"), QStringLiteral("CPROD;XPROD;VUNTRIB;POT;DT_NF;DH;"));
    QCOMPARE(RetornaColunas(t, 3, "|"), QStringLiteral("CPROD|XPROD|Preço|POT|DT_NF|DH|"));
    // Values here use a comma with no padding (1234,5), whereas the XML file writes 1234,50.
    // Markup characters come out escaped as ConverteSimbolosParaXml does it.
    QCOMPARE(
        RetornaColunas(t, 2, "|"),
        QStringLiteral("B2|Pão &amp; &quot;queijo&quot; &lt;grande&gt; d&apos;água|1234,5|150|05/03/2025|05/03/2025 "
                       "08:09:10|"));
    QCOMPARE(RetornaColunas(t, 4, "|"), QString());
}

void TestTabelasXml::arquivoComValoresDificeis() {
    preencheTabela();
    // The import leaves the table on its layout's index; the write replaces it.
    ctx().dm->cdsDados.addIndex({QStringLiteral("indexChave"), {QStringLiteral("XPROD")}, true, {}, false});
    ctx().dm->cdsDados.setIndexName(QStringLiteral("indexChave"));
    const QString nome = ctx().DirArquivosSalvos + QStringLiteral("/KVT_H_01_12345678000195_20250301.xml");
    QString erro;
    QVERIFY2(GravarTabelasParaXml(ctx(), nome, false, &erro), qPrintable(erro));
    const QByteArray bytes = leArquivo(nome);

    // Independent readers: Qt's stream reader and xmllint.
    const auto declarante = leGrupos(bytes, QStringLiteral("dadosDeclarante"));
    QCOMPARE(declarante.size(), 1);
    QCOMPARE(declarante.first(),
             (QList<QPair<QString, QString>>{
                 {"cnpj", "12345678000195"}, {"iest", ""}, {"xnome", "Irmãos \"Silva\" & <Filhos> d'Ávila"}}));
    // A1 comes before B2 although it was appended after it. Nulls are written as 0,00, 0,
    // 30/12/1899 and 30/12/1899 00:00:00, and the hidden columns appear in the file.
    const auto produtos = leGrupos(bytes, QStringLiteral("produto"));
    QCOMPARE(produtos.size(), 2);
    QCOMPARE(produtos.at(0), (QList<QPair<QString, QString>>{{"cprod", "A1"},
                                                             {"xprod", "Açúcar cristal > 1kg"},
                                                             {"vuntrib", "0,00"},
                                                             {"pot", "0"},
                                                             {"dt_nf", "30/12/1899"},
                                                             {"dh", "30/12/1899 00:00:00"},
                                                             {"cuf", "QZ"},
                                                             {"cd_md5", "0123456789ABCDEF0123456789ABCDEF"}}));
    QCOMPARE(produtos.at(1), (QList<QPair<QString, QString>>{{"cprod", "B2"},
                                                             {"xprod", "Pão & \"queijo\" <grande> d'água"},
                                                             {"vuntrib", "1234,50"},
                                                             {"pot", "150"},
                                                             {"dt_nf", "05/03/2025"},
                                                             {"dh", "05/03/2025 08:09:10"},
                                                             {"cuf", "QZ"},
                                                             {"cd_md5", "0123456789ABCDEF0123456789ABCDEF"}}));

    // xmllint --noout prints nothing for a well-formed file. The test needs the tool at
    // /usr/bin/xmllint, because a failed start makes waitForFinished return false.
    QProcess xmllint;
    xmllint.start(QStringLiteral("/usr/bin/xmllint"), {QStringLiteral("--noout"), nome});
    QVERIFY(xmllint.waitForFinished());
    QCOMPARE(xmllint.readAllStandardError(), QByteArray());
    QCOMPARE(xmllint.exitCode(), 0);

    // The table is left on the product index, first row.
    QCOMPARE(ctx().dm->cdsDados.indexName(), QStringLiteral("indexProduto"));
    QCOMPARE(ctx().dm->cdsDados.indexes().size(), 1); // the only index left
    QCOMPARE(ctx().dm->cdsDados.text("CPROD"), QStringLiteral("A1"));
    // Once the write returns, the table's controls must be enabled; the failure tests check the
    // same after an error.
    QVERIFY(!ctx().dm->cdsDados.controlsDisabled());
}

void TestTabelasXml::arquivoExato() {
    preencheTabela();
    // Only B2 passes this filter, yet the expected file lists A1 as well.
    ctx().dm->cdsDados.setFilter({{QStringLiteral("CPROD"), FilterOp::Equal, QStringLiteral("B2")}});
    ctx().dm->cdsDados.setFiltered(true);
    const QString nome = ctx().DirArquivosSalvos + QStringLiteral("/exato.xml");
    QVERIFY(GravarTabelasParaXml(ctx(), nome));
    // The header names ISO-8859-1 while the bytes are Windows-1252, and lines end in CRLF. The
    // declarant and each product sit on one line, with fixed padding before the closing tag. When
    // rows are present, the period has no operacoes element.
    const QByteArray esperado = toWindows1252(QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
        "<orvelim>\r\n"
        "    <dadosDeclarante><cnpj>12345678000195</cnpj><iest></iest><xnome>Irmãos &quot;Silva&quot; &amp; "
        "&lt;Filhos&gt; d&apos;Ávila</xnome>    </dadosDeclarante>\r\n"
        "<periodo>\r\n"
        "  <inicio>01/03/2025</inicio>\r\n"
        "  <fim>31/03/2025</fim>\r\n"
        "</periodo>\r\n"
        "<listaProdutos>\r\n"
        "  <produto><cprod>A1</cprod><xprod>Açúcar cristal &gt; 1kg</xprod><vuntrib>0,00</vuntrib><pot>0</pot>"
        "<dt_nf>30/12/1899</dt_nf><dh>30/12/1899 00:00:00</dh><cuf>QZ</cuf>"
        "<cd_md5>0123456789ABCDEF0123456789ABCDEF</cd_md5>  </produto>\r\n"
        "  <produto><cprod>B2</cprod><xprod>Pão &amp; &quot;queijo&quot; &lt;grande&gt; d&apos;água</xprod>"
        "<vuntrib>1234,50</vuntrib><pot>150</pot><dt_nf>05/03/2025</dt_nf><dh>05/03/2025 08:09:10</dh>"
        "<cuf>QZ</cuf><cd_md5>0123456789ABCDEF0123456789ABCDEF</cd_md5>  </produto>\r\n"
        "</listaProdutos>\r\n"
        "</orvelim>\r\n"));
    QCOMPARE(leArquivo(nome), esperado);
    QVERIFY(!ctx().dm->cdsDados.filtered()); // the filter is switched off for the write and stays off
}

void TestTabelasXml::arquivoExatoValoresDificeis() {
    // Every kind of column with the values that are hardest to lay out: characters outside the code page and
    // controls, markup characters, empty and missing values, decimals that round, carry or tie, huge and tiny
    // numbers, dates far away; the codes out of order, with ties that keep their order of arrival.
    DataSet& t = ctx().dm->cdsDados;
    // This test uses its own column set, including LargeInt and Boolean and without CUF. The
    // positional setValue below depends on this column order.
    LimpaDataSet(t);
    t.addField(FieldDef::of("CPROD", FieldType::String, 60));
    t.addField(FieldDef::of("XPROD", FieldType::String));
    t.addField(FieldDef::of("VUNTRIB", FieldType::Float));
    t.addField(FieldDef::of("POT", FieldType::Integer));
    t.addField(FieldDef::of("QT", FieldType::LargeInt));
    t.addField(FieldDef::of("DT_NF", FieldType::Date));
    t.addField(FieldDef::of("DH", FieldType::DateTime));
    t.addField(FieldDef::of("ATIVO", FieldType::Boolean));
    t.addField(FieldDef::of("CD_MD5", FieldType::String, 32).asHidden());
    t.createDataSet();
    t.addIndex({QStringLiteral("indexChave"), {QStringLiteral("XPROD")}, false, {}, false});
    t.setIndexName(QStringLiteral("indexChave"));
    // The milliseconds are set so that the reference file pins down how a date-time with
    // milliseconds is written.
    const QDateTime agora(QDate(2025, 3, 5), QTime(8, 9, 10, 999));
    // The rows include the largest 64-bit integer and the one just above the smallest, dates in
    // years 1, 999 and 9999, two rows with code B for the tie, and an empty code. The literal
    // 9007199254740993.0 cannot be held in a double and becomes 2^53.
    const QList<QVariantList> linhas = {
        {"B", "Ação €uro Ωmega “aspas” Œ", 1234.5, 150, Q_INT64_C(9223372036854775807), QDate(2025, 2, 28), agora, true,
         "0123456789ABCDEF0123456789ABCDEF"},
        {"a", "&<>\"' e &amp; já escapado", 0.015625, -5, Q_INT64_C(-9223372036854775807), QDate(1, 1, 1),
         QDateTime(QDate(999, 12, 31), QTime(23, 59, 59)), false, ""},
        {"A", "tab\tcr\rlf\nfim\x01\x1F\x7F", -0.000001, 0, 0, QDate(9999, 12, 31),
         QDateTime(QDate(1899, 12, 30), QTime(0, 0)), QVariant(), QVariant()},
        {"B", QVariant(), 9.999995, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()},
        {"", "", -1.005, 2147483647, 1, QDate(2024, 2, 29), QDateTime(QDate(2024, 2, 29), QTime(12, 0)), true, "x"},
        {"C\u00A0ç", QString(QChar(0xFFFE)) + QChar(0x0085) + QChar(0x00A0) + QChar(0x00FF) + QString::fromUtf8("😀"),
         123456789.123456, -2147483647, 42, QDate(2025, 12, 1), QVariant(), QVariant(), QVariant()},
        {"D", "0,1", 0.1, 1, 2, QVariant(), QVariant(), QVariant(), QVariant()},
        {"E", "grande", 1e20, 1, 2, QVariant(), QVariant(), QVariant(), QVariant()},
        {"F", "minúsculo", 1e-7, 1, 2, QVariant(), QVariant(), QVariant(), QVariant()},
        {"G", "empate", -2.5, 1, 2, QVariant(), QVariant(), QVariant(), QVariant()},
        {"H", "três casas", 0.125, 1, 2, QVariant(), QVariant(), QVariant(), QVariant()},
        {"I", "vai um", 99999.999996, 1, 2, QVariant(), QVariant(), QVariant(), QVariant()},
        {"J", "cinco casas", 7.12345, 1, 2, QVariant(), QVariant(), QVariant(), QVariant()},
        {"K", "seis casas", 0.1234565, 1, 2, QVariant(), QVariant(), QVariant(), QVariant()},
        {"L", "negativo inteiro", -3.0, 1, 2, QVariant(), QVariant(), QVariant(), QVariant()},
        {"M", "maior double", 1.7976931348623157e308, 1, 2, QVariant(), QVariant(), QVariant(), QVariant()},
        {"N", "menor subnormal", -4.9e-324, 1, 2, QVariant(), QVariant(), QVariant(), QVariant()},
        {"O", "milhão", 1234567.89, 1, 2, QVariant(), QVariant(), QVariant(), QVariant()},
        {"P", "2^53", 9007199254740993.0, 1, 2, QVariant(), QVariant(), QVariant(), QVariant()},
    };
    for (const QVariantList& l : linhas) {
        QVERIFY(t.append());
        // Values go in by column position, so each list must follow the column order above. A
        // failed conversion stops the test with the table's error.
        for (int i = 0; i < l.size(); ++i)
            QVERIFY2(t.setValue(i, l.at(i)), qPrintable(t.lastError()));
        QVERIFY2(t.post(), qPrintable(t.lastError()));
    }
    const QString nome = ctx().DirArquivosSalvos + QStringLiteral("/dificeis.xml");
    QString erro;
    QVERIFY2(GravarTabelasParaXml(ctx(), nome, false, &erro), qPrintable(erro));
    // The expected bytes come from a reference file in the test data. The non-empty check keeps an
    // empty reference from being used in the comparison.
    const QByteArray esperado = leArquivo(QStringLiteral(KVT_TEST_DATA "/tabelas_xml/valores_dificeis.xml"));
    QVERIFY(!esperado.isEmpty());
    QCOMPARE(leArquivo(nome), esperado);
    QCOMPARE(t.indexName(), QStringLiteral("indexProduto"));
    // Under indexProduto the row with the empty code comes first, so the current row's CPROD reads
    // empty.
    QCOMPARE(t.text("CPROD"), QString());
}

void TestTabelasXml::arquivoExatoSemLinhas() {
    const QString nome = ctx().DirArquivosSalvos + QStringLiteral("/sem_linhas.xml");
    QVERIFY(GravarTabelasParaXml(ctx(), nome));
    QCOMPARE(leArquivo(nome),
             toWindows1252(
                 QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
                                "<orvelim>\r\n"
                                "    <dadosDeclarante><cnpj>12345678000195</cnpj><iest></iest><xnome>Irmãos "
                                "&quot;Silva&quot; &amp; &lt;Filhos&gt; d&apos;Ávila</xnome>    </dadosDeclarante>\r\n"
                                "<periodo>\r\n"
                                "  <inicio>01/03/2025</inicio>\r\n"
                                "  <fim>31/03/2025</fim>\r\n"
                                "  <operacoes>SEM INFORMAÇÃO</operacoes>\r\n"
                                "</periodo>\r\n"
                                "<listaProdutos>\r\n"
                                "</listaProdutos>\r\n"
                                "</orvelim>\r\n")));
}

void TestTabelasXml::decimaisComoFormatoGeral() {
    // Prices of every size with up to seven decimals, and values a hair away from a tie at the fifth decimal, come
    // out of the file as the general number format writes them.
    DataSet& t = ctx().dm->cdsDados;
    LimpaDataSet(t);
    t.addField(FieldDef::of("CPROD", FieldType::String, 10));
    t.addField(FieldDef::of("VUNTRIB", FieldType::Float));
    t.createDataSet();
    QList<double> valores;
    // The fixed seed makes the 4000 values the same on every run. The upper bound of bounded is
    // exclusive, so scales run from 1e-8 to 1e11 and values are rounded to 0 to 7 decimals. Values
    // at odd positions are negated.
    QRandomGenerator gerador(20250301);
    for (int i = 0; i < 4000; ++i) {
        const double escala = std::pow(10.0, gerador.bounded(-8, 12));
        const double casas = std::pow(10.0, gerador.bounded(0, 8));
        const double v = std::round(gerador.generateDouble() * escala * casas) / casas;
        valores << (i % 2 ? -v : v);
    }
    // Each base, plus the nearest double below and above it, is added with both signs: 8 bases × 3
    // × 2 gives 48 more rows.
    for (double base : {0.000005, 1.234565, 9999999.999995, 0.015625, 2.675, 1e7 - 0.000005, 1e7, 1e7 + 0.5})
        for (double v : {base, std::nextafter(base, 0.0), std::nextafter(base, 1e300)})
            valores << v << -v;
    for (int i = 0; i < valores.size(); ++i) {
        QVERIFY(t.append());
        // Codes are zero-padded to six digits (42 becomes 000042), so code order equals insertion
        // order and the i-th product in the file matches valores[i].
        t.setValue("CPROD", QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')));
        t.setValue("VUNTRIB", valores.at(i));
        QVERIFY(t.post());
    }
    const QString nome = ctx().DirArquivosSalvos + QStringLiteral("/decimais.xml");
    QVERIFY(GravarTabelasParaXml(ctx(), nome));
    const auto produtos = leGrupos(leArquivo(nome), QStringLiteral("produto"));
    QCOMPARE(produtos.size(), valores.size());
    for (int i = 0; i < valores.size(); ++i)
        QCOMPARE(produtos.at(i).at(1).second, FormatoBR::formatNumber(valores.at(i), QStringLiteral("0.00###")));
}

void TestTabelasXml::tabelaVazia() {
    const QString nome = ctx().DirArquivosSalvos + QStringLiteral("/vazia.xml");
    QVERIFY(GravarTabelasParaXml(ctx(), nome));
    // Splitting on CRLF leaves an empty last item after the final line break. mid(3) drops the
    // declaration, the root tag and the declarant line.
    const QStringList linhas = fromWindows1252(leArquivo(nome)).split("\r\n");
    QCOMPARE(linhas.mid(3), QStringList({"<periodo>", "  <inicio>01/03/2025</inicio>", "  <fim>31/03/2025</fim>",
                                         "  <operacoes>SEM INFORMAÇÃO</operacoes>", "</periodo>", "<listaProdutos>",
                                         "</listaProdutos>", "</orvelim>", ""}));
    // The last status sent to the user port must be the XML generation message.
    QCOMPARE(m_user->lastStatus(), QStringLiteral("Gerando tabelas para tipo XML..."));
}

void TestTabelasXml::falhaDeGravacaoInformada() {
    // A target inside a folder that is a file cannot be written; the caller gets the reason.
    const QString bloqueio = m_programa->path() + QStringLiteral("/arquivo_comum");
    QFile f(bloqueio);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QString erro;
    // The reason must name the target file, and the table's controls must be enabled again after
    // the failure.
    QVERIFY(!GravarTabelasParaXml(ctx(), bloqueio + QStringLiteral("/t.xml"), false, &erro));
    QVERIFY(erro.contains(QStringLiteral("t.xml")));
    QVERIFY(!ctx().dm->cdsDados.controlsDisabled());
}

// Each limit is how many bytes the failing device accepts before it reports no space: none, part
// of the header, or up to a point inside the first product.
void TestTabelasXml::falhaNoMeioMantemAnterior_data() {
    QTest::addColumn<qint64>("limite");
    QTest::newRow("nada aceito") << qint64(0);
    QTest::newRow("no cabeçalho") << qint64(20);
    QTest::newRow("no primeiro produto") << qint64(400);
}

void TestTabelasXml::falhaNoMeioMantemAnterior() {
    QFETCH(qint64, limite);
    preencheTabela();
    const QString nome = ctx().DirArquivosSalvos + QStringLiteral("/anterior.xml");
    // The target already holds the bytes "anterior", and after the failed write it must still hold
    // exactly those, so a partial write never replaces it.
    QVERIFY(gravaArquivo(nome, "anterior"));
    QString erro;
    // The device overload of GravarTabelasParaXml writes to the device that saveThroughFailDevice
    // supplies. The error must carry the device's reason and the target path with native
    // separators.
    QVERIFY(!saveThroughFailDevice(
        nome, limite, [this](QIODevice& d, QString* e) { return GravarTabelasParaXml(ctx(), d, e); }, &erro));
    QCOMPARE(leArquivo(nome), QByteArray("anterior"));
    QVERIFY2(erro.contains(QStringLiteral("No space left on device")), qPrintable(erro));
    QVERIFY2(erro.contains(QDir::toNativeSeparators(nome)), qPrintable(erro));
    QVERIFY(!ctx().dm->cdsDados.controlsDisabled());
}

QTEST_GUILESS_MAIN(TestTabelasXml)
#include "TestTabelasXml.moc"
