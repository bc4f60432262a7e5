/*
 * Tests LimpaCatalogo and the streaming reader LeitorMidia. The reader reads the header without
 * going through the products, takes elements by name, and refuses damaged input with the line
 * named. It stops early on oversized values, deep nesting or too many elements. Inputs are built
 * from byte constants. ContaLeitura counts what the reader pulls, so each test can bound how far
 * reading went.
 */
#include "uCatalogoXml.h"

#include "XmlWellFormed.h"

#include <QBuffer>
#include <QtTest>

namespace {

// A device over bytes in memory that counts what its reader takes.
class ContaLeitura : public QBuffer {
public:
    // The bytes are copied into the object itself, so the buffer lives as long as the device; it
    // opens read-only at once.
    explicit ContaLeitura(const QByteArray& bytes) : m_bytes(bytes) {
        setBuffer(&m_bytes);
        open(QIODevice::ReadOnly);
    }
    qint64 lidos = 0;

protected:
    // Only bytes actually delivered are counted: 0 at the end and -1 on error add nothing.
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = QBuffer::readData(data, maxSize);
        if (n > 0)
            lidos += n;
        return n;
    }

private:
    QByteArray m_bytes;
};

// The receipt number has 21 digits; the tests expect NR_PROTOCOLO to keep the first 20 and
// numeroProtocolo all 21.
const QByteArray kCabecalho =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<arquivo>\r\n<cabecalho>\r\n"
    "<versao_programa_gerador>10.00.00</versao_programa_gerador>\r\n"
    "<periodo_referencia><data_inicial>01/03/2025</data_inicial><data_final>01/03/2025</data_final>"
    "</periodo_referencia>\r\n"
    "<protocolo><data>06/03/2025</data><hora>11:00:00</hora><numero>202503061100001234567</numero></protocolo>\r\n"
    "<complemento></complemento>\r\n<verificador_integridade>ABCDEF</verificador_integridade>\r\n</cabecalho>\r\n";
// Holds byte 0x80, which the test expects read as "€", and an &amp; entity. xnome ends in a space
// because the test expects XNOME to be xnome followed by razaosocial: "Posto € & Cia Ltda".
const QByteArray kDeclarante = "<dadosDeclarante><ambiente>MODO PRODUCAO</ambiente><cnpj>12345678000195</cnpj>"
                               "<xnome>Posto \x80 &amp; Cia </xnome><razaosocial>Ltda</razaosocial>"
                               "<iest>1234567890123</iest><cd_segmento>26</cd_segmento></dadosDeclarante>\r\n";
// The stated count is 2 however many products produtos() builds.
const QByteArray kParametros = "<parametrosGerais><nomeEnvio>KVT_P_26_12345678000195_20250301.xml</nomeEnvio>"
                               "<quantidadeProdutos>2</quantidadeProdutos>"
                               "<dataGeracaoXml>05/03/2025 10:00:00</dataGeracaoXml></parametrosGerais>\r\n";

// Product i has cprod "P<i>", and an xprod whose bytes 0xE9, 0x93 and 0x94 the tests expect read
// as "Café “bom”".
QByteArray produtos(int n) {
    QByteArray lista = "<listaProdutos>\r\n";
    for (int i = 0; i < n; ++i)
        lista += "<produto><cprod>P" + QByteArray::number(i) +
                 "</cprod><xprod>Caf\xe9 \x93"
                 "bom\x94</xprod></produto>\r\n";
    return lista + "</listaProdutos>\r\n";
}

// The header comes first, then the blocks inside <dados>, all under the <arquivo> root.
QByteArray arquivo(const QByteArray& dados) {
    return kCabecalho + "<dados>\r\n" + dados + "</dados>\r\n</arquivo>\r\n";
}

} // namespace

class TestCatalogoXml : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void limpaCatalogo();
    void headerReadWithoutTheProducts();
    void headerInAnyOrder();
    void headerRefusals_data();
    void headerRefusals();
    void productsInOrder();
    void damageAfterTheProductsFoundOnlyByReadingOn();
    void oversizedValuesRefusedEarly_data();
    void oversizedValuesRefusedEarly();
    void readingOnAfterARefusal();
    void elementsPastTheBoundRefused_data();
    void elementsPastTheBoundRefused();
};

