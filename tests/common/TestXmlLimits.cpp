/*
 * Tests XmlLimits, which refuses an XML document nested more than 256 elements deep or with an
 * element of more than 256 attributes, and names the line and column where the bound was passed.
 * The same documents are fed whole, through the static check, and in pieces of several sizes as
 * bytes and as text. Every variant must agree on the verdict, message and place. Comments, CDATA
 * sections, processing instructions and quoted values must not be taken for tags or attributes.
 * Last, six of the program's XML readers are given a document 300 levels deep, and each must
 * report the refusal with its place.
 */
#include "XmlLimits.h"

#include "Context.h"
#include "DataSet.h"
#include "FonteXml.h"
#include "MiravexService.h"
#include "ScriptedUserPort.h"
#include "uCarregaXmlDados.h"
#include "uCatalogoXml.h"
#include "uImportacao.h"
#include "uLeiautes.h"

#include <QBuffer>
#include <QDomDocument>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// Nests niveis <e> elements around dentro; each start tag is three characters, so the '>' of the
// k-th one is at column 3k, e.g. 771 for the 257th.
QByteArray aninhado(int niveis, const QByteArray& dentro = "x") {
    return QByteArray("<e>").repeated(niveis) + dentro + QByteArray("</e>").repeated(niveis);
}

// One <p> element inside <r> with quantos attributes a0, a1, … each set to valor in double quotes.
QByteArray comAtributos(int quantos, const QByteArray& valor = "v") {
    QByteArray tag = "<r><p";
    for (int i = 0; i < quantos; ++i)
        tag += " a" + QByteArray::number(i) + "=\"" + valor + "\"";
    return tag + "/></r>";
}

// A reader given a whole document; its message about it.
using Leitor = std::function<QString(const QByteArray&)>;

// The XML source import, run by its command on a prepared program folder.
QString importaFonte(const QByteArray& fonte) {
    // The temporary folder is removed when the function returns, so each call starts from a new
    // program folder.
    QTemporaryDir pasta;
    Context ctx;
    ScriptedUserPort usuario(ctx);
    // The scripted user answers yes by default to whatever the import asks.
    usuario.defaultAnswer = true;
    const auto dm = FonteXml::preparaAmbiente(ctx, pasta.path(), FonteXml::Catalogo);
    ctx.CONFIG->writeInteger(FonteXml::Cnpj, QStringLiteral("indexOpcaoFormato"), 1); // ".XML"
    const QString nome = FonteXml::nomeFonte(QStringLiteral(".xml"));
    // The document is written under nome, as the source file the import will pick.
    if (!FonteXml::grava(ctx.DirImportacao + QLatin1Char('/') + nome, fonte))
        return QStringLiteral("not written");
    TJanelaImportacao janela;
    // The window's file chooser is scripted to pick that file.
    janela.escolheArquivo = [&nome](const QString&, QString& escolhido) {
        escolhido = nome;
        return true;
    };
    // Only the read error is returned; an empty string means the document was read.
    return sbImportarFormatoSelecionadoClick(ctx, janela).erroLeitura;
}

QString carregaTabela(const QByteArray& texto) {
    // A data set with the single CPROD field that the working-table row fills.
    DataSet dados(QStringLiteral("cdsDados"));
    dados.addField(FieldDef::of("CPROD", FieldType::String, 60));
    dados.createDataSet();
    QBuffer buffer;
    buffer.setData(texto);
    buffer.open(QIODevice::ReadOnly);
    CargaXmlDados carga;
    QString erro;
    // The error comes back through erro; the loader's other results are not looked at.
    CarregaXmlDados(buffer, dados, QDate(2026, 1, 1), QDate(2026, 1, 31), carga, &erro);
    return erro;
}

} // namespace

// Needed so a Leitor can be a column of test data.
Q_DECLARE_METATYPE(Leitor)

