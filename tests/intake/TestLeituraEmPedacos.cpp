#include "LeituraEmPedacos.h"

#include "ExpatParser.h"
#include "FonteXml.h"
#include "Windows1252.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

// The product list of an XML source read in pieces on worker threads and the rest of the file on the calling thread.
// Sources here are small and cut into small pieces, so that a few hundred products make many of them.
class TestLeituraEmPedacos : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanListReadWhole();
    void anyDoubtFailsTheReading_data();
    void anyDoubtFailsTheReading();
    void refusedStartTag();
    void faultOutsideTheList();
    void stopped();

private:
    QString grava(const QByteArray& bytes);
    // Reads `arquivo` in pieces of `pedaco` bytes, the rest parsed with no handlers; the stretches the rest was given.
    bool le(const QString& arquivo, LeituraEmPedacos como, ListaEmPedacos& lista, TrechosDoArquivo* resto = nullptr);

    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

constexpr qint64 Pedaco = 4096;

QStringList produtos(int n) {
    QStringList l;
    for (int i = 1; i <= n; ++i)
        l << FonteXml::produto(i);
    return l;
}

// Whether expat, reading the whole file from start to end, finds it well-formed.
bool bemFormado(const QByteArray& bytes) {
    ExpatParser analisador("ISO-8859-1", nullptr);
    return analisador.parse(bytes, true);
}

LeituraEmPedacos comoPadrao() {
    LeituraEmPedacos como;
    como.codificacao = "ISO-8859-1";
    como.nomesLista = {QStringLiteral("listaProdutos")};
    como.trabalhadores = 3;
    como.pedaco = Pedaco;
    return como;
}

} // namespace

void TestLeituraEmPedacos::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TestLeituraEmPedacos::grava(const QByteArray& bytes) {
    const QString caminho = m_dir->filePath(QStringLiteral("fonte.xml"));
    FonteXml::grava(caminho, bytes);
    return caminho;
}

bool TestLeituraEmPedacos::le(const QString& arquivo, LeituraEmPedacos como, ListaEmPedacos& lista,
                              TrechosDoArquivo* resto) {
    const auto leResto = [&](QFile& f, const TrechosDoArquivo& trechos) {
        if (resto)
            *resto = trechos;
        ExpatParser analisador(como.codificacao, nullptr);
        int blocos = 0;
        return AlimentaTrechos(analisador, f, trechos, [&blocos] { ++blocos; }) && blocos >= 1;
    };
    return LeListaEmPedacos(arquivo, como, leResto, lista);
}

// A clean source: many pieces, end to end over the list's content, each product marked where its start tag stands,
// and the rest given everything else of the file.
void TestLeituraEmPedacos::cleanListReadWhole() {
    const QByteArray fonte = FonteXml::gera(300);
    const QString arquivo = grava(fonte);
    LeituraEmPedacos como = comoPadrao();
    como.marcaProdutos = true;
    ListaEmPedacos lista;
    TrechosDoArquivo resto;
    QVERIFY(le(arquivo, como, lista, &resto));
    QCOMPARE(lista.nome, QByteArray("listaProdutos"));
    const qint64 conteudo = fonte.indexOf("<listaProdutos>") + qsizetype(strlen("<listaProdutos>"));
    QCOMPARE(lista.conteudo, conteudo);
    QCOMPARE(lista.fim, qint64(fonte.lastIndexOf("</listaProdutos>")));
    QCOMPARE(resto, (TrechosDoArquivo{{0, conteudo}, {lista.fim, fonte.size()}}));
    QVERIFY(lista.pedacos.size() > 20);
    QCOMPARE(lista.pedacos.front().inicio, lista.conteudo);
    QCOMPARE(lista.pedacos.back().fim, lista.fim);
    std::vector<qint64> marcados;
    for (size_t k = 0; k < lista.pedacos.size(); ++k) {
        const PedacoDeLista& p = lista.pedacos[k];
        QVERIFY(p.lido);
        if (k > 0) {
            QCOMPARE(p.inicio, lista.pedacos[k - 1].fim);
            QVERIFY2(fonte.mid(p.inicio).startsWith("<produto>"), qPrintable(QString::number(k)));
        }
        marcados.insert(marcados.end(), p.produtos.begin(), p.produtos.end());
    }
    std::vector<qint64> esperados;
    for (qsizetype i = fonte.indexOf("<produto>"); i >= 0; i = fonte.indexOf("<produto>", i + 1))
        esperados.push_back(i);
    QCOMPARE(marcados.size(), size_t(300));
    QCOMPARE(marcados, esperados);
}

