#include "FonteXml.h"
#include "Context.h"
#include "ImportacaoDeTeste.h"
#include "ScriptedUserPort.h"
#include "Windows1252.h"
#include "uDataModulo.h"
#include "uFunString.h"
#include "uGravaValorCampo.h"
#include "uImportaXml.h"
#include "uImportaXmlKingSize.h"
#include "uImportacao.h"
#include "ExpatParser.h"
#include "Importer.h"
#include "uProcesso.h"
#include "uLeiautes.h"
#include "uSistema.h"

#include <QTemporaryDir>
#include <QtTest>

// XML sources of 10,000,000 bytes and more through the import command, with no window. Most sources here are a few
// products made large by a comment of blanks after the product list, which the reader passes over as text outside
// the products.
class TestImportaXmlKingSize : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void cleanFile();
    void faultInLateBatch();
    void duplicatesAcrossBatches();
    void declarantFindings_data();
    void declarantFindings();
    void productForms();
    void endsInsideProduct();
    void refused_data();
    void refused();
    void thousandFindings();
    void escCancels_data();
    void escCancels();
    void brokenBatch_data();
    void brokenBatch();
    void sameOutcomeAsASinglePass_data();
    void sameOutcomeAsASinglePass();
    void checkInPiecesAsFromStartToEnd_data();
    void checkInPiecesAsFromStartToEnd();
    void sourceReplacedBeforeConfirmationCheckedAnew_data();
    void sourceReplacedBeforeConfirmationCheckedAnew();

private:
    TResultadoImportacao importa(const QByteArray& conteudo);
    QStringList corpo() const { return m_imp->corpo(); }
    QStringList desfecho(const TResultadoImportacao& r);

    std::unique_ptr<ImportacaoDeTeste> m_imp;
    Context& ctx() const { return m_imp->contexto(); }
};

namespace {

QString erro(const QString& texto) {
    return PadL(QStringLiteral("Erro ->"), 15) + texto;
}

// A source of the given products made at least 10,000,000 bytes long by blanks in a comment after the list.
QByteArray grande(const QStringList& produtos, const QString& cabecalho = FonteXml::cabeca(),
                  const QString& depois = {}) {
    QByteArray bytes = toWindows1252(cabecalho + produtos.join(QString()) + QStringLiteral("</listaProdutos>\r\n"));
    const qint64 falta = TamanhoMaximoXmlDocumento + 1000 - bytes.size();
    if (falta > 0)
        bytes += "<!--" + QByteArray(falta, ' ') + "-->\r\n";
    bytes += toWindows1252(depois + QStringLiteral("</enviRUDK>\r\n"));
    return bytes;
}

QStringList produtos(int n) {
    QStringList l;
    for (int i = 1; i <= n; ++i)
        l << FonteXml::produto(i);
    return l;
}

// Enough products for a source of real products above the limit.
QStringList listaCheia() {
    return produtos(int(TamanhoMaximoXmlDocumento / FonteXml::produto(1).size()) + 200);
}

} // namespace

void TestImportaXmlKingSize::init() {
    m_imp = std::make_unique<ImportacaoDeTeste>(1);
    QVERIFY(m_imp->isValid());
}

void TestImportaXmlKingSize::cleanup() {
    m_imp.reset();
}

TResultadoImportacao TestImportaXmlKingSize::importa(const QByteArray& conteudo) {
    return m_imp->importa(FonteXml::nomeFonte(QStringLiteral(".xml")), conteudo);
}

// A source of real products only, just above the limit: every product comes back, in order.
void TestImportaXmlKingSize::cleanFile() {
    const QByteArray fonte = FonteXml::geraAte(TamanhoMaximoXmlDocumento + 600);
    QVERIFY(fonte.size() >= TamanhoMaximoXmlDocumento);
    const int n = int(fonte.count("</produto>"));
    const TResultadoImportacao r = importa(fonte);
    QVERIFY2(r.sucesso, qPrintable(m_imp->relatorio + m_imp->user().messages.join('\n')));
    QVERIFY(r.tabelaGravada);
    QCOMPARE(r.statusFinal, StatusImportacaoSucesso());
    DataSet& d = ctx().dm->cdsDados;
    QCOMPARE(d.recordCount(), n);
    QVERIFY(d.locate(QStringLiteral("CPROD"), QStringLiteral("P%1").arg(n, 6, 10, QLatin1Char('0'))));
    QCOMPARE(d.text("XPROD"), QStringLiteral("Sedã modelo %1 1.6 flex").arg(n, 6, 10, QLatin1Char('0')));
    QCOMPARE(d.value("VUNTRIB").toDouble(), 50000 + n + 0.5);
    QVERIFY(m_imp->relatorio.isEmpty());
}