class TestXmlLimits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void check_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("error"); // "" when the document is within bounds
        const QString fundo = QStringLiteral("O arquivo tem elementos aninhados em mais de 256 níveis e foi recusado.");
        const QString largo = QStringLiteral("O arquivo tem um elemento com mais de 256 atributos e foi recusado.");
        QTest::newRow("empty") << QByteArray() << QString();
        // 256 levels are still allowed; the 257th is refused.
        QTest::newRow("256 deep") << aninhado(256) << QString();
        QTest::newRow("257 deep") << aninhado(257) << fundo;
        QTest::newRow("100,000 deep") << aninhado(100000) << fundo;
        // Fifty siblings each 200 deep reach only depth 201, since closing tags take the depth
        // back off.
        QTest::newRow("siblings do not add up") << QByteArray("<r>") + aninhado(200).repeated(50) + "</r>" << QString();
        // Self-closing tags open and close at once and never add depth.
        QTest::newRow("empty-element tags do not nest")
            << QByteArray("<r>") + QByteArray("<e a=\"1\" />").repeated(1000) + "</r>" << QString();
        QTest::newRow("256 attributes") << comAtributos(256) << QString();
        QTest::newRow("257 attributes") << comAtributos(257) << largo;
        QTest::newRow("100,000 attributes") << comAtributos(100000) << largo;
        // Quoted values containing =, > and apostrophes are skipped, so 200 attributes stay 200.
        QTest::newRow("= and > inside values are not attributes") << comAtributos(200, "a=b>c='d'") << QString();
        // Three hundred short documents in a row, each with one apostrophe-quoted value holding a
        // double quote, = and >.
        QTest::newRow("apostrophe-quoted values") << QByteArray("<r><p a='x=\"y\">'/></r>").repeated(300) << QString();
        // Tags inside a comment are text, so 300 levels there count for nothing.
        QTest::newRow("tags inside a comment") << QByteArray("<r><!--") + aninhado(300) + "--></r>" << QString();
        // The comment closes only at the final -->; the 256 levels after it, inside <r>, make 257.
        QTest::newRow("comment with dashes and >")
            << QByteArray("<r><!-- a->b -- -> --->") + aninhado(256) + "</r>" << fundo;
        QTest::newRow("tags inside a CDATA section")
            << QByteArray("<r><![CDATA[") + aninhado(300) + "]]></r>" << QString();
        // Only ]]> ends the section, not ]> or the extra ], so <r> plus 256 levels is refused.
        QTest::newRow("CDATA with ]> inside") << QByteArray("<r><![CDATA[a]>b]]]>") + aninhado(256) + "</r>" << fundo;
        // A processing instruction's > and = are neither a tag end nor an attribute, and 256
        // top-level levels pass.
        QTest::newRow("instruction with > and =")
            << QByteArray("<?xml version=\"1.0\"?><?pi a>b=c?>") + aninhado(256) << QString();
        QTest::newRow("prolog, declaration and deep content")
            << QByteArray("<?xml version=\"1.0\"?>\r\n<!DOCTYPE r>\r\n") + aninhado(257) << fundo;
        // Depth is counted at each start tag, whether or not it is ever closed.
        QTest::newRow("unclosed tags count") << QByteArray("<e>").repeated(257) << fundo;
        // End tags with nothing open do not take depth below zero, so the 256 start tags after
        // them stay within bounds.
        QTest::newRow("stray end tags do not lend depth")
            << QByteArray("</e>").repeated(100) + QByteArray("<e>").repeated(256) << QString();
    }
    void check() {
        QFETCH(QByteArray, document);
        QFETCH(QString, error);
        XmlLimits limites;
        // feed returns true exactly when the document stays within bounds, and error() is then
        // empty.
        QCOMPARE(limites.feed(document), error.isEmpty());
        QCOMPARE(limites.error(), error);
        // The whole document at once says the same, and where.
        QString mensagem = QStringLiteral("not set");
        QCOMPARE(XmlLimits::check(document, &mensagem), error.isEmpty());
        QCOMPARE(mensagem,
                 error.isEmpty()
                     ? QString()
                     : error + QStringLiteral(" (linha %1, coluna %2)").arg(limites.line()).arg(limites.column()));
    }

    // The place named is that of the ">" of the start tag one level too deep, or of the "=" of the attribute one too
    // many: its line (lines end with LF, so CR LF counts once) and its column, both from 1. Pieces cut anywhere, as
    // text or as bytes, name the same place.
    void place_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<qint64>("line");
        QTest::addColumn<qint64>("column");
        // Both name the first level too deep, at 3 × 257, however much deeper the document goes.
        QTest::newRow("257 deep") << aninhado(257) << qint64(1) << qint64(771);
        QTest::newRow("100,000 deep") << aninhado(100000) << qint64(1) << qint64(771);
        // Before attribute 256 come "<r><p" (5) and a0…a255 at 7, 8 or 9 characters each (70 + 720
        // + 1404), 2199 in all; " a256=" puts the = at 2205.
        QTest::newRow("257 attributes") << comAtributos(257) << qint64(1) << qint64(2205);
        // The comment part is 23 characters, so the 256th <e>, at depth 257 inside <r>, ends at 23
        // + 768 = 791.
        QTest::newRow("after a comment") << QByteArray("<r><!-- a->b -- -> --->") + aninhado(256) + "</r>" << qint64(1)
                                         << qint64(791);
        // Here the prefix is 20 characters: 20 + 768 = 788.
        QTest::newRow("after a CDATA section")
            << QByteArray("<r><![CDATA[a]>b]]]>") + aninhado(256) + "</r>" << qint64(1) << qint64(788);
        QTest::newRow("after a prolog of two lines")
            << QByteArray("<?xml version=\"1.0\"?>\r\n<!DOCTYPE r>\r\n") + aninhado(257) << qint64(3) << qint64(771);
        QTest::newRow("one element a line")
            << QByteArray("<e>\r\n").repeated(256) + "  <e a=\"1\"\r\n   b=\"2\">" << qint64(258) << qint64(9);
        QTest::newRow("LF alone") << QByteArray("\n\n\n<r>") + QByteArray(" <e>").repeated(256) << qint64(4)
                                  << qint64(3 + 4 * 256);
        QByteArray muitos = "<r>\n<p";
        for (int i = 0; i < 257; ++i)
            muitos += "\n a" + QByteArray::number(i) + "='1'";
        QTest::newRow("one attribute a line") << muitos << qint64(259) << qint64(6);
    }
    void place() {
        QFETCH(QByteArray, document);
        QFETCH(qint64, line);
        QFETCH(qint64, column);
        // Pieces of 1, 2, 5 and 64 characters, and the whole document at once.
        for (const qsizetype tamanho : {qsizetype(1), qsizetype(2), qsizetype(5), qsizetype(64), document.size()}) {
            XmlLimits bytes;
            XmlLimits texto;
            // Latin-1 maps each byte to one character, so byte and text offsets match.
            const QString inteiro = QString::fromLatin1(document);
            // Feeding goes on after the refusal; the place must stay the one first found.
            for (qsizetype i = 0; i < document.size(); i += tamanho) {
                bytes.feed(QByteArrayView(document).sliced(i, std::min(tamanho, document.size() - i)));
                texto.feed(QStringView(inteiro).sliced(i, std::min(tamanho, inteiro.size() - i)));
            }
            QVERIFY(!bytes.error().isEmpty());
            QCOMPARE(bytes.line(), line);
            QCOMPARE(bytes.column(), column);
            QCOMPARE(texto.line(), line);
            QCOMPARE(texto.column(), column);
            // errorWithPlace adds the same " (linha, coluna)" suffix that check uses.
            QCOMPARE(texto.errorWithPlace(),
                     texto.error() + QStringLiteral(" (linha %1, coluna %2)").arg(line).arg(column));
        }
    }

    // Pieces cut anywhere, as text or as bytes, give what the whole gives.
    void pieces_data() { check_data(); }
    void pieces() {
        QFETCH(QByteArray, document);
        QFETCH(QString, error);
        // Sizes 3 and 7 cut tags, comments and CDATA markers at varied offsets.
        for (const qsizetype tamanho : {1, 2, 3, 7, 64}) {
            XmlLimits bytes;
            XmlLimits texto;
            const QString inteiro = QString::fromLatin1(document);
            // The flags start true, so an empty document, which feeds nothing, counts as passed.
            bool okBytes = true;
            bool okTexto = true;
            for (qsizetype i = 0; i < document.size(); i += tamanho) {
                // Each flag keeps only the last feed's result, which is enough because a refusal
                // stays once made, as staysRefused shows.
                okBytes = bytes.feed(QByteArrayView(document).sliced(i, std::min(tamanho, document.size() - i)));
                okTexto = texto.feed(QStringView(inteiro).sliced(i, std::min(tamanho, inteiro.size() - i)));
            }
            QCOMPARE(okBytes, error.isEmpty());
            QCOMPARE(okTexto, error.isEmpty());
            QCOMPARE(bytes.error(), error);
            QCOMPARE(texto.error(), error);
        }
    }

    // Every reader that refuses a document nested too deep names the line and column where the bound was passed.
    void readersNameThePlace_data() {
        QTest::addColumn<Leitor>("leitor");
        QTest::addColumn<QByteArray>("antes"); // the document up to the deep part, `nivel` elements open
        QTest::addColumn<int>("nivel");
        QTest::addColumn<QByteArray>("depois");
        // The XML source row is framed by the importer's own header and trailer, converted to
        // Windows-1252 bytes.
        const QByteArray cabeca = toWindows1252(FonteXml::cabeca());
        QTest::newRow("XML source") << Leitor(importaFonte) << cabeca + "<produto><cProd>P1</cProd><xProd>Sed" << 4
                                    << "</xProd></produto>\r\n" + toWindows1252(FonteXml::cauda());
        QTest::newRow("working table")
            << Leitor(carregaTabela)
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<tabela>\r\n  <produto>\r\n    <cprod>")
            << 3 << QByteArray("</cprod>\r\n  </produto>\r\n</tabela>\r\n");
        QTest::newRow("layout catalog")
            << Leitor([](const QByteArray& texto) {
                   QDomDocument doc;
                   QString erro;
                   ParseCatalogo(texto, doc, &erro);
                   return erro;
               })
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<leiautesKvt>\r\n  <segmentos>\r\n"
                          "    <s1>01 - Bebidas")
            << 3 << QByteArray("</s1>\r\n  </segmentos>\r\n</leiautesKvt>\r\n");
        QTest::newRow("transmission file")
            << Leitor([](const QByteArray& texto) {
                   QByteArray bytes = texto;
                   QBuffer entrada(&bytes);
                   entrada.open(QIODevice::ReadOnly);
                   LeitorMidia leitor(entrada);
                   TCabecalhoMidia cabecalho;
                   leitor.leCabecalho(cabecalho);
                   return leitor.erro();
               })
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<arquivo>\r\n<cabecalho>\r\n"
                          "<complemento>")
            << 3 << QByteArray("</complemento>\r\n</cabecalho>\r\n</arquivo>\r\n");
        QTest::newRow("web service answer") << Leitor([](const QByteArray& texto) {
            QString retorno;
            QString erro;
            LeRespostaMiravex(texto, QStringLiteral("consultaCadastro"), retorno, &erro);
            return erro;
        }) << QByteArray("<?xml version=\"1.0\"?>\n<soapenv:Envelope xmlns:soapenv=\"urn:e\">\n<soapenv:Body>\n")
                                            << 2 << QByteArray("\n</soapenv:Body>\n</soapenv:Envelope>\n");
        // This reader takes text, so the bytes are decoded as UTF-8 first.
        QTest::newRow("taxpayer data") << Leitor([](const QByteArray& texto) {
            TCamposCadastro campos;
            QString erro;
            LeDadosCadastrais(QString::fromUtf8(texto), campos, &erro);
            return erro;
        }) << QByteArray("<?xml version=\"1.0\"?> <geral>\n<dadosDeclarante>\n<xNome>")
                                       << 3 << QByteArray("</xNome>\n</dadosDeclarante>\n</geral>\n");
    }
    void readersNameThePlace() {
        QFETCH(Leitor, leitor);
        QFETCH(QByteArray, antes);
        QFETCH(int, nivel);
        QFETCH(QByteArray, depois);
        // 300 levels pass the bound whichever number of levels the prefix has already opened.
        const int fundo = 300;
        const QString erro =
            leitor(antes + QByteArray("<x>").repeated(fundo) + QByteArray("</x>").repeated(fundo) + depois);
        // The bound is passed at the ">" of the element one level too deep, on the line the deep part begins.
        const qint64 linha = antes.count('\n') + 1;
        const qint64 coluna = antes.size() - (antes.lastIndexOf('\n') + 1) + 3 * (XmlLimits::MaxDepth + 1 - nivel);
        QVERIFY2(erro.contains(QStringLiteral("O arquivo tem elementos aninhados em mais de 256 níveis e foi recusado. "
                                              "(linha %1, coluna %2)")
                                   .arg(linha)
                                   .arg(coluna)),
                 qPrintable(erro));
    }

    // Once refused, the limiter stays refused: a harmless later piece still fails, and the error
    // is kept.
    void staysRefused() {
        XmlLimits limites;
        QVERIFY(!limites.feed(aninhado(300)));
        QVERIFY(!limites.feed(QByteArrayView("<ok/>")));
        QVERIFY(!limites.error().isEmpty());
    }
};

QTEST_MAIN(TestXmlLimits)
#include "TestXmlLimits.moc"