void TestCatalogoXml::limpaCatalogo() {
    TCatalogoXml c;
    c.CD_SEGMENTO = "25";
    c.CD_SEGMENTO_APLICADO = "P2";
    c.DS_SEGMENTO = "Veiculos";
    c.DT_INICIAL = "01/03/2025";
    c.DT_FINAL = "31/03/2025";
    c.FL_ARQTESTE = true;
    c.IEST = "1234567890123";
    c.CNPJ = "00000000000183";
    c.XNOME = "Auto";
    c.DS_AMBIENTE = "PRODUCAO";
    c.NM_ARQUIVO = "KVT_P_25.xml";
    c.DT_GERACAO_XML = "05/03/2025 10:00:00";
    c.DT_PROTOCOLO = "06/03/2025";
    c.HR_PROTOCOLO = "11:00:00";
    c.NR_PROTOCOLO = "123";
    c.QT_OPERACOES = 7;
    c.DS_VERSAO_GERADOR = "01.01.00.08";
    c.DS_VERSAO_DADOS = "1.00";
    c.DT_DATAHORAXML = "x";
    c.CD_SHA1 = QString(40, u'A');
    c.CD_FONTE_MD5 = QString(32, u'B');
    c.DS_FONTE_EXT = ".xml";

    // The test expects the fields describing the file read (test flag, IEST, CNPJ, XNOME,
    // environment, file name) cleared, while segment, period, generation date, receipt number,
    // count, versions and hashes stay.
    LimpaCatalogo(c);

    QVERIFY(!c.FL_ARQTESTE);
    QVERIFY(c.IEST.isEmpty());
    QVERIFY(c.CNPJ.isEmpty());
    QVERIFY(c.XNOME.isEmpty());
    QVERIFY(c.DS_AMBIENTE.isEmpty());
    QVERIFY(c.NM_ARQUIVO.isEmpty());
    QCOMPARE(c.CD_SEGMENTO, QStringLiteral("25"));
    QCOMPARE(c.CD_SEGMENTO_APLICADO, QStringLiteral("P2"));
    QCOMPARE(c.DS_SEGMENTO, QStringLiteral("Veiculos"));
    QCOMPARE(c.DT_INICIAL, QStringLiteral("01/03/2025"));
    QCOMPARE(c.DT_FINAL, QStringLiteral("31/03/2025"));
    QCOMPARE(c.DT_GERACAO_XML, QStringLiteral("05/03/2025 10:00:00"));
    QCOMPARE(c.NR_PROTOCOLO, QStringLiteral("123"));
    QCOMPARE(c.QT_OPERACOES, 7);
    QCOMPARE(c.DS_VERSAO_GERADOR, QStringLiteral("01.01.00.08"));
    QCOMPARE(c.CD_SHA1, QString(40, u'A'));
    QCOMPARE(c.CD_FONTE_MD5, QString(32, u'B'));
    QCOMPARE(c.DS_FONTE_EXT, QStringLiteral(".xml"));
}