// An error in product 1001 (the fourth batch): that batch is read to its end, the run stops before the fifth.
void TestImportaXmlKingSize::faultInLateBatch() {
    QStringList p = produtos(1500);
    p[1000].replace(QStringLiteral("<pot>120</pot>"), QStringLiteral("<pot>x</pot>"));
    const TResultadoImportacao r = importa(grande(p));
    QVERIFY(!r.sucesso);
    QVERIFY(!r.tabelaGravada);
    QCOMPARE(r.statusFinal, StatusImportacaoInconsistente());
    QCOMPARE(ctx().dm->cdsDados.recordCount(), 1200);
    const QString item = QStringLiteral("Item   ") + QStringLiteral("1001").rightJustified(6, ' ') +
                         QStringLiteral(" Cod.Prod. P001001 - Sedã modelo 001001 1.6 flex");
    QCOMPARE(corpo().value(0), erro(item + QStringLiteral(" Campo: POT(x). Valor inteiro deve conter somente dígitos. "
                                                          "Desconsiderar as posições decimais indicadas! Ex: 1234")));
    QCOMPARE(ctx().ProcessoFonte.erros, 1);
}

void TestImportaXmlKingSize::duplicatesAcrossBatches() {
    QStringList p = produtos(400);
    p << FonteXml::produto(7);
    QString semAcento = FonteXml::produto(7);
    p << semAcento.replace(QStringLiteral("Sedã"), QStringLiteral("Seda"));
    const TResultadoImportacao r = importa(grande(p));
    QVERIFY2(r.sucesso, qPrintable(m_imp->relatorio));
    QCOMPARE(ctx().dm->cdsDados.recordCount(), 401);
    const QString ano = QString::number(QDate::currentDate().year());
    QCOMPARE(corpo().value(0), PadL(QStringLiteral("Duplicado ->"), 15) +
                                   "Item    401 - | VA|P000007|Sedã modelo 000007 1.6 flex|120|1600|07|" + ano + "|" +
                                   ano + "|8703.23.10|01.043.00|||UN|UN|50007,50|QZ|2026-03-01||");
}

// The declarant group is checked against the register before any product is read.
void TestImportaXmlKingSize::declarantFindings_data() {
    QTest::addColumn<QString>("cabecalho");
    QTest::addColumn<QString>("mensagem");
    QTest::newRow("other CNPJ") << FonteXml::cabeca(QStringLiteral("11.444.777/0001-61"))
                                << QStringLiteral("CNPJ do Declarante (11444777000161) no arquivo-fonte é diferente do "
                                                  "informado no cadastro do Declarante! (") +
                                       FonteXml::Cnpj + ")";
    QTest::newRow("bad CNPJ") << FonteXml::cabeca(QStringLiteral("11222333000182"))
                              << QStringLiteral("CNPJ do Declarante (11222333000182) inválido!");
    QTest::newRow("other name") << FonteXml::cabeca(FonteXml::Cnpj, FonteXml::Iest, QStringLiteral("Outra Ltda"))
                                << QStringLiteral("Nome empresarial no arquivo-fonte: <Outra Ltda> é diferente do "
                                                  "informado no cadastro do Declarante: <") +
                                       FonteXml::Nome + ">!";
    QTest::newRow("replicated IEST") << FonteXml::cabeca(FonteXml::Cnpj, QStringLiteral("0000000000000"))
                                     << QStringLiteral("IEST do declarante (0000000000000) indicada com replicação do "
                                                       "dígito 0");
    QString email = FonteXml::cabeca();
    email.replace(QStringLiteral("</xNome>"), QStringLiteral("</xNome><email>a@b.qz</email>"));
    QTest::newRow("unknown tag") << email
                                 << QStringLiteral("Tag email não contida na lista de Tags válidas para o elemento "
                                                   "<dadosDeclarante>: (CNPJ/IEST/xNome)");
    QString atributo = FonteXml::cabeca();
    atributo.replace(QStringLiteral("<dadosDeclarante>"), QStringLiteral("<dadosDeclarante tipo=\"1\">"));
    QTest::newRow("attribute") << atributo
                               << QStringLiteral("Elementos <dadosDeclarante> não encontrados no arquivo. Verificar se "
                                                 "existe e se foi iniciado como <dadosDeclarante> e finalizado como "
                                                 "</dadosDeclarante>");
}

