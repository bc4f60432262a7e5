/*
 * Qt tests for building the data table from a layout catalog and for the helpers that read column
 * sizes. catalogoCom and coluna assemble small catalogs. prepara loads one into the test program's
 * context, sets the segment and the applied layout, and calls PreparaDataSetDados on cdsDados.
 * Results are checked through the table's fields and index, the cdsHints rows, the context's
 * CampoChave and CampoIndex, and the messages recorded by ScriptedUserPort. init creates a new
 * program for every test and cleanup destroys it, so no table, hint or key field carries over from
 * one test to the next.
 */
#include "uDadosLeiaute.h"

#include "ArquivosDeTeste.h"
#include "DataSet.h"
#include "Context.h"
#include "ProgramaDeTeste.h"
#include "ScriptedUserPort.h"
#include "Windows1252.h"
#include "uDataModulo.h"
#include "uLeiautes.h"
#include "uProcesso.h"
#include "uSistema.h"

#include <QDomDocument>
#include <QFile>
#include <QtTest>

#include <memory>

namespace {

// The full catalog from the source tree. The columns it yields for each layout are written out in
// tabelaDoCatalogoEnviado_data.
const QString CatalogoEnviado =
    QStringLiteral(KVT_SOURCE_DIR "/standins/site/empresas/sistemas/orvelim/files/kvt_qz_leiautes.xml");

// A catalog with one applied layout P1 whose columns are `colunas` (the inner XML of estruturaTabela) and the raw
// segment 01 with the given index fields.
QByteArray catalogoCom(const QString& colunas, const QString& campoIndex = QStringLiteral("CPROD")) {
    // The text is encoded to Windows-1252 to match its ISO-8859-1 declaration, because the labels
    // built by coluna carry accents. campoChave is always CPROD, which leiauteInvalido checks.
    // campoIndex can name several fields joined by semicolons, for example "VA_AC;CPROD".
    return toWindows1252(QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<leiautesKvt>"
                                        "<segmentos><seg01>01 - Teste</seg01></segmentos>"
                                        "<segmento_P1><estruturaTabela>%1</estruturaTabela></segmento_P1>"
                                        "<segmento_01><campoChave>CPROD</campoChave><campoIndex>%2</campoIndex>"
                                        "</segmento_01></leiautesKvt>")
                             .arg(colunas, campoIndex));
}

QString coluna(const QString& nome, const QString& tipo, const QString& tamanhos = {}, const QString& extra = {}) {
    // The label and hint are derived from the element name, so a test can expect "Rótulo cProd"
    // for the label and exactly one hint per column built here. Any extra elements, such as
    // displayWith or somenteLeitura, go after the hint.
    return QStringLiteral("<%1><tipo>%2</tipo><tamanhosPossiveis>%3</tamanhosPossiveis><descCampo>Rótulo %1</descCampo>"
                          "<hint>Dica de %1</hint>%4</%1>")
        .arg(nome, tipo, tamanhos, extra);
}

QString tipoTexto(FieldType t) {
    // Five types get readable words for the expected column lists. Any other type falls to "outro"
    // and so shows up as a mismatch in the comparison.
    switch (t) {
    case FieldType::String:
        return QStringLiteral("texto");
    case FieldType::Integer:
        return QStringLiteral("inteiro");
    case FieldType::Float:
        return QStringLiteral("decimal");
    case FieldType::Date:
        return QStringLiteral("data");
    case FieldType::DateTime:
        return QStringLiteral("data-hora");
    default:
        return QStringLiteral("outro");
    }
}

// "NOME:tipo:tamanho" of every column, in order.
QStringList descricao(const DataSet& t) {
    // The size is added with a separate arg(int), so columns that do not take a size read as size
    // 0, for example "VUNTRIB:decimal:0".
    QStringList r;
    for (const FieldDef& f : t.fields())
        r << QStringLiteral("%1:%2:%3").arg(f.name, tipoTexto(f.type)).arg(f.size);
    return r;
}

} // namespace