// The header of a large file costs the header: the reader stops after the general parameters, however many
// products follow, and keeps each value whole as the program wrote it.
void TestCatalogoXml::headerReadWithoutTheProducts() {
    // 50000 products make the file over 3 MB, so reading them all would show in the count.
    const QByteArray bytes = arquivo(kDeclarante + kParametros + produtos(50000));
    QVERIFY(bytes.size() > 3 * 1000 * 1000);
    ContaLeitura entrada(bytes);
    LeitorMidia leitor(entrada);
    TCabecalhoMidia c;
    QVERIFY2(leitor.leCabecalho(c), qPrintable(leitor.erro()));
    // The reader may read ahead, but by no more than 64 KiB past the start of the product list.
    QVERIFY2(entrada.lidos <= bytes.indexOf("<listaProdutos>") + 64 * 1024, qPrintable(QString::number(entrada.lidos)));
    // The reader's own byte count must agree with what the device handed out.
    QCOMPARE(leitor.bytesLidos(), entrada.lidos);
    QVERIFY(c.raizArquivo);
    QCOMPARE(c.catalogo.CNPJ, QStringLiteral("12345678000195"));
    QCOMPARE(c.catalogo.XNOME, QStringLiteral("Posto € & Cia Ltda"));
    QCOMPARE(c.catalogo.IEST, QStringLiteral("1234567890123"));
    QCOMPARE(c.catalogo.NM_ARQUIVO, QStringLiteral("KVT_P_26_12345678000195_20250301.xml"));
    QCOMPARE(c.catalogo.DT_GERACAO_XML, QStringLiteral("05/03/2025 10:00:00"));
    QCOMPARE(c.catalogo.QT_OPERACOES, 2);
    QCOMPARE(c.catalogo.DT_INICIAL, QStringLiteral("01/03/2025"));
    QCOMPARE(c.catalogo.CD_SHA1, QStringLiteral("ABCDEF"));
    QCOMPARE(c.catalogo.NR_PROTOCOLO, QStringLiteral("20250306110000123456")); // the record's 20
    QCOMPARE(c.numeroProtocolo, QStringLiteral("202503061100001234567"));
    QCOMPARE(c.dataProtocolo, QStringLiteral("06/03/2025"));
    QCOMPARE(c.horaProtocolo, QStringLiteral("11:00:00"));
    QCOMPARE(c.verificador, QStringLiteral("ABCDEF"));
}

// Elements are found by name under their parent, the first of each name: parameters after the products are still
// read (the reader goes on until it has them), a second declarant block is not.
void TestCatalogoXml::headerInAnyOrder() {
    // The second declarant block differs only in its CNPJ, so the CNPJ read shows which block was
    // taken.
    QByteArray segundo = kDeclarante;
    segundo.replace("12345678000195", "99999999000191");
    // The parameters come after the products, so the header is complete only after reading past
    // them.
    const QByteArray bytes = arquivo(kDeclarante + produtos(3) + segundo + kParametros);
    QBuffer entrada;
    entrada.setData(bytes);
    entrada.open(QIODevice::ReadOnly);
    LeitorMidia leitor(entrada);
    TCabecalhoMidia c;
    QVERIFY2(leitor.leCabecalho(c), qPrintable(leitor.erro()));
    QCOMPARE(c.catalogo.CNPJ, QStringLiteral("12345678000195"));
    QCOMPARE(c.catalogo.NM_ARQUIVO, QStringLiteral("KVT_P_26_12345678000195_20250301.xml"));
    // Missing elements read empty; another root gives an empty catalogue.
    QCOMPARE(c.catalogo.CD_FONTE_MD5, QString());
    QBuffer outro;
    // The receipt sits under a root other than <arquivo>: the read succeeds but keeps no receipt
    // number and clears raizArquivo.
    outro.setData("<outro><cabecalho><protocolo><numero>1</numero></protocolo></cabecalho></outro>");
    outro.open(QIODevice::ReadOnly);
    LeitorMidia leitorOutro(outro);
    QVERIFY(leitorOutro.leCabecalho(c));
    QVERIFY(!c.raizArquivo);
    QVERIFY(c.numeroProtocolo.isEmpty());
}

void TestCatalogoXml::headerRefusals_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("mensagem");
    // falhaDeLeitura is expected true when the XML itself fails, and false for a bad value in a
    // well-formed document.
    QTest::addColumn<bool>("falhaDeLeitura");
    const QByteArray bom = arquivo(kDeclarante + kParametros + produtos(2));
    QByteArray doctype = bom;
    // Any DOCTYPE must be refused with XmlWellFormed's message.
    doctype.replace("<arquivo>", "<!DOCTYPE arquivo [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>\r\n<arquivo>");
    QTest::newRow("DOCTYPE") << doctype << XmlWellFormed::mensagemDoctype() << true;
    QByteArray quebrado = bom;
    quebrado.replace("</cnpj>", "</cnpjX>");
    // The mismatched tag must be refused with the line named, shown by "(linha".
    QTest::newRow("declarant not well-formed") << quebrado << QStringLiteral("(linha") << true;
    QTest::newRow("cut inside the header")
        << bom.left(bom.indexOf("<dadosDeclarante>") + 30) << QStringLiteral("(linha") << true;
    QByteArray fundo = bom;
    // 300 nested <x> elements go past the 256 levels named in the expected message.
    fundo.replace("<dados>", "<dados>" + QByteArray("<x>").repeated(300) + QByteArray("</x>").repeated(300));
    QTest::newRow("nested too deep where it is read") << fundo << QStringLiteral("256 níveis") << true;
    QByteArray quantidade = bom;
    // A count that is not a number is a value error, not a read failure.
    quantidade.replace("<quantidadeProdutos>2<", "<quantidadeProdutos>dois<");
    QTest::newRow("count not a number") << quantidade << QStringLiteral("'dois' não é um valor inteiro válido")
                                        << false;
}