// Whatever the pieces cannot judge on their own makes the reading fail, so that the file is read from start to end;
// a source that reads in pieces is well-formed read whole.
void TestLeituraEmPedacos::anyDoubtFailsTheReading_data() {
    QTest::addColumn<QByteArray>("fonte");
    QTest::addColumn<bool>("emPedacos");

    QTest::newRow("clean") << FonteXml::gera(200) << true;
    QStringList p = produtos(200);
    p.insert(50, QStringLiteral("<!-- a short remark -->"));
    p.insert(120, QStringLiteral("<![CDATA[ x < y ]]>"));
    QTest::newRow("short comment and section between cuts") << FonteXml::gera(p) << true;

    QStringList comentario = produtos(200);
    comentario.insert(60, QStringLiteral("<!--") + produtos(40).join(QString()) + QStringLiteral("-->"));
    QTest::newRow("products inside a long comment") << FonteXml::gera(comentario) << false;
    QStringList secao = produtos(200);
    secao.insert(60, QStringLiteral("<![CDATA[") + produtos(40).join(QString()) + QStringLiteral("]]>"));
    QTest::newRow("products inside a long CDATA section") << FonteXml::gera(secao) << false;
    QStringList instrucao = produtos(200);
    instrucao.insert(60, QStringLiteral("<?nota ") + produtos(40).join(QString()) + QStringLiteral("?>"));
    QTest::newRow("products inside a long processing instruction") << FonteXml::gera(instrucao) << false;

    QStringList tardio = produtos(200);
    tardio[190].replace(QStringLiteral("</pot>"), QStringLiteral("</pt>"));
    QTest::newRow("fault in a late piece") << FonteXml::gera(tardio) << false;
    QStringList meio = produtos(200);
    meio[100].replace(QStringLiteral("P000101"), QStringLiteral("P&101"));
    QTest::newRow("bare ampersand in the middle") << FonteXml::gera(meio) << false;
    QStringList aberto = produtos(200);
    aberto.insert(100, QStringLiteral("<nota>"));
    QTest::newRow("element left open in the middle") << FonteXml::gera(aberto) << false;
    QStringList fechado = produtos(200);
    fechado.insert(100, QStringLiteral("</listaProdutos><listaProdutos>"));
    QTest::newRow("list closed and opened again") << FonteXml::gera(fechado) << false;

    QByteArray longe = FonteXml::gera(200);
    longe.insert(longe.lastIndexOf("</enviRUDK>"), "<!--" + QByteArray(70 * 1024, ' ') + "-->");
    QTest::newRow("list end far from the file's end") << longe << false;
    QByteArray outroNome = FonteXml::gera(200);
    outroNome.replace("listaProdutos>", "listaItens>");
    QTest::newRow("list under another name") << outroNome << false;
    QTest::newRow("empty list") << toWindows1252(FonteXml::cabeca().replace(QStringLiteral("<listaProdutos>"),
                                                                            QStringLiteral("<listaProdutos/>")) +
                                                 QStringLiteral("</enviRUDK>\r\n"))
                                << false;
    QByteArray cortado = FonteXml::gera(200);
    cortado.chop(5);
    QTest::newRow("file cut short") << cortado << false;
}

void TestLeituraEmPedacos::anyDoubtFailsTheReading() {
    QFETCH(QByteArray, fonte);
    QFETCH(bool, emPedacos);
    ListaEmPedacos lista;
    QCOMPARE(le(grava(fonte), comoPadrao(), lista), emPedacos);
    if (emPedacos)
        QVERIFY(bemFormado(fonte));
}

// A start tag the caller refuses in a piece fails the reading, even in a well-formed source.
void TestLeituraEmPedacos::refusedStartTag() {
    QStringList p = produtos(200);
    p[150].replace(QStringLiteral("<produto>"), QStringLiteral("<produto xmlns:a=\"urn:x\" a:b=\"1\">"));
    const QByteArray fonte = FonteXml::gera(p);
    QVERIFY(bemFormado(fonte));
    LeituraEmPedacos como = comoPadrao();
    ListaEmPedacos lista;
    QVERIFY(le(grava(fonte), como, lista));
    como.recusaInicio = [](const XML_Char*, const XML_Char** atributos, int) { return atributos[0] != nullptr; };
    QVERIFY(!le(grava(fonte), como, lista));
}

// The rest's reading decides as well: a fault before or after the list fails the reading.
void TestLeituraEmPedacos::faultOutsideTheList() {
    QByteArray antes = FonteXml::gera(200);
    antes.replace("</CNPJ>", "</CNP>");
    ListaEmPedacos lista;
    QVERIFY(!le(grava(antes), comoPadrao(), lista));
    QByteArray depois = FonteXml::gera(200);
    depois.replace("</enviRUDK>", "</enviRUDK><outro/>");
    QVERIFY(!le(grava(depois), comoPadrao(), lista));
}

// A reading no longer wanted ends without telling anything.
void TestLeituraEmPedacos::stopped() {
    const std::atomic<bool> parar{true};
    LeituraEmPedacos como = comoPadrao();
    como.parar = &parar;
    ListaEmPedacos lista;
    QVERIFY(!le(grava(FonteXml::gera(200)), como, lista));
}

QTEST_GUILESS_MAIN(TestLeituraEmPedacos)
#include "TestLeituraEmPedacos.moc"
