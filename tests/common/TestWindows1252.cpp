/*
 * Checks the Windows-1252 conversions. All 256 bytes survive a decode and encode, and the five
 * bytes the code page leaves undefined map to the code point of the same number and back.
 * Characters outside the code page encode as question marks.
 */
#include "Windows1252.h"

#include <QTest>

class TestWindows1252 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyByteReadsAndWritesBack();
    void undefinedBytesKeepTheirValue_data();
    void undefinedBytesKeepTheirValue();
    void characterOutsideTheCodePageBecomesQuestionMark();
};

void TestWindows1252::everyByteReadsAndWritesBack() {
    QByteArray todos;
    for (int b = 0; b < 256; ++b)
        todos += char(b);
    QCOMPARE(toWindows1252(fromWindows1252(todos)), todos);
}

void TestWindows1252::undefinedBytesKeepTheirValue_data() {
    QTest::addColumn<int>("byte");
    for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        QTest::newRow(qPrintable(QString::number(b, 16))) << b;
}

void TestWindows1252::undefinedBytesKeepTheirValue() {
    QFETCH(int, byte);
    const QString texto = fromWindows1252(QByteArray(1, char(byte)));
    QCOMPARE(texto, QString(QChar(byte)));
    QCOMPARE(toWindows1252(texto), QByteArray(1, char(byte)));
    QVERIFY(isWindows1252(QChar(byte)));
}

void TestWindows1252::characterOutsideTheCodePageBecomesQuestionMark() {
    // The literal is split so that c is not read as part of the \x80 escape. U+20AC, the euro
    // sign, is byte 0x80, while U+0100 has no byte.
    QCOMPARE(toWindows1252(QStringLiteral("a\u0100b\u20ACc")), QByteArray("a?b\x80"
                                                                          "c"));
    // A four-byte UTF-8 character is one code point held as a surrogate pair, and it yields a
    // single ?.
    QCOMPARE(toWindows1252(QString::fromUtf8("\xF0\x9F\x98\x80")), QByteArray("?"));
}

QTEST_GUILESS_MAIN(TestWindows1252)
#include "TestWindows1252.moc"
