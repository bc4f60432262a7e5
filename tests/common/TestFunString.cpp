/*
 * Qt Test cases for the string helpers declared in uFunString.h, covering padding, repetition,
 * slicing, searching, replacing, character filters, accent removal and character-class checks,
 * plus one file-system case. Most checks are data-driven: a slot ending in _data declares columns
 * and rows with QTest::addColumn and QTest::newRow, and the slot of the same base name runs once
 * per row, reading it with QFETCH and comparing the helper's result with QCOMPARE. The other slots
 * call the helpers directly with fixed inputs. Slots share no state, and the one that touches disk
 * keeps its files in a QTemporaryDir that is deleted when the slot returns.
 */
#include "uFunString.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// QTest runs each private slot as a test function, and feeds it the rows of the _data slot with
// the same base name when that slot exists.
class TestFunString : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pad_data();
    void pad();
    void padLeftRight_data();
    void padLeftRight();
    void shortStrings();
    void replicate_data();
    void replicate();
    void leftRightStr();
    void lastPos_data();
    void lastPos();
    void buscaTroca_data();
    void buscaTroca();
    void filters_data();
    void filters();
    void tiraMascara();
    void tiraAcentos_data();
    void tiraAcentos();
    void empty_data();
    void empty();
    void somenteDigitosLetras_data();
    void somenteDigitosLetras();
    void temAtributo();
    void ultimoBloco();
};

// For sides 0, 1 and 2 the text is trimmed, then cut or padded with blanks to the width: 0 keeps
// it at the start, 1 at the end and 2 in the middle. Any other side value trims and cuts but adds
// no blanks. A width of zero or less gives an empty result.
void TestFunString::pad_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("side");
    QTest::addColumn<QString>("expected");
    QTest::newRow("left-aligned") << "  abc  " << 5 << 0 << "abc  ";
    QTest::newRow("right-aligned") << "  abc  " << 5 << 1 << "  abc";
    // Both centred rows fit a start of width/2 minus text length/2 in integer division: 5/2 - 2/2
    // = 1 blank before "ab", and 6/2 - 3/2 = 2 blanks before "abc".
    QTest::newRow("centred even start") << "ab" << 5 << 2 << " ab  ";
    QTest::newRow("centred odd start") << "abc" << 6 << 2 << "  abc ";
    QTest::newRow("cut after trim") << "  abcdef" << 3 << 0 << "abc";
    QTest::newRow("cut right side") << "abcdef" << 3 << 1 << "abc";
    QTest::newRow("width 0") << "abc" << 0 << 0 << "";
    QTest::newRow("width negative") << "abc" << -4 << 1 << "";
    QTest::newRow("width 1") << "abc" << 1 << 2 << "a";
    // An empty text still fills the width, so width 1 yields one blank.
    QTest::newRow("width 1 empty") << "" << 1 << 0 << " ";
    QTest::newRow("other side trims and cuts") << " abcdef " << 4 << 7 << "abcd";
    QTest::newRow("other side short text stays short") << " ab " << 4 << 3 << "ab";
    QTest::newRow("accents kept") << "ação" << 6 << 1 << "  ação";
    // The tab, carriage return and line feed are all trimmed, leaving "ab", which side 0 pads to
    // "ab ".
    QTest::newRow("tab trimmed like a blank") << "\tab\r\n" << 3 << 0 << "ab ";
}

// Each row checks Pad, and also the fixed-side helper for that side, so both are held to the same
// expected text.
void TestFunString::pad() {
    QFETCH(QString, value);
    QFETCH(int, length);
    QFETCH(int, side);
    QFETCH(QString, expected);
    QCOMPARE(Pad(value, length, side), expected);
    if (side == 0)
        QCOMPARE(PadL(value, length), expected);
    if (side == 1)
        QCOMPARE(PadR(value, length), expected);
    if (side == 2)
        QCOMPARE(PadC(value, length), expected);
}

// PadLeft keeps the text at the start and appends the fill character, and PadRight keeps it at the
// end and prepends the fill. A text longer than n is cut: PadLeft keeps the first n characters,
// PadRight the last n. Neither trims, unlike Pad.
void TestFunString::padLeftRight_data() {
    QTest::addColumn<QString>("s");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::newRow("zero") << "abc" << 0 << ""
                          << "";
    QTest::newRow("one") << "abc" << 1 << "a"
                         << "c";
    QTest::newRow("equal") << "abc" << 3 << "abc"
                           << "abc";
    QTest::newRow("longer") << "12" << 5 << "12..."
                            << "...12";
    QTest::newRow("not trimmed") << " a " << 4 << " a ."
                                 << ". a ";
    QTest::newRow("empty") << "" << 2 << ".."
                           << "..";
    QTest::newRow("negative") << "abc" << -1 << ""
                              << "";
}

