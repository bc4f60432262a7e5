// The well-formedness checks of the transmission file: a document given in pieces, and runs of element content.

#include "XmlWellFormed.h"

#include <QTest>

class TestXmlWellFormed : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a run of element content (siblings with no single root, as a list sits inside
    // its document) with the expected verdict. The good rows show that several top-level elements,
    // empty input, the predefined and numeric references, and a byte the row calls Latin-1 all
    // pass. The bad rows need unbalanced or crossed tags, an undeclared entity, a bare '<', a
    // control byte, "]]>" in text, or any DOCTYPE or XML declaration to fail.
    void content_data() {
        QTest::addColumn<QByteArray>("conteudo");
        QTest::addColumn<bool>("bemFormado");
        QTest::newRow("two products") << QByteArray("  <produto><a>1</a><b></b>  </produto>\r\n"
                                                    "  <produto><a>2</a><b>x</b>  </produto>\r\n")
                                      << true;
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("text and references") << QByteArray("a &amp; b &lt;&gt; &#233;&#x41;") << true;
        QTest::newRow("Latin-1 byte") << QByteArray("<a>\xC1gua \xE9</a>") << true;
        QTest::newRow("element left open") << QByteArray("<produto><a>1</a>") << false;
        // The closing tag belongs to an element opened outside this run, so content alone must
        // reject it: a run checked apart cannot close what its document opened.
        QTest::newRow("end tag of an outer element") << QByteArray("<a>1</a></listaProdutos>") << false;
        QTest::newRow("tags crossed") << QByteArray("<a><b></a></b>") << false;
        QTest::newRow("entity never declared") << QByteArray("<a>&nbsp;</a>") << false;
        QTest::newRow("raw < in a value") << QByteArray("<a>1 < 2</a>") << false;
        QTest::newRow("control character") << QByteArray("<a>\x01</a>") << false;
        QTest::newRow("]]> in text") << QByteArray("<a>x]]>y</a>") << false;
        QTest::newRow("DOCTYPE") << QByteArray("<!DOCTYPE x><a/>") << false;
        QTest::newRow("declaration") << QByteArray("<?xml version=\"1.0\"?><a/>") << false;
    }
    void content() {
        QFETCH(QByteArray, conteudo);
        QFETCH(bool, bemFormado);
        QString erro;
        QCOMPARE(XmlWellFormed::content(conteudo, &erro), bemFormado);
        // The error text is empty exactly when the verdict is true, so every rejection reports a
        // reason and every pass reports none.
        QCOMPARE(erro.isEmpty(), bemFormado);
    }

    void documentInPieces_data() {
        QTest::addColumn<QByteArray>("documento");
        QTest::addColumn<bool>("bemFormado");
        QTest::addColumn<QString>("erro");
        const QByteArray declaracao("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n");
        QTest::newRow("whole") << declaracao + "<arquivo><a>\xE9</a></arquivo>\r\n" << true << QString();
        QTest::newRow("element left open") << declaracao + "<arquivo>\r\n<a>1</arquivo>\r\n"
                                           << false << QStringLiteral("mismatched tag (linha 3, coluna 7)");
        QTest::newRow("DOCTYPE") << declaracao + "<!DOCTYPE arquivo><arquivo/>" << false
                                 << QStringLiteral("O arquivo contém uma declaração DOCTYPE e foi recusado: definições "
                                                   "de tipo de documento e entidades externas não são aceitas.");
        QTest::newRow("no root") << declaracao << false << QStringLiteral("no element found (linha 2, coluna 1)");
    }
    // However the document is cut into pieces, even inside a tag, the verdict is that of the whole.
    void documentInPieces() {
        QFETCH(QByteArray, documento);
        QFETCH(bool, bemFormado);
        QFETCH(QString, erro);
        // The cut runs from 0 up to and including the size, so both an empty first piece and an
        // empty second piece are tried; a 10-byte document gets 11 splits. Together, first(corte)
        // and sliced(corte) always cover the whole document.
        for (qsizetype corte = 0; corte <= documento.size(); ++corte) {
            const QByteArrayView todo(documento);
            QString obtido;
            QCOMPARE(XmlWellFormed::document({todo.first(corte), todo.sliced(corte)}, &obtido), bemFormado);
            QCOMPARE(obtido, erro);
        }
    }

    // The list of a document checked part by part and the document around it without the list: the document is
    // well-formed exactly when both checks pass.
    void listApartFromItsDocument_data() {
        QTest::addColumn<QByteArray>("antes");
        QTest::addColumn<QByteArray>("lista");
        QTest::addColumn<QByteArray>("depois");
        QTest::addColumn<bool>("bemFormado");
        // antes opens listaProdutos and depois closes it, so the list between them is bare content
        // that content() can check on its own.
        const QByteArray antes("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<arquivo><listaProdutos>\r\n");
        const QByteArray depois("</listaProdutos>\r\n</arquivo>\r\n");
        const QByteArray lista("  <produto><a>1</a>  </produto>\r\n  <produto><a>2</a>  </produto>\r\n");
        QTest::newRow("both sound") << antes << lista << depois << true;
        // Turning each "</a>" into "<a>" leaves elements open inside the list, so only the list
        // check fails; antes with depois still pass.
        QTest::newRow("broken list") << antes << QByteArray(lista).replace("</a>", "<a>") << depois << false;
        // The misspelled root end tag is outside the list, so only the check of the document
        // without its list sees it.
        QTest::newRow("broken around") << antes << lista << QByteArray(depois).replace("</arquivo>", "</arquiva>")
                                       << false;
    }
    void listApartFromItsDocument() {
        QFETCH(QByteArray, antes);
        QFETCH(QByteArray, lista);
        QFETCH(QByteArray, depois);
        QFETCH(bool, bemFormado);
        // Because of &&, document() is never run once the list fails. The piecewise verdict is
        // then compared with one check of the whole document given in three pieces.
        const bool emPartes = XmlWellFormed::content(lista) && XmlWellFormed::document({antes, depois});
        QCOMPARE(emPartes, bemFormado);
        QCOMPARE(XmlWellFormed::document({antes, lista, depois}), bemFormado);
    }
};

QTEST_GUILESS_MAIN(TestXmlWellFormed)
#include "TestXmlWellFormed.moc"
