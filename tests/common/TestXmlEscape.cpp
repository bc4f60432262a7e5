/*
 * Tests XmlEscape's forms against one another. The byte forms appendWindows1252 and
 * writeWindows1252 must give exactly toWindows1252 of the general text form escaped. The QString
 * append and the narrower digest form, in its text and UTF-8 byte overloads, are checked as well.
 * Data rows give fixed inputs, and everyCharacterUpTo255 compares the fast byte path with the
 * general one for every code point from 0 to 255.
 */
#include "Windows1252.h"
#include "XmlEscape.h"

#include <QTest>

class TestXmlEscape : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void escapesValues_data();
    void escapesValues();
    void fastPathWritesTheGeneralBytes_data();
    void fastPathWritesTheGeneralBytes();
    void everyCharacterUpTo255();
    void appendsAfterWhatIsThere();
    void writesInItsRoom_data();
    void writesInItsRoom();
    void digestFormKeepsItsOldShape_data();
    void digestFormKeepsItsOldShape();
    void digestFormOfUtf8_data();
    void digestFormOfUtf8();
};

void TestXmlEscape::escapesValues_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("plain") << QStringLiteral("Pão de açúcar") << QStringLiteral("Pão de açúcar");
    // All five XML entities are produced, the apostrophe included, which the digest form below
    // leaves alone.
    QTest::newRow("five entities") << QStringLiteral("a<b>&\"'") << QStringLiteral("a&lt;b&gt;&amp;&quot;&apos;");
    // Existing entities are not recognised; every ampersand becomes &amp;.
    QTest::newRow("already escaped is escaped again") << QStringLiteral("&amp;") << QStringLiteral("&amp;amp;");
    // CR, LF and tab become numeric character references rather than staying raw.
    QTest::newRow("line breaks and tab") << QStringLiteral("1\r\n2\t3") << QStringLiteral("1&#13;&#10;2&#9;3");
    // Other control characters below 0x20, which XML 1.0 does not allow, become one question mark
    // each.
    QTest::newRow("other controls") << QStringLiteral("a\x01"
                                                      "b\x1f")
                                    << QStringLiteral("a?b?");
    // U+FFFE and U+FFFF are not XML characters either and are replaced the same way.
    QTest::newRow("non-characters") << QString(QChar(0xFFFE)) + QChar(0xFFFF) << QStringLiteral("??");
    // The text form keeps characters beyond Latin-1; what they become as bytes is left to
    // toWindows1252.
    QTest::newRow("outside Latin-1 stays") << QStringLiteral("€ — ✓") << QStringLiteral("€ — ✓");
}

void TestXmlEscape::escapesValues() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(XmlEscape::escaped(text), expected);
    QByteArray bytes;
    XmlEscape::appendWindows1252(bytes, text);
    // The byte form must equal the text form put through toWindows1252.
    QCOMPARE(bytes, toWindows1252(expected));
}

void TestXmlEscape::fastPathWritesTheGeneralBytes_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("Latin-1 letters") << QStringLiteral("ÀÉÎÕÜçñ ß ÿ");
    QTest::newRow("Windows-1252 only") << QStringLiteral("preço € “aspas” — fim");
    QTest::newRow("not in Windows-1252") << QStringLiteral("Ω ✓ 😀 & <");
    // Code points in the C1 range, where Latin-1 and Windows-1252 differ, followed by an entity.
    QTest::newRow("C1 range") << QString(QChar(0x81)) + QChar(0x8D) + QChar(0x9D) + QStringLiteral("&");
    // A replaced character first and last checks that the run of plain text between them is
    // written whole.
    QTest::newRow("special at both ends") << QStringLiteral("'meio'");
}

void TestXmlEscape::fastPathWritesTheGeneralBytes() {
    QFETCH(QString, text);
    // The prefix shows the call appends and leaves earlier bytes untouched.
    QByteArray fast("prefix|");
    XmlEscape::appendWindows1252(fast, text);
    QCOMPARE(fast, "prefix|" + toWindows1252(XmlEscape::escaped(text)));
}