void TestFunString::padLeftRight() {
    QFETCH(QString, s);
    QFETCH(int, n);
    QFETCH(QString, left);
    QFETCH(QString, right);
    QCOMPARE(PadLeft(s, n, QLatin1Char('.')), left);
    QCOMPARE(PadRight(s, n, QLatin1Char('.')), right);
}

void TestFunString::shortStrings() {
    // The fill character here is '0', giving "00012" as for a right-aligned number.
    QCOMPARE(PadRight(QStringLiteral("12"), 5, QLatin1Char('0')), QStringLiteral("00012"));
    // A long argument is cut to 255 characters before it is used.
    const QString longText = QString(250, QLatin1Char('x')) + QStringLiteral("abcdefghij");
    QCOMPARE(PadLeft(longText, 255, QLatin1Char('.')), longText.left(255));
    // Cut to 255 first, the argument is 250 x followed by "abcde", so its last three characters
    // are "cde", not "hij".
    QCOMPARE(PadRight(longText, 3, QLatin1Char('.')), QStringLiteral("cde"));
    // The result is capped at 255 characters even though 300 were asked for.
    QCOMPARE(PadLeft(QStringLiteral("a"), 300, QLatin1Char('.')).size(), 255);
    QCOMPARE(Copies(QLatin1Char('-'), 4), QStringLiteral("----"));
    // A count of zero gives an empty string.
    QCOMPARE(Copies(QLatin1Char('-'), 0), QString());
    QCOMPARE(Space(3), QStringLiteral("   "));
    QCOMPARE(Space(0), QString());
    QCOMPARE(ReverseStr(QStringLiteral("ação")), QStringLiteral("oãça"));
    // ReverseStr is not cut: all 260 characters come back, reversed.
    QCOMPARE(ReverseStr(longText), QStringLiteral("edcba") + QString(250, QLatin1Char('x')));
}

// Replicate appends whole copies until the length reaches at least n, so "ab" for 5 grows 2, 4, 6
// and stops at six characters. A count of zero or less, or an empty piece, gives an empty result.
void TestFunString::replicate_data() {
    QTest::addColumn<QString>("s");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");
    QTest::newRow("dash 0") << "-" << 0 << "";
    QTest::newRow("dash 1") << "-" << 1 << "-";
    QTest::newRow("dash 5") << "-" << 5 << "-----";
    QTest::newRow("two chars overshoot") << "ab" << 5 << "ababab";
    QTest::newRow("negative") << "x" << -3 << "";
    QTest::newRow("empty piece does not hang") << "" << 4 << "";
}

void TestFunString::replicate() {
    QFETCH(QString, s);
    QFETCH(int, n);
    QFETCH(QString, expected);
    QCOMPARE(Replicate(s, n), expected);
}

// LeftStr and RightStr return the whole text when n exceeds its length, and an empty string for n
// equal to 0.
void TestFunString::leftRightStr() {
    QCOMPARE(LeftStr(QStringLiteral("abcdef"), 0), QString());
    QCOMPARE(LeftStr(QStringLiteral("abcdef"), 1), QStringLiteral("a"));
    QCOMPARE(LeftStr(QStringLiteral("abc"), 10), QStringLiteral("abc"));
    QCOMPARE(RightStr(QStringLiteral("abcdef"), 0), QString());
    QCOMPARE(RightStr(QStringLiteral("abcdef"), 2), QStringLiteral("ef"));
    QCOMPARE(RightStr(QStringLiteral("ab"), 5), QStringLiteral("ab"));
    // Characters 253 to 255 of a 300-character text.
    QString t;
    // Each character is distinct, from U+0101 upward, so any character in the result shows which
    // position it came from.
    for (int i = 1; i <= 300; ++i)
        t += QChar(0x100 + i);
    // These are the last three of the first 255 characters, not of all 300, so RightStr also cuts
    // its argument to 255 before slicing.
    QCOMPARE(RightStr(t, 3), QString(QChar(0x100 + 253)) + QChar(0x100 + 254) + QChar(0x100 + 255));
}