void TestCatalogoXml::headerRefusals() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, mensagem);
    QFETCH(bool, falhaDeLeitura);
    QBuffer entrada;
    entrada.setData(bytes);
    entrada.open(QIODevice::ReadOnly);
    LeitorMidia leitor(entrada);
    TCabecalhoMidia c;
    QVERIFY(!leitor.leCabecalho(c));
    QVERIFY2(leitor.erro().contains(mensagem), qPrintable(leitor.erro()));
    QCOMPARE(leitor.falhaDeLeitura(), falhaDeLeitura);
}

void TestCatalogoXml::productsInOrder() {
    const QByteArray bytes = arquivo(kDeclarante + kParametros + produtos(3));
    QBuffer entrada;
    entrada.setData(bytes);
    entrada.open(QIODevice::ReadOnly);
    LeitorMidia leitor(entrada);
    TCabecalhoMidia c;
    QVERIFY(leitor.leCabecalho(c));
    TProdutoMidia p;
    QStringList lidos;
    while (leitor.proximoProduto(p)) {
        // Each product keeps its two elements in document order: cprod first, then xprod.
        QCOMPARE(p.size(), 2);
        QCOMPARE(p.at(1).nome, QStringLiteral("xprod"));
        QCOMPARE(p.at(1).valor, QStringLiteral("Café “bom”"));
        lidos << p.at(0).nome + QLatin1Char('=') + p.at(0).valor;
    }
    QVERIFY2(leitor.erro().isEmpty(), qPrintable(leitor.erro()));
    QCOMPARE(lidos, (QStringList{QStringLiteral("cprod=P0"), QStringLiteral("cprod=P1"), QStringLiteral("cprod=P2")}));
    // After the last product, reading to the end must succeed on a well-formed document.
    QVERIFY(leitor.leAteOFim());
}

// What is not read is not judged: damage after the products passes the header and the products, and reading on
// finds it.
void TestCatalogoXml::damageAfterTheProductsFoundOnlyByReadingOn() {
    QByteArray bytes = arquivo(kDeclarante + kParametros + produtos(2));
    // The mismatched closing tag lies after every product, so the header and both products still
    // read.
    bytes.replace("</dados>", "</dadosX>");
    QBuffer entrada;
    entrada.setData(bytes);
    entrada.open(QIODevice::ReadOnly);
    LeitorMidia leitor(entrada);
    TCabecalhoMidia c;
    QVERIFY(leitor.leCabecalho(c));
    TProdutoMidia p;
    int n = 0;
    while (leitor.proximoProduto(p))
        ++n;
    QCOMPARE(n, 2);
    // Only reading to the end meets the damage, and it reports a read failure with the line.
    QVERIFY(!leitor.leAteOFim());
    QVERIFY2(leitor.erro().contains(QStringLiteral("(linha")), qPrintable(leitor.erro()));
    QVERIFY(leitor.falhaDeLeitura());
}