class TestDadosLeiaute : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void ultimaOcorrencia_data();
    void ultimaOcorrencia();
    void tamanhoColuna_data();
    void tamanhoColuna();
    void tabelaDoCatalogoEnviado_data();
    void tabelaDoCatalogoEnviado();
    void propriedadesDeExibicao();
    void dicasUmaPorColuna();
    void leiauteInvalido_data();
    void leiauteInvalido();
    void leiauteInvalidoSemDestinoDeErroMostraMensagem();
    void catalogoIlegivel();
    void indiceOrdenaAsLinhas();
    void metadadosNoRelatorio();

private:
    // erro is forwarded to PreparaDataSetDados. Leaving it null lets the build show the message
    // itself, as leiauteInvalidoSemDestinoDeErroMostraMensagem checks.
    bool prepara(const QByteArray& catalogo, const QString& aplicado, const QString& segmento, QString* erro = nullptr);

    // The program is given a raw pointer to this port, so the port must outlive m_programa.
    // cleanup resets the program first for that reason.
    std::unique_ptr<ScriptedUserPort> m_user;
    std::unique_ptr<ProgramaDeTeste> m_programa;
    Context& ctx() const { return m_programa->contexto(); }
};

void TestDadosLeiaute::init() {
    m_user = std::make_unique<ScriptedUserPort>();
    m_programa = std::make_unique<ProgramaDeTeste>(m_user.get());
    QVERIFY(m_programa->isValid());
    // Cleared so that assertions on the key fields see only what this test's build has read.
    ctx().CampoChave.clear();
    ctx().CampoIndex.clear();
}

void TestDadosLeiaute::cleanup() {
    m_programa.reset();
    m_user.reset();
}

bool TestDadosLeiaute::prepara(const QByteArray& catalogo, const QString& aplicado, const QString& segmento,
                               QString* erro) {
    QString e;
    // A catalog that fails to load is only logged. The failure then surfaces through
    // PreparaDataSetDados, which is what the tests assert on.
    if (!CarregaCatalogoDeTexto(ctx(), catalogo, &e))
        qWarning() << "catálogo:" << e;
    // The raw segment code picks the segment element holding campoChave and campoIndex, while the
    // applied code picks the segmento_ element holding the columns. Both are set before the
    // layouts are loaded.
    ctx().SegmentoSelecionado.setCdCodigo(segmento);
    ctx().SegmentoSelecionado.CdCodigoAplicado = aplicado;
    CarregaLeiautes(ctx(), false, aplicado);
    // Every test inspects cdsDados, so this is the table that gets built.
    return PreparaDataSetDados(ctx(), ctx().dm->cdsDados, erro);
}

void TestDadosLeiaute::ultimaOcorrencia_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("param");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("faixa") << "0-14"
                           << "-"
                           << "14";
    QTest::newRow("lista") << "2,8,14"
                           << ","
                           << "14";
    // An open range with nothing after its last separator gives "0" rather than an empty text.
    QTest::newRow("faixa aberta") << "5-"
                                  << "-"
                                  << "0";
    QTest::newRow("peça repetida") << "1,11,2"
                                   << ","
                                   << "12";
    // When the separator is absent, the whole text comes back.
    QTest::newRow("sem separador") << "14"
                                   << "-"
                                   << "14";
    QTest::newRow("caixa ignorada") << "aXbxc"
                                    << "x"
                                    << "c";
}

void TestDadosLeiaute::ultimaOcorrencia() {
    QFETCH(QString, texto);
    QFETCH(QString, param);
    QFETCH(QString, esperado);
    QCOMPARE(RetornaUltimaOcorrenciaAposParam(texto, param), esperado);
}