// The sought text comes first and the searched text second. In each row with a match, the expected
// value is the 0-based index of the last character of the final match: the last backslash in
// "C:\a\b" sits at index 4, and the final "ab" in "xxabyab" ends at index 6. No match, an empty
// sought text or an empty searched text all give 0.
void TestFunString::lastPos_data() {
    QTest::addColumn<QString>("t");
    QTest::addColumn<QString>("s");
    QTest::addColumn<int>("expected");
    QTest::newRow("backslash path") << "\\"
                                    << "C:\\a\\b" << 4;
    QTest::newRow("slash path") << "/"
                                << "/home/a/b.txt" << 7;
    QTest::newRow("no delimiter") << "\\"
                                  << "abc" << 0;
    QTest::newRow("two characters") << "ab"
                                    << "xxabyab" << 6;
    QTest::newRow("empty sought") << ""
                                  << "abc" << 0;
    QTest::newRow("empty searched") << "a"
                                    << "" << 0;
}

void TestFunString::lastPos() {
    QFETCH(QString, t);
    QFETCH(QString, s);
    QFETCH(int, expected);
    QCOMPARE(LastPos(t, s), expected);
}

void TestFunString::buscaTroca_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("busca");
    QTest::addColumn<QString>("troca");
    QTest::addColumn<QString>("expected");
    QTest::newRow("separators") << "a;b;c"
                                << ";"
                                << "|"
                                << "a|b|c";
    // Each of the two a becomes aa, giving four characters in all, so inserted text is not
    // searched again.
    QTest::newRow("scans inserted text") << "aa"
                                         << "a"
                                         << "aa"
                                         << "aaaa";
    QTest::newRow("shorter replacement") << "a--b--c"
                                         << "--"
                                         << "-"
                                         << "a-b-c";
    QTest::newRow("deletion") << "x.y.z"
                              << "."
                              << ""
                              << "xyz";
    QTest::newRow("not found") << "abc"
                               << "z"
                               << "y"
                               << "abc";
    QTest::newRow("empty text") << ""
                                << "a"
                                << "b"
                                << "";
    QTest::newRow("accented") << "ação"
                              << "ç"
                              << "c"
                              << "acão";
}

void TestFunString::buscaTroca() {
    QFETCH(QString, text);
    QFETCH(QString, busca);
    QFETCH(QString, troca);
    QFETCH(QString, expected);
    QCOMPARE(BuscaTroca(text, busca, troca), expected);
}

// Columns give the expected output of RetornaSomenteDigitos and of RetornaSomenteDigitosELetras in
// modes 0, 1 and 2.
void TestFunString::filters_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("case0");
    QTest::addColumn<QString>("case1");
    QTest::addColumn<QString>("case2");
    // Mode 0 keeps digits and capital letters and drops lowercase ones, giving "12BC3450135". Mode
    // 1 keeps digits only. Mode 2 keeps every ASCII letter and turns it to upper case, giving
    // "12ABC34501DE35".
    QTest::newRow("cnpj") << "12.aBC.345/01de-35"
                          << "123450135"
                          << "12BC3450135"
                          << "123450135"
                          << "12ABC34501DE35";
    QTest::newRow("empty") << ""
                           << ""
                           << ""
                           << ""
                           << "";
    // Accented letters count as neither digits nor letters in any mode, so only the 9 survives.
    QTest::newRow("accents") << "Éçã9"
                             << "9"
                             << "9"
                             << "9"
                             << "9";
    QTest::newRow("no digits") << "abc"
                               << ""
                               << ""
                               << ""
                               << "ABC";
}

void TestFunString::filters() {
    QFETCH(QString, text);
    QFETCH(QString, digits);
    QFETCH(QString, case0);
    QFETCH(QString, case1);
    QFETCH(QString, case2);
    QCOMPARE(RetornaSomenteDigitos(text), digits);
    QCOMPARE(RetornaSomenteDigitosELetras(text, 0), case0);
    QCOMPARE(RetornaSomenteDigitosELetras(text, 1), case1);
    QCOMPARE(RetornaSomenteDigitosELetras(text, 2), case2);
}

// Letters, digits and the comma stay. The dollar sign, blank, dot, parentheses and the accented ã
// are all dropped.
void TestFunString::tiraMascara() {
    QCOMPARE(TiraMascara(QStringLiteral("R$ 1.234,56")), QStringLiteral("R1234,56"));
    QCOMPARE(TiraMascara(QStringLiteral("São (x)")), QStringLiteral("Sox"));
    QCOMPARE(TiraMascara(QString()), QString());
}

