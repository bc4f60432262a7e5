/*
 * Tests three helpers. Two pull codes out of file names, and one counts elements of a DOM
 * document. RetornaDispositivo takes the digits and dots after the earliest _RS, _DC or _LE
 * marker. RetornaCodigoFinalidade takes the text from the seventeenth character up to an
 * underscore, a blank or the end. AtualizaDispositivos counts the root's direct children named
 * dispositivos. Each test is a table of inputs and expected results, with an empty string or zero
 * meaning no match.
 */
#include "uDispositivos.h"

#include <QDomDocument>
#include <QtTest>

class TestDispositivos : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dispositivo_data();
    void dispositivo();
    void finalidade_data();
    void finalidade();
    void contaDispositivos_data();
    void contaDispositivos();
};

void TestDispositivos::dispositivo_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("codigo");
    // The code runs from just after the marker through digits and dots, and it stops at any other
    // character. Trailing dots are dropped, so "ARQ_RS15.xml" gives "15", not "15.".
    QTest::newRow("after _RS") << "KVT_H_01_RS12.3_20250101.xml"
                               << "12.3";
    QTest::newRow("after _DC") << "KVT_DC0045_x.txt"
                               << "0045";
    QTest::newRow("after _LE, end of name") << "ARQ_LE7.1.2"
                                            << "7.1.2";
    QTest::newRow("trailing dot dropped") << "ARQ_RS15.xml"
                                          << "15";
    QTest::newRow("trailing dots dropped") << "ARQ_RS15..txt"
                                           << "15";
    QTest::newRow("stops at underscore") << "ARQ_RS8_9"
                                         << "8";
    QTest::newRow("earliest marker wins") << "A_LE5_RS6"
                                          << "5";
    // A marker followed by a non-digit yields nothing. Markers are matched case-sensitively, so
    // "_rs" is not one.
    QTest::newRow("marker without digits") << "ARQ_RSX12"
                                           << "";
    QTest::newRow("no marker") << "KVT_H_01_00000000000183_20250101.xml"
                               << "";
    QTest::newRow("lower-case marker") << "arq_rs12"
                                       << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestDispositivos::dispositivo() {
    QFETCH(QString, nome);
    QFETCH(QString, codigo);
    QCOMPARE(RetornaDispositivo(nome), codigo);
}

void TestDispositivos::finalidade_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("codigo");
    // The first sixteen characters are skipped. An underscore at position 17 gives an empty code,
    // and a name of sixteen characters or fewer has no code.
    QTest::newRow("up to underscore") << "ABCDEFGHIJKLMNOP04_resto"
                                      << "04";
    QTest::newRow("up to blank") << "ABCDEFGHIJKLMNOP12 x_y"
                                 << "12";
    QTest::newRow("to the end") << "ABCDEFGHIJKLMNOP7"
                                << "7";
    QTest::newRow("underscore at 17") << "ABCDEFGHIJKLMNOP_04"
                                      << "";
    QTest::newRow("16 characters") << "ABCDEFGHIJKLMNOP"
                                   << "";
    QTest::newRow("short") << "KVT"
                           << "";
}

void TestDispositivos::finalidade() {
    QFETCH(QString, nome);
    QFETCH(QString, codigo);
    QCOMPARE(RetornaCodigoFinalidade(nome), codigo);
}

void TestDispositivos::contaDispositivos_data() {
    QTest::addColumn<QString>("xml");
    QTest::addColumn<int>("quantidade");
    // Only direct children of the root count, matched by exact tag name; their content does not
    // matter.
    QTest::newRow("three among others")
        << "<r><dispositivos/><outro/><dispositivos>a</dispositivos><dispositivos><x/></dispositivos></r>" << 3;
    QTest::newRow("nested ones not counted") << "<r><grupo><dispositivos/></grupo><dispositivos/></r>" << 1;
    QTest::newRow("case matters") << "<r><Dispositivos/></r>" << 0;
    QTest::newRow("root itself not counted") << "<dispositivos/>" << 0;
    QTest::newRow("empty document") << "" << 0;
}

void TestDispositivos::contaDispositivos() {
    QFETCH(QString, xml);
    QFETCH(int, quantidade);
    QDomDocument doc;
    // An empty string is not parsed, so the last case passes a null document, which must count
    // zero.
    if (!xml.isEmpty())
        QVERIFY(doc.setContent(xml));
    QCOMPARE(AtualizaDispositivos(doc), quantidade);
}

QTEST_GUILESS_MAIN(TestDispositivos)
#include "TestDispositivos.moc"