void TestDadosLeiaute::tamanhoColuna_data() {
    QTest::addColumn<QString>("tamanhos");
    QTest::addColumn<bool>("valido");
    QTest::addColumn<int>("esperado");
    QTest::newRow("número") << "14" << true << 14;
    QTest::newRow("faixa") << "0-14" << true << 14;
    QTest::newRow("faixa 1-60") << "1-60" << true << 60;
    // A list gives its largest entry whatever the order: "14,8" gives 14, and "1,11,2" gives 11.
    QTest::newRow("lista crescente") << "8,13,14" << true << 14;
    QTest::newRow("lista fora de ordem") << "14,8" << true << 14;
    QTest::newRow("lista com peça repetida") << "1,11,2" << true << 11;
    // An empty text and a range with a non-numeric upper end such as "0-N" are both accepted, with
    // size 0.
    QTest::newRow("vazio") << "" << true << 0;
    QTest::newRow("faixa sem limite") << "0-N" << true << 0;
    // Anything other than whole numbers fails, including "1.5", and the error message must quote
    // the input.
    QTest::newRow("texto") << "abc" << false << 0;
    QTest::newRow("lista com texto") << "8,x" << false << 0;
    QTest::newRow("decimal") << "1.5" << false << 0;
}

void TestDadosLeiaute::tamanhoColuna() {
    QFETCH(QString, tamanhos);
    QFETCH(bool, valido);
    QFETCH(int, esperado);
    // Starting at -1 means a successful call that never writes the size fails the comparison, even
    // in the rows that expect 0.
    int tamanho = -1;
    QString erro;
    QCOMPARE(TamanhoColunaTexto(tamanhos, tamanho, &erro), valido);
    // On failure only the message is checked; the size is not part of the result then.
    if (valido)
        QCOMPARE(tamanho, esperado);
    else
        QVERIFY(erro.contains(tamanhos));
}

void TestDadosLeiaute::tabelaDoCatalogoEnviado_data() {
    QTest::addColumn<QString>("aplicado");
    QTest::addColumn<QString>("segmento");
    QTest::addColumn<QStringList>("colunas");
    QTest::addColumn<QString>("campoIndex");

    // Entries are NAME:type:size as produced by descricao, so decimal, integer and date columns
    // show size 0.
    const QStringList comuns = {"CPROD:texto:60", "XPROD:texto:120", "NCM:texto:8", "CEST:texto:9"};
    const QStringList finais = {"UCOM:texto:6", "UTRIB:texto:6",     "VUNTRIB:decimal:0",
                                "CUF:texto:2",  "INIC_TAB:texto:10", "INIC_TAB_ANTERIOR:texto:10"};
    // Every layout ends with CD_MD5, a 32-character column that the build adds after the catalog's
    // own columns.
    QTest::newRow("P1") << "P1"
                        << "01"
                        << (comuns + QStringList{"CEAN:texto:14", "CEANTRIB:texto:14"} + finais +
                            QStringList{"CD_MD5:texto:32"})
                        << "CPROD";
    // P2 is keyed by segment 25 and indexes on two fields, so CampoIndex holds both of them joined
    // by a semicolon.
    QTest::newRow("P2") << "P2"
                        << "25"
                        << (QStringList{"VA_AC:texto:2", "CPROD:texto:60", "XPROD:texto:120", "POT:inteiro:0",
                                        "CILIN:inteiro:0", "TPCOMB:texto:2", "ANOMOD:texto:4", "ANOFAB:texto:4",
                                        "NCM:texto:8", "CEST:texto:9", "CEAN:texto:14", "CEANTRIB:texto:14"} +
                            finais + QStringList{"CD_MD5:texto:32"})
                        << "VA_AC;CPROD";
    // P3 puts a date column in its index, after CPROD.
    QTest::newRow("P3") << "P3"
                        << "04"
                        << (comuns + QStringList{"CEAN:texto:14"} + finais +
                            QStringList{"DT_NF:data:0", "CNPJ_EMIT:texto:0", "IE_EMIT:texto:0", "CEPEMIT:texto:9",
                                        "CPF_RESP:texto:0", "PLACAVEIC:texto:7", "NURVSOLIC:texto:8",
                                        "CD_MD5:texto:32"})
                        << "CPROD;DT_NF";
}