void TestImportaXmlKingSize::declarantFindings() {
    QFETCH(QString, cabecalho);
    QFETCH(QString, mensagem);
    const TResultadoImportacao r = importa(grande(produtos(3), cabecalho));
    QVERIFY(!r.sucesso);
    QCOMPARE(ctx().dm->cdsDados.recordCount(), 0);
    QCOMPARE(corpo().value(0), erro(mensagem));
    QCOMPARE(ctx().ProcessoFonte.erros, 1);
}

// Products written one after another on one line, spread over lines, or with an attribute are all read.
void TestImportaXmlKingSize::productForms() {
    QStringList p = produtos(3);
    p[0].remove(QStringLiteral("\r\n"));
    p[1].replace(QStringLiteral("<xProd>Sedã modelo"), QStringLiteral("<xProd>Sedã\r\nmodelo"));
    p[2].replace(QStringLiteral("<produto>"), QStringLiteral("<produto id=\"3\">"));
    const TResultadoImportacao r = importa(grande(p));
    QVERIFY2(r.sucesso, qPrintable(m_imp->relatorio));
    QCOMPARE(ctx().dm->cdsDados.recordCount(), 3);
    QVERIFY(ctx().dm->cdsDados.locate(QStringLiteral("CPROD"), QStringLiteral("P000002")));
    QCOMPARE(ctx().dm->cdsDados.text("XPROD"),
             QStringLiteral("Sedãmodelo 000002 1.6 flex")); // lines joined as they are
}

// A "<produto>" with no end tag after it (here inside a comment after the list): the products before it are
// imported and the run reports the unfinished one.
void TestImportaXmlKingSize::endsInsideProduct() {
    const TResultadoImportacao r =
        importa(grande(produtos(2), FonteXml::cabeca(), QStringLiteral("<!-- <produto> sem fim -->")));
    QVERIFY(!r.sucesso);
    QCOMPARE(ctx().dm->cdsDados.recordCount(), 2);
    QCOMPARE(corpo().value(0),
             erro(QStringLiteral("Elemento <produto> após o item 2 iniciado mas não finalizado com </produto>: o "
                                 "arquivo-fonte termina antes do fim deste item, que não foi importado.")));
}

void TestImportaXmlKingSize::refused_data() {
    QTest::addColumn<QByteArray>("fonte");
    QTest::addColumn<QString>("mensagem");
    QByteArray cortado = grande(produtos(2));
    cortado.chop(20);
    QTest::newRow("not well-formed") << cortado << QStringLiteral("(linha ");
    QByteArray doctype = grande(produtos(2));
    doctype.replace("<enviRUDK", "<!DOCTYPE enviRUDK [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><enviRUDK");
    QTest::newRow("DOCTYPE") << doctype << QStringLiteral("DOCTYPE");
    QTest::newRow("transmission file")
        << grande(produtos(2),
                  FonteXml::cabeca().replace(QStringLiteral("<dadosDeclarante>"),
                                             QStringLiteral("<cabecalho><verificador_integridade>ABC</"
                                                            "verificador_integridade></cabecalho><dadosDeclarante>")))
        << QStringLiteral("arquivo de mídia gerado para o propósito de transmissão");
}

