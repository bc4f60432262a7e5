#include "XmlLimits.h"

#include <QTest>

namespace {

QByteArray aninhado(int niveis, const QByteArray& dentro = "x") {
    return QByteArray("<e>").repeated(niveis) + dentro + QByteArray("</e>").repeated(niveis);
}

QByteArray comAtributos(int quantos, const QByteArray& valor = "v") {
    QByteArray tag = "<r><p";
    for (int i = 0; i < quantos; ++i)
        tag += " a" + QByteArray::number(i) + "=\"" + valor + "\"";
    return tag + "/></r>";
}

} // namespace

class TestXmlLimits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void check_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("error"); // "" when the document is within bounds
        const QString fundo = QStringLiteral("O arquivo tem elementos aninhados em mais de 256 níveis e foi recusado.");
        const QString largo = QStringLiteral("O arquivo tem um elemento com mais de 256 atributos e foi recusado.");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("256 deep") << aninhado(256) << QString();
        QTest::newRow("257 deep") << aninhado(257) << fundo;
        QTest::newRow("100,000 deep") << aninhado(100000) << fundo;
        QTest::newRow("siblings do not add up") << QByteArray("<r>") + aninhado(200).repeated(50) + "</r>" << QString();
        QTest::newRow("empty-element tags do not nest")
            << QByteArray("<r>") + QByteArray("<e a=\"1\" />").repeated(1000) + "</r>" << QString();
        QTest::newRow("256 attributes") << comAtributos(256) << QString();
        QTest::newRow("257 attributes") << comAtributos(257) << largo;
        QTest::newRow("100,000 attributes") << comAtributos(100000) << largo;
        QTest::newRow("= and > inside values are not attributes") << comAtributos(200, "a=b>c='d'") << QString();
        QTest::newRow("apostrophe-quoted values") << QByteArray("<r><p a='x=\"y\">'/></r>").repeated(300) << QString();
        QTest::newRow("tags inside a comment") << QByteArray("<r><!--") + aninhado(300) + "--></r>" << QString();
        QTest::newRow("comment with dashes and >")
            << QByteArray("<r><!-- a->b -- -> --->") + aninhado(256) + "</r>" << fundo;
        QTest::newRow("tags inside a CDATA section")
            << QByteArray("<r><![CDATA[") + aninhado(300) + "]]></r>" << QString();
        QTest::newRow("CDATA with ]> inside") << QByteArray("<r><![CDATA[a]>b]]]>") + aninhado(256) + "</r>" << fundo;
        QTest::newRow("instruction with > and =")
            << QByteArray("<?xml version=\"1.0\"?><?pi a>b=c?>") + aninhado(256) << QString();
        QTest::newRow("prolog, declaration and deep content")
            << QByteArray("<?xml version=\"1.0\"?>\r\n<!DOCTYPE r>\r\n") + aninhado(257) << fundo;
        QTest::newRow("unclosed tags count") << QByteArray("<e>").repeated(257) << fundo;
        QTest::newRow("stray end tags do not lend depth")
            << QByteArray("</e>").repeated(100) + QByteArray("<e>").repeated(256) << QString();
    }
    void check() {
        QFETCH(QByteArray, document);
        QFETCH(QString, error);
        QString mensagem = QStringLiteral("not set");
        QCOMPARE(XmlLimits::check(document, &mensagem), error.isEmpty());
        QCOMPARE(mensagem, error);
    }

    // Pieces cut anywhere, as text or as bytes, give what the whole gives.
    void pieces_data() { check_data(); }
    void pieces() {
        QFETCH(QByteArray, document);
        QFETCH(QString, error);
        for (const qsizetype tamanho : {1, 2, 3, 7, 64}) {
            XmlLimits bytes;
            XmlLimits texto;
            const QString inteiro = QString::fromLatin1(document);
            bool okBytes = true;
            bool okTexto = true;
            for (qsizetype i = 0; i < document.size(); i += tamanho) {
                okBytes = bytes.feed(QByteArrayView(document).sliced(i, std::min(tamanho, document.size() - i)));
                okTexto = texto.feed(QStringView(inteiro).sliced(i, std::min(tamanho, inteiro.size() - i)));
            }
            QCOMPARE(okBytes, error.isEmpty());
            QCOMPARE(okTexto, error.isEmpty());
            QCOMPARE(bytes.error(), error);
            QCOMPARE(texto.error(), error);
        }
    }

    void staysRefused() {
        XmlLimits limites;
        QVERIFY(!limites.feed(aninhado(300)));
        QVERIFY(!limites.feed(QByteArrayView("<ok/>")));
        QVERIFY(!limites.error().isEmpty());
    }
};

QTEST_MAIN(TestXmlLimits)
#include "TestXmlLimits.moc"