void TestDadosLeiaute::tabelaDoCatalogoEnviado() {
    QFETCH(QString, aplicado);
    QFETCH(QString, segmento);
    QFETCH(QStringList, colunas);
    QFETCH(QString, campoIndex);

    QString erro;
    // When the build fails, its error text becomes the failure message.
    QVERIFY2(prepara(leArquivo(CatalogoEnviado), aplicado, segmento, &erro), qPrintable(erro));
    DataSet& t = ctx().dm->cdsDados;
    QVERIFY(t.isActive());
    QCOMPARE(descricao(t), colunas);
    // CampoChave is CPROD for all three segments, while CampoIndex differs for each.
    QCOMPARE(ctx().CampoChave, QStringLiteral("CPROD"));
    QCOMPARE(ctx().CampoIndex, campoIndex);
    // The table carries exactly one index, named indexChave, and its fields joined by semicolons
    // equal CampoIndex.
    QCOMPARE(t.indexName(), QStringLiteral("indexChave"));
    QCOMPARE(t.indexes().size(), 1);
    QCOMPARE(t.indexes().first().fields.join(';'), campoIndex);
    // The added CD_MD5 column is hidden. It is also the one column without a hint row, which is
    // why the next count subtracts one.
    QVERIFY(!t.findField("CD_MD5")->visible);
    // Every catalog column with a hint has its one row.
    QCOMPARE(ctx().dm->cdsHints.recordCount(), colunas.size() - 1);
    // A successful build shows no message.
    QVERIFY(m_user->messages.isEmpty());
}

void TestDadosLeiaute::propriedadesDeExibicao() {
    const QString colunas =
        coluna("cProd", "C", "1-60") + coluna("xProd", "C", "1-120", "<displayWith>44</displayWith>") +
        coluna("NCM", "N", "8", "<mascaraEdit>9999.99.99;0;_</mascaraEdit><somenteLeitura>s</somenteLeitura>") +
        coluna("cUF", "C", "2", "<somenteLeitura>S</somenteLeitura><campoInvisivel>S</campoInvisivel>") +
        coluna("vUnTrib", "F", "", "<mascaraEdit>nunca</mascaraEdit>") + coluna("pot", "I") + coluna("DT_NF", "D") +
        coluna("DH_X", "DH");
    QString erro;
    QVERIFY2(prepara(catalogoCom(colunas), "P1", "01", &erro), qPrintable(erro));
    DataSet& t = ctx().dm->cdsDados;
    // Column names come out upper-cased whatever their case in the catalog, and CD_MD5 is appended
    // last.
    QCOMPARE(descricao(t),
             QStringList({"CPROD:texto:60", "XPROD:texto:120", "NCM:texto:8", "CUF:texto:2", "VUNTRIB:decimal:0",
                          "POT:inteiro:0", "DT_NF:data:0", "DH_X:data-hora:0", "CD_MD5:texto:32"}));
    QCOMPARE(t.findField("CPROD")->displayWidth, 30); // no displayWith: the price table's width for products
    QCOMPARE(t.findField("XPROD")->displayWidth, 44);
    QCOMPARE(t.findField("CPROD")->label, QStringLiteral("Rótulo cProd"));
    QCOMPARE(t.findField("NCM")->editMask, QStringLiteral("9999.99.99;0;_"));
    QVERIFY(!t.findField("NCM")->readOnly); // lower-case "s" is not "S"
    QVERIFY(t.findField("CUF")->readOnly);
    QVERIFY(!t.findField("CUF")->visible);
    // Decimal columns get fixed display and edit formats. Their mascaraEdit is ignored.
    QCOMPARE(t.findField("VUNTRIB")->displayFormat, QStringLiteral("#,###,##0.00"));
    QCOMPARE(t.findField("VUNTRIB")->editFormat, QStringLiteral("0.00####"));
    QVERIFY(t.findField("VUNTRIB")->editMask.isEmpty()); // masks belong to text columns only
    QCOMPARE(t.findField("POT")->displayFormat, QStringLiteral("#,###,##0"));
    QCOMPARE(t.findField("POT")->editFormat, QStringLiteral("0"));
    // Date and date-time columns get fixed display formats and edit masks, neither of which comes
    // from the catalog.
    QCOMPARE(t.findField("DT_NF")->displayFormat, QStringLiteral("dd/mm/yyyy"));
    QCOMPARE(t.findField("DT_NF")->editMask, QStringLiteral("!99/99/9999;1;_"));
    QCOMPARE(t.findField("DH_X")->displayFormat, QStringLiteral("dd/mm/yyyy hh:mm:ss"));
    QCOMPARE(t.findField("DH_X")->editMask, QStringLiteral("!99/99/9999 00:00:00;1;_"));
    // The build marks no column as required.
    for (const FieldDef& f : t.fields())
        QVERIFY(!f.required);

    // The example table gets no product width.
    QVERIFY(PreparaDataSetDados(ctx(), ctx().dm->cdsDadosTempo));
    QCOMPARE(ctx().dm->cdsDadosTempo.findField("CPROD")->displayWidth, 0);
}