void TestImportaXmlKingSize::refused() {
    QFETCH(QByteArray, fonte);
    QFETCH(QString, mensagem);
    const TResultadoImportacao r = importa(fonte);
    QVERIFY(!r.sucesso);
    QVERIFY(!r.tabelaGravada);
    QCOMPARE(ctx().dm->cdsDados.recordCount(), 0);
    QVERIFY2(m_imp->user().lastMessage().contains(mensagem), qPrintable(m_imp->user().lastMessage()));
}

// At 1000 errors the line of the limit is written as the 1001st error and the run ends at that product.
void TestImportaXmlKingSize::thousandFindings() {
    QStringList p = produtos(700);
    for (QString& t : p) {
        t.replace(QStringLiteral("<pot>120</pot>"), QStringLiteral("<pot>x</pot>"));
        t.replace(QStringLiteral("<cilin>1600</cilin>"), QStringLiteral("<cilin>y</cilin>"));
        t.replace(QStringLiteral("<anoMod>"), QStringLiteral("<anoMod>x"));
        t.replace(QStringLiteral("<anoFab>"), QStringLiteral("<anoFab>x"));
    }
    const TResultadoImportacao r = importa(grande(p));
    QVERIFY(!r.sucesso);
    QCOMPARE(ctx().ProcessoFonte.erros, 1001);
    QCOMPARE(ctx().dm->cdsDados.recordCount(), 250); // four errors a product: the 1000th is the last of product 250
    QVERIFY(corpo().contains(erro(QStringLiteral("Processamento cancelado após alcançar o limite de 1000 "
                                                 "inconsistências."))));
}

// Esc confirmed at the product where it is polled: the products before it stay in the grid, nothing is saved and the
// run ends cancelled, in the first batch or in a later one.
void TestImportaXmlKingSize::escCancels_data() {
    QTest::addColumn<int>("noProduto");
    QTest::newRow("second product") << 2;
    QTest::newRow("third batch") << 700;
    QTest::newRow("first of the fifth batch") << 1201;
}

void TestImportaXmlKingSize::escCancels() {
    QFETCH(int, noProduto);
    m_imp->user().escapeAtPoll = noProduto;
    const TResultadoImportacao r = importa(grande(produtos(1500)));
    QCOMPARE(m_imp->user().polls, noProduto); // no poll after the cancellation
    QCOMPARE(m_imp->user().questions.last(), QStringLiteral("Confirma cancelamento?"));
    QVERIFY(!r.sucesso);
    QVERIFY(!r.tabelaGravada);
    QVERIFY(ctx().ProcessoFonte.interrompido);
    QVERIFY(!QFile::exists(ctx().Parametros.TabelasCarga_xml));
    QCOMPARE(ctx().dm->cdsDados.recordCount(), noProduto - 1);
    QCOMPARE(r.statusFinal, StatusImportacaoInconsistente());
}

// A "<produto>" that does not parse on its own, in a well-formed file (inside a comment or a CDATA section between
// the products): the batches before its own are stored, the run ends at its batch as broken off, and nothing is
// saved that a transmission file could be generated from.
void TestImportaXmlKingSize::brokenBatch_data() {
    QTest::addColumn<QString>("pedaco");
    QTest::addColumn<int>("depoisDe"); // products before it
    QTest::addColumn<int>("linhas");   // rows stored
    const QString comentario = QStringLiteral("<!-- <produto><a></produto> -->");
    QTest::newRow("comment, first batch") << comentario << 10 << 0;
    QTest::newRow("comment, fourth batch") << comentario << 1000 << 900;
    QTest::newRow("CDATA, last batch") << QStringLiteral("<![CDATA[<produto>x</b></produto>]]>") << 1450 << 1200;
}