void TestXmlEscape::everyCharacterUpTo255() {
    // Alone, and inside plain text, so that runs before and after a replaced character are kept too.
    for (int c = 0; c < 256; ++c) {
        const QString one{QChar(char16_t(c))};
        // The second text puts the character between plain runs and at the end, e.g. for c = '&'
        // it is ab&cd&.
        for (const QString& text : {one, QStringLiteral("ab") + one + QStringLiteral("cd") + one}) {
            QByteArray fast;
            XmlEscape::appendWindows1252(fast, text);
            const QByteArray general = toWindows1252(XmlEscape::escaped(text));
            // On a mismatch, the code point and both byte strings in hex are printed.
            if (fast != general)
                QFAIL(qPrintable(QStringLiteral("character %1: %2 against %3")
                                     .arg(c)
                                     .arg(QString::fromLatin1(fast.toHex()), QString::fromLatin1(general.toHex()))));
        }
    }
}

void TestXmlEscape::appendsAfterWhatIsThere() {
    QString text = QStringLiteral("<v>");
    XmlEscape::append(text, u"R&D");
    QCOMPARE(text, QStringLiteral("<v>R&amp;D"));
}

void TestXmlEscape::writesInItsRoom_data() {
    QTest::addColumn<QString>("text");
    // Each quote becomes &quot;, six bytes, the longest replacement, so four quotes fill 24 of the
    // 28 bytes given.
    QTest::newRow("every character at its longest") << QStringLiteral("\"\"\"\"");
    QTest::newRow("plain") << QStringLiteral("Sedã 1.6");
    QTest::newRow("not in Windows-1252, at its longest") << QStringLiteral("\"Ω\"");
    // Empty text writes nothing and returns the start; all four spare bytes stay #.
    QTest::newRow("empty") << QString();
}

void TestXmlEscape::writesInItsRoom() {
    // Six bytes a character is all the room it takes; the bytes after what it wrote stay untouched.
    QFETCH(QString, text);
    // Six bytes a character plus four spare '#' bytes, to catch any write past the end.
    QByteArray room(text.size() * 6 + 4, '#');
    // The returned pointer is one past the last byte written.
    char* end = XmlEscape::writeWindows1252(room.data(), text);
    const QByteArray expected = toWindows1252(XmlEscape::escaped(text));
    QCOMPARE(end - room.constData(), expected.size());
    QCOMPARE(room.left(expected.size()), expected);
    QCOMPARE(room.mid(expected.size()), QByteArray(room.size() - expected.size(), '#'));
}

void TestXmlEscape::digestFormKeepsItsOldShape_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The digest form replaces only <, >, & and the double quote.
    QTest::newRow("four entities") << QStringLiteral("a<b>&\"") << QStringLiteral("a&lt;b&gt;&amp;&quot;");
    QTest::newRow("apostrophe stays") << QStringLiteral("d'água") << QStringLiteral("d'água");
    // Line breaks and tabs pass through here, unlike the general form's character references.
    QTest::newRow("line break stays") << QStringLiteral("1\n2\t3") << QStringLiteral("1\n2\t3");
}

void TestXmlEscape::digestFormKeepsItsOldShape() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QString out = QStringLiteral("<x>");
    XmlEscape::appendDigestForm(out, text);
    QCOMPARE(out, QStringLiteral("<x>") + expected);
}

// The byte form over UTF-8 is the text form, encoded.
void TestXmlEscape::digestFormOfUtf8_data() {
    // The text rows are reused; their UTF-8 bytes must come out as the UTF-8 of the text form.
    digestFormKeepsItsOldShape_data();
    // The emoji is a surrogate pair in QString and four bytes in UTF-8, and must pass through
    // unchanged.
    QTest::newRow("accents and a surrogate pair")
        << QStringLiteral("Sedã & ção 😀 <") << QStringLiteral("Sedã &amp; ção 😀 &lt;");
    QTest::newRow("nothing to replace") << QStringLiteral("P000001") << QStringLiteral("P000001");
}

void TestXmlEscape::digestFormOfUtf8() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QByteArray out("<x>");
    // The byte overload takes the UTF-8 bytes and appends after the existing <x>.
    XmlEscape::appendDigestForm(out, text.toUtf8());
    QCOMPARE(out, QByteArray("<x>") + expected.toUtf8());
}

QTEST_GUILESS_MAIN(TestXmlEscape)
#include "TestXmlEscape.moc"