void TestDadosLeiaute::dicasUmaPorColuna() {
    // Two columns share the same hint text and NCM has none, so exactly two rows are expected.
    const QString mesma = QStringLiteral("<hint>Mesma dica</hint>");
    const QString colunas = QStringLiteral("<cProd><tipo>C</tipo><tamanhosPossiveis>5</tamanhosPossiveis>%1</cProd>"
                                           "<xProd><tipo>C</tipo><tamanhosPossiveis>5</tamanhosPossiveis>%1</xProd>"
                                           "<NCM><tipo>N</tipo><tamanhosPossiveis>8</tamanhosPossiveis></NCM>")
                                .arg(mesma);
    QVERIFY(prepara(catalogoCom(colunas), "P1", "01"));
    // A second build on the same table must not add the hint rows again.
    QVERIFY(PreparaDataSetDados(ctx(), ctx().dm->cdsDados));
    DataSet& h = ctx().dm->cdsHints;
    QCOMPARE(h.recordCount(), 2);
    // Hint rows follow column order, so CPROD comes before XPROD.
    h.first();
    QCOMPARE(h.text("NM_CAMPO"), QStringLiteral("CPROD"));
    QCOMPARE(h.text("DS_HINT"), QStringLiteral("Mesma dica"));
    h.next();
    QCOMPARE(h.text("NM_CAMPO"), QStringLiteral("XPROD"));
}

void TestDadosLeiaute::leiauteInvalido_data() {
    QTest::addColumn<QString>("colunas");
    QTest::addColumn<QString>("trecho");
    const QString boa = coluna("cProd", "C", "1-60");
    // Each row puts a bad column after a good one. trecho is the part of the message that names
    // the column and the fault.
    QTest::newRow("tipo desconhecido") << boa + coluna("xProd", "X", "10") << "xProd - tipo \"X\" desconhecido";
    QTest::newRow("tipo vazio") << boa + coluna("xProd", "", "10") << "xProd - tipo não informado";
    QTest::newRow("tamanho não numérico") << boa + coluna("xProd", "C", "dez") << "\"dez\" não é um número";
    QTest::newRow("lista com texto") << boa + coluna("xProd", "C", "8,doze") << "\"8,doze\"";
    QTest::newRow("largura ruim") << boa + coluna("xProd", "C", "10", "<displayWith>larga</displayWith>")
                                  << "largura de exibição \"larga\"";
    // "CPROD" collides with the earlier "cProd", so names are compared after upper-casing.
    QTest::newRow("nome repetido") << boa + coluna("CPROD", "C", "10") << "CPROD - nome repetido";
    // The marker is an XML comment, so the columns still parse. leiauteInvalido uses it to set the
    // index to CPROD;XPROD, which names a column the layout lacks.
    QTest::newRow("índice sem coluna") << boa + QStringLiteral("<!--idx-->") << "campo de índice XPROD";
}

void TestDadosLeiaute::leiauteInvalido() {
    QFETCH(QString, colunas);
    QFETCH(QString, trecho);
    // A good build first, so that a failed one visibly discards it.
    QVERIFY(prepara(leArquivo(CatalogoEnviado), "P1", "01"));
    QVERIFY(ctx().dm->cdsDados.fieldCount() > 1);

    const QString indice = colunas.contains("<!--idx-->") ? QStringLiteral("CPROD;XPROD") : QStringLiteral("CPROD");
    QString erro;
    // With an error destination given, the message comes back in erro instead of being shown.
    QVERIFY(!prepara(catalogoCom(colunas, indice), "P1", "01", &erro));
    QVERIFY2(erro.contains(trecho), qPrintable(erro));
    QVERIFY(erro.startsWith(QStringLiteral("Leiaute da tabela inválido")));
    QVERIFY(m_user->messages.isEmpty()); // the caller shows it
    // No half-built table: closed, without columns, no hints.
    QVERIFY(!ctx().dm->cdsDados.isActive());
    QCOMPARE(ctx().dm->cdsDados.fieldCount(), 0);
    QCOMPARE(ctx().dm->cdsHints.recordCount(), 0);
    // The key fields are read all the same.
    QCOMPARE(ctx().CampoChave, QStringLiteral("CPROD"));
}