void TestImportaXmlKingSize::brokenBatch() {
    QFETCH(QString, pedaco);
    QFETCH(int, depoisDe);
    QFETCH(int, linhas);
    QStringList p = produtos(1500);
    p.insert(depoisDe, pedaco);
    const TResultadoImportacao r = importa(grande(p));
    QVERIFY(!r.sucesso);
    QVERIFY(!r.tabelaGravada);
    QVERIFY(ctx().ProcessoFonte.interrompido);
    QVERIFY(!QFile::exists(ctx().Parametros.TabelasCarga_xml));
    QCOMPARE(ctx().dm->cdsDados.recordCount(), linhas);
    QCOMPARE(r.statusFinal, StatusImportacaoInconsistente());
    const QString mensagens = m_imp->user().messages.join(QLatin1Char('|'));
    QVERIFY2(mensagens.contains(QStringLiteral("Ocorreu um erro ao ler a estrutura xml!")), qPrintable(mensagens));
}

// Everything an import leaves: its result, the report's lines, the duplicates file, the working table's bytes, the
// Esc polls and every row in order.
QStringList TestImportaXmlKingSize::desfecho(const TResultadoImportacao& r) {
    Context& c = ctx();
    QStringList tudo{QString::number(r.sucesso),
                     r.statusFinal,
                     r.erroLeitura,
                     QString::number(c.ProcessoFonte.erros),
                     QString::number(c.ProcessoFonte.duplicatas),
                     QString::number(m_imp->user().polls),
                     m_imp->user().messages.join(QLatin1Char('|'))};
    tudo << corpo();
    for (const QString& arquivo : {c.ArqErrosDuplicacoes, c.Parametros.TabelasCarga_xml}) {
        QFile f(arquivo);
        tudo << (f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QStringLiteral("(none)"));
    }
    return tudo << FonteXml::linhasDaTabela(c.dm->cdsDados);
}

// Products checked ahead by the workers and stored in the file's order give what the single pass gives, product
// after product on the run's thread: the same report, duplicates, rows, stop point and saved table, with findings in
// late batches, duplicates across batches, the error limit inside a product of a batch, and Esc.
void TestImportaXmlKingSize::sameOutcomeAsASinglePass_data() {
    QTest::addColumn<QStringList>("produtos");
    QTest::addColumn<int>("escNaConsulta"); // 0: no Esc
    QTest::addColumn<int>("linhas");        // rows expected

    QStringList limpos = produtos(1500);
    limpos[420] = limpos[6];
    limpos[899] = limpos[899 - 300];
    limpos[1499] = limpos[1];
    QString semAcento = limpos[8];
    limpos[1200] = semAcento.replace(QStringLiteral("Sedã"), QStringLiteral("Seda"));
    QTest::newRow("duplicates across batches, saved") << limpos << 0 << 1497;

    QStringList tardios = produtos(1500);
    tardios[1000].replace(QStringLiteral("<pot>120</pot>"), QStringLiteral("<pot>x</pot>"));
    tardios[1100].replace(QStringLiteral("<INIC_TAB>2026-03-01</INIC_TAB>"), QStringLiteral("<INIC_TAB>26</INIC_TAB>"));
    tardios[1050] = tardios[3];
    tardios[1150] = tardios[1000];
    tardios[1199].replace(QStringLiteral("<produto>"), QStringLiteral("<produto id=\"x\">"));
    tardios[1201].replace(QStringLiteral("<pot>120</pot>"), QStringLiteral("<pot>y</pot>"));
    QTest::newRow("findings and duplicates in a late batch") << tardios << 0 << 1198;

    QStringList limite = produtos(400);
    for (int i = 1; i < limite.size(); ++i) {
        QString& p = limite[i];
        p.replace(QStringLiteral("<pot>120</pot>"), QStringLiteral("<pot>x</pot>"));
        p.replace(QStringLiteral("<anoMod>"), QStringLiteral("<anoMod>x"));
        p.replace(QStringLiteral("<anoFab>"), QStringLiteral("<anoFab>x"));
        if (i > 1)
            p.replace(QStringLiteral("<cilin>1600</cilin>"), QStringLiteral("<cilin>y</cilin>"));
    }
    limite[99] = limite[98]; // a duplicate before the stop
    // Product 2 has three findings and the others four: the 1000th is the first of product 253.
    QTest::newRow("error limit inside a product of the first batch") << limite << 0 << 252;

    QStringList primeiro = produtos(700);
    primeiro[0].replace(QStringLiteral("<cEAN></cEAN>"), QString());
    primeiro[4].replace(QStringLiteral("<pot>120</pot>"), QStringLiteral("<pot>x</pot>"));
    QTest::newRow("first product without a tag") << primeiro << 0 << 300;

    QStringList esc = produtos(1500);
    esc[640] = esc[5];
    QTest::newRow("Esc in a later batch") << esc << 700 << 698;
}