void TestCatalogoXml::oversizedValuesRefusedEarly_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("mensagem"); // empty: the whole document is read

    // 4 MiB is far past every cap.
    const QByteArray enorme(4 * 1024 * 1024, 'A');
    const QByteArray base = arquivo(kDeclarante + kParametros + produtos(2));
    QByteArray picado;
    for (int i = 0; i < 9000; ++i)
        picado += "ABCDEFGH<!---->";

    QTest::newRow("header value of 4 MiB")
        << QByteArray(base).replace("ABCDEF", enorme) << QStringLiteral("<verificador_integridade> com mais de");
    QTest::newRow("header value of 72,000 characters in pieces")
        << QByteArray(base).replace("ABCDEF", picado)
        << QStringLiteral("Valor do elemento <verificador_integridade> com mais de 65536 caracteres");
    QTest::newRow("attribute of 4 MiB") << QByteArray(base).replace("<cabecalho>", "<cabecalho x=\"" + enorme + "\">")
                                        << QStringLiteral("com mais de");
    QTest::newRow("product value of 4 MiB")
        << QByteArray(base).replace("<cprod>P1</cprod>", "<cprod>" + enorme + "</cprod>")
        << QStringLiteral("<cprod> com mais de");
    // Text under an element whose value is not kept has its own cap of 1048576 bytes.
    QTest::newRow("text of 4 MiB where nothing is kept")
        << QByteArray(base).replace("<complemento></complemento>", "<complemento>" + enorme + "</complemento>")
        << QStringLiteral("Trecho de texto ou marcação do elemento <complemento> com mais de 1048576 bytes");
    // A 60000-character product value stays under 65536. The IEST value grows to 1013 characters,
    // yet the test expects 13 kept.
    QTest::newRow("within the caps") << QByteArray(base)
                                            .replace("<cprod>P1</cprod>",
                                                     "<cprod>" + QByteArray(60000, 'B') + "</cprod>")
                                            .replace("<iest>", "<iest>" + QByteArray(1000, '9'))
                                     << QString();
}

// A value no transmission file holds is refused where it passes the cap, before the rest of it is read or held: a
// folder of such copies costs the media list no more than their headers.
void TestCatalogoXml::oversizedValuesRefusedEarly() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, mensagem);
    ContaLeitura entrada(bytes);
    LeitorMidia leitor(entrada);
    TCabecalhoMidia c;
    bool ok = leitor.leCabecalho(c);
    TProdutoMidia p;
    int n = 0;
    // Products are read only if the header passed, and reading to the end only if no error came
    // first.
    while (ok && leitor.proximoProduto(p))
        ++n;
    ok = ok && leitor.erro().isEmpty() && leitor.leAteOFim();
    if (mensagem.isEmpty()) {
        QVERIFY2(ok, qPrintable(leitor.erro()));
        QCOMPARE(n, 2);
        QCOMPARE(c.catalogo.IEST.size(), 13);
        return;
    }
    QVERIFY(!ok);
    QVERIFY2(leitor.erro().contains(mensagem), qPrintable(leitor.erro()));
    QVERIFY2(leitor.erro().contains(QStringLiteral("(linha")), qPrintable(leitor.erro()));
    QVERIFY(leitor.falhaDeLeitura());
    // Refusal must come before half of a 4 MiB input is read.
    QVERIFY2(entrada.lidos < 2 * 1024 * 1024, qPrintable(QString::number(entrada.lidos)));
}

// Once a value is refused the document is refused: reading on gives the same refusal and reads nothing more.
void TestCatalogoXml::readingOnAfterARefusal() {
    // The second product's value is 70000 characters, over the 65536 cap.
    const QByteArray bytes = arquivo(kDeclarante + kParametros + produtos(3))
                                 .replace("<cprod>P1</cprod>", "<cprod>" + QByteArray(70000, 'A') + "</cprod>");
    ContaLeitura entrada(bytes);
    LeitorMidia leitor(entrada);
    TCabecalhoMidia c;
    QVERIFY(leitor.leCabecalho(c));
    TProdutoMidia p;
    // P0 passes and P1 is refused.
    QVERIFY(leitor.proximoProduto(p));
    QVERIFY(!leitor.proximoProduto(p));
    const QString erro = leitor.erro();
    QVERIFY2(erro.contains(QStringLiteral("Valor do elemento <cprod> com mais de 65536 caracteres")), qPrintable(erro));
    // The count at the refusal: later calls must read nothing past it.
    const qint64 lidos = entrada.lidos;
    QVERIFY(!leitor.proximoProduto(p));
    QVERIFY(!leitor.leAteOFim());
    // Calls after a refusal repeat the same error unchanged.
    QCOMPARE(leitor.erro(), erro);
    QVERIFY(leitor.falhaDeLeitura());
    QCOMPARE(entrada.lidos, lidos);
}