void TestDadosLeiaute::leiauteInvalidoSemDestinoDeErroMostraMensagem() {
    // Without an error destination, the build shows the message itself, exactly once.
    QVERIFY(!prepara(catalogoCom(coluna("cProd", "Z", "1")), "P1", "01"));
    QCOMPARE(m_user->messages.size(), 1);
    QVERIFY(m_user->lastMessage().contains(QStringLiteral("cProd - tipo \"Z\" desconhecido")));
}

void TestDadosLeiaute::catalogoIlegivel() {
    QVERIFY(prepara(leArquivo(CatalogoEnviado), "P1", "01"));
    // Cleared so that only messages from the next build are counted.
    m_user->clear();
    ctx().DocXmlLeiautes.texto = "<leiautesKvt><segmento_P1>"; // cut short
    QString erro;
    // The held catalog text is parsed again inside PreparaDataSetDados, so corrupting it is enough
    // to make the build fail.
    QVERIFY(!PreparaDataSetDados(ctx(), ctx().dm->cdsDados, &erro));
    QVERIFY(erro.isEmpty()); // shown here already
    QCOMPARE(m_user->messages.size(), 1);
    // The parse error is shown inside a fixed frame: an "Erro: " prefix and a closing text asking
    // the user to retry.
    QVERIFY(m_user->lastMessage().startsWith(QStringLiteral("Erro: ")));
    QVERIFY(m_user->lastMessage().endsWith(
        QStringLiteral("Tente novamente!\n\nSe persistir o problema favor comunicar ao responsável pelo email "
                       "<a definir>")));
    // A failed parse leaves the table with no columns.
    QCOMPARE(ctx().dm->cdsDados.fieldCount(), 0);
}

void TestDadosLeiaute::indiceOrdenaAsLinhas() {
    QVERIFY(prepara(leArquivo(CatalogoEnviado), "P2", "25"));
    DataSet& t = ctx().dm->cdsDados;
    // The rows are appended out of order. Walking the table returns them sorted by VA_AC and then
    // CPROD through indexChave: ACC, ACZ, VAA, VAB.
    const QList<QPair<QString, QString>> linhas = {{"VA", "B"}, {"AC", "Z"}, {"VA", "A"}, {"AC", "C"}};
    for (const auto& [va, cprod] : linhas) {
        QVERIFY(t.append());
        QVERIFY(t.setValue("VA_AC", va));
        QVERIFY(t.setValue("CPROD", cprod));
        QVERIFY2(t.post(), qPrintable(t.lastError()));
    }
    QStringList ordem;
    for (t.first(); !t.eof(); t.next())
        ordem << t.text("VA_AC") + t.text("CPROD");
    QCOMPARE(ordem, QStringList({"ACC", "ACZ", "VAA", "VAB"}));

    // A second build discards the rows and keeps one hint per column.
    QVERIFY(PreparaDataSetDados(ctx(), t));
    QCOMPARE(t.recordCount(), 0);
    QCOMPARE(ctx().dm->cdsHints.recordCount(), t.fieldCount() - 1);
}