void TestImportaXmlKingSize::sameOutcomeAsASinglePass() {
    QFETCH(QStringList, produtos);
    QFETCH(int, escNaConsulta);
    QFETCH(int, linhas);
    const QByteArray fonte = grande(produtos);

    m_imp->user().escapeAtPoll = escNaConsulta;
    const TResultadoImportacao adiante = importa(fonte);
    QCOMPARE(ctx().dm->cdsDados.recordCount(), linhas);
    const QStringList examinados = desfecho(adiante);

    init();
    m_imp->user().escapeAtPoll = escNaConsulta;
    m_imp->importador = [](const QString&, qint64) { return std::make_unique<ImportadorXmlKingSize>(false); };
    const TResultadoImportacao umaPassada = importa(fonte);
    QCOMPARE(ctx().dm->cdsDados.recordCount(), linhas);
    QCOMPARE(examinados, desfecho(umaPassada));
}

// The whole-file check with the product list read in pieces on worker threads tells what the reading from start to
// end tells, and the imports are the same to the last line, on sources whose pieces tell (a clean one, a transmission
// file's header before or after the list) and on sources they leave to the reading from start to end: product tags
// inside a long comment or CDATA section over several pieces, a DOCTYPE, a fault in a late piece, broken content in
// the middle, a list whose end tag is far from the file's end.
void TestImportaXmlKingSize::checkInPiecesAsFromStartToEnd_data() {
    QTest::addColumn<QByteArray>("fonte");
    QTest::addColumn<bool>("porPedacos"); // the pieces tell, without the reading from start to end

    const QStringList cheia = listaCheia();
    QTest::newRow("clean") << FonteXml::gera(cheia) << true;
    const QString cabecalho = QStringLiteral("<cabecalho><verificador_integridade> ABC </verificador_integridade>"
                                             "</cabecalho>");
    QTest::newRow("transmission file, header first")
        << FonteXml::gera(cheia, FonteXml::cabeca().replace(QStringLiteral("<dadosDeclarante>"),
                                                            cabecalho + QStringLiteral("<dadosDeclarante>")))
        << true;
    QByteArray depois = FonteXml::gera(cheia);
    depois.replace("</listaProdutos>", "</listaProdutos>" + cabecalho.toLatin1());
    QTest::newRow("transmission file, header after the list") << depois << true;
    QByteArray vazio = FonteXml::gera(cheia);
    vazio.replace("</listaProdutos>",
                  "</listaProdutos><cabecalho><verificador_integridade> </verificador_integridade></cabecalho>");
    QTest::newRow("header with a blank integrity value") << vazio << true;

    QStringList comentario = cheia;
    comentario.insert(cheia.size() / 2,
                      QStringLiteral("<!--") + produtos(2000).join(QString()) + QStringLiteral("-->"));
    QTest::newRow("product tags inside a long comment") << FonteXml::gera(comentario) << false;
    QStringList secao = cheia;
    secao.insert(cheia.size() / 3,
                 QStringLiteral("<![CDATA[") + produtos(2000).join(QString()) + QStringLiteral("]]>"));
    QTest::newRow("product tags inside a long CDATA section") << FonteXml::gera(secao) << false;
    QByteArray doctype = FonteXml::gera(cheia);
    doctype.replace("<enviRUDK", "<!DOCTYPE enviRUDK [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><enviRUDK");
    QTest::newRow("DOCTYPE") << doctype << false;
    QStringList tardio = cheia;
    tardio[cheia.size() - 30].replace(QStringLiteral("</pot>"), QStringLiteral("</pt>"));
    QTest::newRow("fault in a late piece") << FonteXml::gera(tardio) << false;
    QStringList meio = cheia;
    meio[cheia.size() / 2].replace(QStringLiteral("<cilin>1600</cilin>"), QStringLiteral("<cilin>16 & 00</cilin>"));
    QTest::newRow("broken content in the middle") << FonteXml::gera(meio) << false;
    QTest::newRow("list end far from the end") << grande(produtos(1500)) << false;
}