// Accented Latin letters become their plain letter, curly quotes become straight ones, and
// characters with no plain form, such as € and ½, become '?'.
void TestFunString::tiraAcentos_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("cedilla and tilde") << "ação"
                                       << "acao";
    QTest::newRow("capitals") << "ÁÉÍÓÚÂÊÔÃÕÇÀÜ"
                              << "AEIOUAEOAOCAU";
    QTest::newRow("ascii unchanged") << "Tabela 123 !?"
                                     << "Tabela 123 !?";
    QTest::newRow("no best fit") << "€½"
                                 << "??";
    QTest::newRow("quotes") << "“x” ‘y’"
                            << "\"x\" 'y'";
    QTest::newRow("empty") << ""
                           << "";
}

void TestFunString::tiraAcentos() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(TiraAcentos(text), expected);
    // One character comes out for each character in, so the length never changes.
    QCOMPARE(TiraAcentos(text).size(), text.size());
}

// Only text made of nothing but blanks counts as empty. That holds even at 300 blanks, past the
// 255 cut used elsewhere. A tab or a no-break space counts as content.
void TestFunString::empty_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("300 blanks") << QString(300, QLatin1Char(' ')) << true;
    QTest::newRow("300 blanks then x") << QString(300, QLatin1Char(' ')) + QLatin1Char('x') << false;
    QTest::newRow("tab") << "\t" << false;
    QTest::newRow("no-break space") << QString(QChar(0xA0)) << false;
}

void TestFunString::empty() {
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(Empty(text), expected);
}

// The aceitar column lists extra characters that are accepted besides digits or letters. An empty
// text passes neither check.
void TestFunString::somenteDigitosLetras_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("aceitar");
    QTest::addColumn<bool>("digits");
    QTest::addColumn<bool>("letters");
    QTest::newRow("empty") << ""
                           << "" << false << false;
    // SomenteDigitos accepts a blank without it being listed, so "12 34" and a lone blank pass.
    // SomenteLetras rejects "ab cd" unless the blank is listed in aceitar.
    QTest::newRow("digits with blank") << "12 34"
                                       << "" << true << false;
    QTest::newRow("digits with comma") << "12,5"
                                       << "" << false << false;
    QTest::newRow("digits with comma accepted") << "12,5"
                                                << "," << true << false;
    QTest::newRow("two words") << "ab cd"
                               << "" << false << false;
    QTest::newRow("two words blank accepted") << "ab cd"
                                              << " " << false << true;
    // SomenteLetras accepts the dot without it being listed.
    QTest::newRow("letters and dot") << "Av.Brasil"
                                     << "" << false << true;
    // Accented letters are not letters to SomenteLetras.
    QTest::newRow("accented letter") << "ação"
                                     << "" << false << false;
    QTest::newRow("date") << "2024-01-31"
                          << "/-" << true << false;
    QTest::newRow("blank only") << " "
                                << "" << true << false;
}

void TestFunString::somenteDigitosLetras() {
    QFETCH(QString, text);
    QFETCH(QString, aceitar);
    QFETCH(bool, digits);
    QFETCH(bool, letters);
    QCOMPARE(SomenteDigitos(text, aceitar), digits);
    QCOMPARE(SomenteLetras(text, aceitar), letters);
}

// TemAtributo is true only when every bit of the second value is set in the first. 0x21 & 0x22 is
// 0x20, not 0x22, so it is false. With nothing asked for, as in 0 and 0, it is true.
void TestFunString::temAtributo() {
    QVERIFY(TemAtributo(0x21, 0x20));
    QVERIFY(TemAtributo(0x21, 0x21));
    QVERIFY(!TemAtributo(0x21, 0x22));
    QVERIFY(TemAtributo(0, 0));
}

void TestFunString::ultimoBloco() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("Arquivos_XML")));
    const QString folder = tmp.path() + QStringLiteral("/Arquivos_XML");
    // The file is created empty and closed at once, so it exists on disk when the paths below are
    // checked.
    QFile f(folder + QStringLiteral("/a.xml"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QCOMPARE(RetornaUltimoBlocoDoPath(folder), QStringLiteral("Arquivos_XML"));
    // A trailing slash is ignored.
    QCOMPARE(RetornaUltimoBlocoDoPath(folder + QLatin1Char('/')), QStringLiteral("Arquivos_XML"));
    // a.xml exists, so it counts as a file, and the name of the folder holding it is returned.
    QCOMPARE(RetornaUltimoBlocoDoPath(folder + QStringLiteral("/a.xml")), QStringLiteral("Arquivos_XML"));
    // A name that is no existing file is taken as a folder.
    QCOMPARE(RetornaUltimoBlocoDoPath(folder + QStringLiteral("/b.xml")), QStringLiteral("b.xml"));
    QCOMPARE(RetornaUltimoBlocoDoPath(QString()), QString());
}

QTEST_GUILESS_MAIN(TestFunString)
#include "TestFunString.moc"