void TestCatalogoXml::elementsPastTheBoundRefused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("mensagem"); // empty: the whole document is read

    // Builds n sibling leaf elements <e0>0</e0>, <e1>1</e1> and so on.
    const auto elementos = [](int n) {
        QByteArray e;
        for (int i = 0; i < n; ++i)
            e += "<e" + QByteArray::number(i) + ">" + QByteArray::number(i) + "</e" + QByteArray::number(i) + ">";
        return e;
    };
    // What follows the refused block makes the file a few megabytes: it is not read.
    const QByteArray base = arquivo(kDeclarante + kParametros + produtos(50000));
    // 2049 extra elements alone pass the 2048 bound of the declarant block.
    QTest::newRow("declarant block") << QByteArray(base).replace("<ambiente>", elementos(2049) + "<ambiente>")
                                     << QStringLiteral("Elemento <dadosDeclarante> com mais de 2048 elementos");
    QTest::newRow("receipt") << QByteArray(base).replace("<data>", elementos(3000) + "<data>")
                             << QStringLiteral("Elemento <protocolo> com mais de 2048 elementos");
    // 2049 empty <x/> elements go into the header block.
    QTest::newRow("header") << QByteArray(base).replace("<complemento>",
                                                        "<x/>" + QByteArray("<x/>").repeated(2048) + "<complemento>")
                            << QStringLiteral("Elemento <cabecalho> com mais de 2048 elementos");
    // cprod, xprod and 2047 more make 2049 elements in one product.
    QTest::newRow("product") << QByteArray(base).replace("<cprod>P1</cprod>", "<cprod>P1</cprod>" + elementos(2047))
                             << QStringLiteral("Elemento <produto> com mais de 2048 elementos");
    // 2042 extra plus the declarant's 6 leaves make exactly 2048; in P1, 2046 plus cprod and xprod
    // make 2048 too.
    QTest::newRow("at the bound") << QByteArray(base)
                                         .replace("<ambiente>", elementos(2048 - 6) + "<ambiente>")
                                         .replace("<cprod>P1</cprod>", "<cprod>P1</cprod>" + elementos(2046))
                                  << QString();
}

// A block of the header or a product keeps its elements, each a name and a text: past the bound the document is
// refused where it passes it, before the rest is read.
void TestCatalogoXml::elementsPastTheBoundRefused() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, mensagem);
    ContaLeitura entrada(bytes);
    LeitorMidia leitor(entrada);
    TCabecalhoMidia c;
    bool ok = leitor.leCabecalho(c);
    TProdutoMidia p;
    int n = 0;
    qsizetype maior = 0;
    while (ok && leitor.proximoProduto(p)) {
        ++n;
        maior = qMax(maior, p.size());
    }
    ok = ok && leitor.erro().isEmpty() && leitor.leAteOFim();
    if (mensagem.isEmpty()) {
        QVERIFY2(ok, qPrintable(leitor.erro()));
        QCOMPARE(n, 50000);
        // The largest product must hold exactly the 2048 elements the bound allows.
        QCOMPARE(maior, qsizetype(2048));
        QCOMPARE(c.catalogo.CNPJ, QStringLiteral("12345678000195"));
        return;
    }
    QVERIFY(!ok);
    QVERIFY2(leitor.erro().contains(mensagem), qPrintable(leitor.erro()));
    QVERIFY2(leitor.erro().contains(QStringLiteral("(linha")), qPrintable(leitor.erro()));
    QVERIFY(leitor.falhaDeLeitura());
    // A multi-megabyte file must be refused after reading less than 1 MiB.
    QVERIFY2(entrada.lidos < 1024 * 1024, qPrintable(QString::number(entrada.lidos)));
}

QTEST_GUILESS_MAIN(TestCatalogoXml)
#include "TestCatalogoXml.moc"