void TestImportaXmlKingSize::checkInPiecesAsFromStartToEnd() {
    QFETCH(QByteArray, fonte);
    QFETCH(bool, porPedacos);
    QVERIFY(fonte.size() >= TamanhoMaximoXmlDocumento);

    const QString arquivo = m_imp->filePath(QStringLiteral("verificada.xml"));
    QVERIFY(FonteXml::grava(arquivo, fonte));
    QFile f(arquivo);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const char* codificacao = ExpatSingleByteEncoding(f);
    const QStringList nomesLista = NomesPossiveis(ctx().nodeTagListaProdutosPossiveis);
    const ResultadoVerificacao emPedacos = VerificaXmlKingSize(arquivo, codificacao, nomesLista);
    const ResultadoVerificacao inteira = VerificaXmlKingSize(arquivo, codificacao, nomesLista, false);
    QCOMPARE(emPedacos.porPedacos, porPedacos);
    QVERIFY(!inteira.porPedacos);
    QCOMPARE(emPedacos.ok, inteira.ok);
    QCOMPARE(emPedacos.erro, inteira.erro);
    QCOMPARE(emPedacos.arquivoDeMidia, inteira.arquivoDeMidia);

    const QStringList verificadoEmPedacos = desfecho(importa(fonte));
    init();
    m_imp->importador = [](const QString&, qint64) { return std::make_unique<ImportadorXmlKingSize>(true, false); };
    QCOMPARE(verificadoEmPedacos, desfecho(importa(fonte)));
}

// The check starts while the command takes the file's digest. A source replaced after its name and digest were shown,
// while the confirmation was pending, is checked as it is then: the same outcome as importing the replacement
// directly, with the same size (the check done ahead is dropped) or another (another importer is chosen).
void TestImportaXmlKingSize::sourceReplacedBeforeConfirmationCheckedAnew_data() {
    QTest::addColumn<QByteArray>("antes");
    QTest::addColumn<QByteArray>("depois");

    const QStringList cheia = listaCheia();
    const QByteArray limpa = FonteXml::gera(cheia);
    QByteArray quebrada = limpa;
    quebrada.replace(quebrada.lastIndexOf("</pot>"), 6, "</pox>");
    QCOMPARE(quebrada.size(), limpa.size());
    QTest::newRow("clean, then broken late, same size") << limpa << quebrada;
    QTest::newRow("broken late, then clean, same size") << quebrada << limpa;
    const auto comCabecalho = [&cheia](const QString& verificador) {
        return FonteXml::gera(
            cheia,
            FonteXml::cabeca().replace(QStringLiteral("<dadosDeclarante>"),
                                       QStringLiteral("<cabecalho><verificador_integridade>") + verificador +
                                           QStringLiteral("</verificador_integridade></cabecalho><dadosDeclarante>")));
    };
    QTest::newRow("integrity value filled in, same size")
        << comCabecalho(QStringLiteral("   ")) << comCabecalho(QStringLiteral("ABC"));
    QByteArray maior = limpa;
    maior.replace("</listaProdutos>", "<produto>" + QByteArray("</listaProdutos>"));
    QTest::newRow("broken, another size") << limpa << maior;
}

void TestImportaXmlKingSize::sourceReplacedBeforeConfirmationCheckedAnew() {
    QFETCH(QByteArray, antes);
    QFETCH(QByteArray, depois);
    const QString nome = FonteXml::nomeFonte(QStringLiteral(".xml"));
    const QString caminho = ctx().DirImportacao + "/" + nome;
    m_imp->arquivoMostrado = [&] { QVERIFY(FonteXml::grava(caminho, depois)); };
    const QStringList trocada = desfecho(m_imp->importa(nome, antes));
    init();
    QCOMPARE(trocada, desfecho(importa(depois)));
}

QTEST_GUILESS_MAIN(TestImportaXmlKingSize)
#include "TestImportaXmlKingSize.moc"