void TestDadosLeiaute::metadadosNoRelatorio() {
    const QString colunas = coluna("va_ac", "C", "2") + coluna("cProd", "C", "1-60") + coluna("pot", "I") +
                            coluna("cEAN", "N", "8,12,13,14") + coluna("vUnTrib", "F") + coluna("DT_NF", "D") +
                            coluna("cUF", "C", "2", "<campoInvisivel>S</campoInvisivel>") +
                            coluna("INIC_TAB", "C", "10");
    // The two-field index is passed so that the report has VA_AC and CPROD in its key.
    QVERIFY(prepara(catalogoCom(colunas, "VA_AC;CPROD"), "P1", "01"));

    const QString relatorio = ctx().DirInconsistencias + QStringLiteral("/meta.txt");
    ctx().IndiceTipoArquivo = 1;
    TProcesso processo;
    // The process has to be opened before the metadata is added and closed after it, and the
    // report file is read only once it is closed.
    QVERIFY(ComandaProcesso(cpAbre, processo, relatorio));
    QVERIFY(AcrescentaMetadadosAoProcessoAtivo(ctx(), processo));
    QVERIFY(ComandaProcesso(cpAviso, processo, "mantém o relatório"));
    QVERIFY(ComandaProcesso(cpFecha, processo));
    // The count is 7 header lines, 7 field lines and 3 footer lines. The field lines are the eight
    // catalog columns minus the hidden CUF; CD_MD5 does not appear either. The total, 17, is also
    // the size of esperado.
    QCOMPARE(processo.tabDados, 7 + 7 + 3);

    // The report is written in Windows-1252 with CRLF line ends.
    QStringList linhas = fromWindows1252(leArquivo(relatorio)).split(QStringLiteral("\r\n"));
    // The block starts at the first line that is only the prefix. inicio > 0 shows that other
    // report lines come before it.
    const int inicio = linhas.indexOf(QStringLiteral("Tabela ->      "));
    QVERIFY(inicio > 0);
    const QString prefixo = QStringLiteral("Tabela ->      ");
    // Fixed column widths: the name is dot-padded to 30, the label to 60 and the type to 25. Size
    // and decimals are right-aligned in 17, and the requirement text is space-padded to 80.
    auto campo = [](const QString& nome, const QString& rotulo, const QString& tipo, const QString& medidas,
                    const QString& requerido) {
        return QStringLiteral("Tabela ->      ") + nome.leftJustified(30, '.') + rotulo.leftJustified(60, '.') +
               tipo.leftJustified(25, '.') + medidas.rightJustified(17, '.') + "  " + requerido.leftJustified(80, ' ');
    };
    // The report's sizes are its own rather than the table's: POT shows 14 and VUNTRIB 13 with 2
    // decimals, although both have size 0 in the table.
    const QStringList esperado = {
        prefixo,
        prefixo + QString(250, '-'),
        prefixo + "DEFINIÇÃO DE CAMPOS DA TABELA DE DESTINO DOS DADOS TRANSMITIDOS À KRV",
        prefixo + "TABELA/Campos.................Descrição...................................................Tipo......"
                  "...................Tamanho/Casas..Requerido",
        prefixo + QString(250, '='),
        prefixo + "Itens da Tabela de Orvelim pelo Declarante - ocorrências: 1-N",
        prefixo + QString(250, '-'),
        campo("VA_AC", "Rótulo va_ac", "Alfanumérico", "    2     -", "Sim"),
        campo("CPROD", "Rótulo cProd", "Alfanumérico", "   60     -", "Sim"),
        campo("POT", "Rótulo pot", "Inteiro", "   14     -", "Requerido para tipo VA"),
        campo("CEAN", "Rótulo cEAN", "Alfanumérico", "   14     -", "Não requerido para tipo VA"),
        campo("VUNTRIB", "Rótulo vUnTrib", "Decimal", "   13     2", "Sim"),
        campo("DT_NF", "Rótulo DT_NF", "Data", "   10     -", "Sim"),
        campo("INIC_TAB", "Rótulo INIC_TAB", "Alfanumérico", "   10     -", "Requerido: Informar AAAA-MM-DD"),
        prefixo + QString(250, '-'),
        prefixo + "Ocorrências: 1-1 = requerido e limitado a 1 registro",
        prefixo + "             1-N = requerido até o limite de emissões necessárias para o período",
    };
    QCOMPARE(linhas.mid(inicio, esperado.size()), esperado);
}

QTEST_GUILESS_MAIN(TestDadosLeiaute)
#include "TestDadosLeiaute.moc"
