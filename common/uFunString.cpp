/*
 * String helpers for fixed-width padding, trimming, character filtering, search and replace, and
 * folding accented text to ASCII, plus an attribute-bit test and the last folder of a path.
 * PadLeft, PadRight, RightStr, ReverseStr and LastPos first cut their text to 255 characters
 * through shortStr, and counts are clamped into 0..255 through shortCount; the other routines have
 * no such cap. Letter and digit tests look only at ASCII ranges. No state is shared between calls,
 * and only RetornaUltimoBlocoDoPath consults the file system.
 */
#include "uFunString.h"

#include <QFileInfo>

#include <algorithm>

namespace {

constexpr int kShortMax = 255;

QString shortStr(const QString& s) {
    return s.size() > kShortMax ? s.left(kShortMax) : s;
}

// Negative counts become 0, which the callers answer with the empty text.
int shortCount(int n) {
    return n < 0 ? 0 : (n > kShortMax ? kShortMax : n);
}

bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isAsciiUpper(QChar c) {
    return c >= QLatin1Char('A') && c <= QLatin1Char('Z');
}

bool isAsciiLower(QChar c) {
    return c >= QLatin1Char('a') && c <= QLatin1Char('z');
}

// Windows' best fit to US-ASCII for the punctuation that a plain decomposition does not reach.
QChar bestFitPunctuation(char16_t u) {
    // A null QChar means no entry here, and TiraAcentos then tries decomposition instead.
    switch (u) {
    case 0x2018: // ‘
    case 0x2019: // ’
    case 0x201A: // ‚
    case 0x2032: // ′
    case 0x00B4: // ´
        return QLatin1Char('\'');
    case 0x201C: // “
    case 0x201D: // ”
    case 0x201E: // „
    case 0x00AB: // «
    case 0x00BB: // »
        return QLatin1Char('"');
    case 0x2013: // –
    case 0x2014: // —
    case 0x00AD: // soft hyphen
        return QLatin1Char('-');
    case 0x00A0: // no-break space
        return QLatin1Char(' ');
    case 0x02DC: // ˜
        return QLatin1Char('~');
    case 0x02C6: // ˆ
        return QLatin1Char('^');
    case 0x00A6: // ¦
        return QLatin1Char('|');
    case 0x00B8: // ¸
        return QLatin1Char(',');
    case 0x00B7: // ·
        return QLatin1Char('.');
    case 0x00D7: // ×
        return QLatin1Char('x');
    case 0x00D0: // Ð
        return QLatin1Char('D');
    case 0x00D8: // Ø
        return QLatin1Char('O');
    case 0x00F8: // ø
        return QLatin1Char('o');
    default:
        return QChar();
    }
}

} // namespace

// Every code unit up to 32 (blanks and control characters) goes from both ends; a no-break space
// stays.
QString TrimControl(const QString& s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s.at(b).unicode() <= 32)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

// ASide 0 keeps the text left and fills right, 1 fills left, 2 centres, and any other value only
// trims and cuts to ALength.
QString Pad(const QString& AValue, int ALength, int ASide) {
    if (ALength <= 0)
        return {};
    QString r = TrimControl(AValue).left(ALength);
    switch (ASide) {
    case 0:
        return r.leftJustified(ALength, QLatin1Char(' '));
    case 1:
        return r.rightJustified(ALength, QLatin1Char(' '));
    case 2:
        // A blank goes before the text when its length is odd and after when even, so an odd
        // surplus lands right: "ab" to 5 goes "ab ", " ab ", " ab  ".
        while (r.size() < ALength) {
            if (r.size() % 2 == 1)
                r.prepend(QLatin1Char(' '));
            else
                r.append(QLatin1Char(' '));
        }
        return r;
    default:
        return r;
    }
}

QString PadL(const QString& AValue, int ALength) {
    return Pad(AValue, ALength, 0);
}

QString PadR(const QString& AValue, int ALength) {
    return Pad(AValue, ALength, 1);
}

QString PadC(const QString& AValue, int ALength) {
    return Pad(AValue, ALength, 2);
}

// P fills the right; a longer text keeps its first N characters.
QString PadLeft(const QString& S, int N, QChar P) {
    const QString s = shortStr(S);
    const int n = shortCount(N);
    if (n == 0)
        return {};
    if (n > s.size())
        return s + QString(n - s.size(), P);
    return s.left(n);
}

// P fills the left, ("123", 5, '0') giving "00123"; a longer text keeps its last N characters,
// ("12345", 3) giving "345".
QString PadRight(const QString& S, int N, QChar P) {
    const QString s = shortStr(S);
    const int n = shortCount(N);
    if (n == 0)
        return {};
    if (n <= s.size())
        return s.right(n);
    return QString(n - s.size(), P) + s;
}

QString Copies(QChar Ch, int N) {
    return QString(shortCount(N), Ch);
}

QString Space(int IntX) {
    return Copies(QLatin1Char(' '), IntX);
}

QString Replicate(const QString& StrX, int IntX) {
    // An empty piece would never make the text grow; the answer is the empty text instead of a hang.
    if (IntX <= 0 || StrX.isEmpty())
        return {};
    QString r;
    // Whole copies are added until IntX is reached, so the result can pass it: ("abc", 4) gives
    // "abcabc".
    while (r.size() < IntX)
        r += StrX;
    return r;
}

QString LeftStr(const QString& StrX, int IntX) {
    return IntX <= 0 ? QString() : StrX.left(IntX);
}

QString RightStr(const QString& StrX, int IntX) {
    const QString s = shortStr(StrX);
    const int n = shortCount(IntX);
    return n == 0 ? QString() : s.right(n);
}

QString ReverseStr(const QString& S) {
    QString s = shortStr(S);
    std::reverse(s.begin(), s.end());
    return s;
}

int LastPos(const QString& T, const QString& S) {
    const QString s = shortStr(S);
    const QString t = shortStr(T);
    if (t.isEmpty())
        return 0;
    // The reversed search finds the rightmost match first and p counts from the end, so the result
    // is the 0-based index of the match's last character: ("bc", "abcabc") gives p 0 and 5.
    const qsizetype p = ReverseStr(s).indexOf(ReverseStr(t)); // 0-based
    if (p < 0)
        return 0;
    return int(s.size() - (p + 1));
}

QString BuscaTroca(const QString& Text, const QString& Busca, const QString& Troca) {
    QString r = Text;
    const qsizetype entryLength = Text.size();
    // The loop covers as many positions as the original text had and resumes one past each
    // replacement's start, so replacement text can match again: ("ab", "a", "aa") gives "aaab".
    for (qsizetype i = 0; i < entryLength; ++i) {
        // Shortening replacements can leave i past the end; stopping keeps mid inside r.
        if (i > r.size())
            break;
        if (QStringView(r).mid(i, Busca.size()) == Busca) {
            r.remove(i, Busca.size());
            r.insert(i, Troca);
        }
    }
    return r;
}

QString RetornaSomenteDigitos(const QString& Texto) {
    QString r;
    r.reserve(Texto.size());
    for (QChar c : Texto)
        if (isAsciiDigit(c))
            r += c;
    return r;
}

QString RetornaSomenteDigitosELetras(const QString& Texto, int Caixa) {
    // Caixa 1 lowers, 2 raises, other values keep the case; only ASCII digits and A–Z pass, so
    // lowercase letters are dropped.
    QString t = Caixa == 1 ? Texto.toLower() : (Caixa == 2 ? Texto.toUpper() : Texto);
    QString r;
    r.reserve(t.size());
    for (QChar c : t)
        if (isAsciiDigit(c) || isAsciiUpper(c))
            r += c;
    return r;
}

// "1.234,56" becomes "1234,56": dots, dashes and slashes of a mask go, the comma stays.
QString TiraMascara(const QString& text) {
    QString r;
    r.reserve(text.size());
    for (QChar c : text)
        if (isAsciiDigit(c) || isAsciiUpper(c) || isAsciiLower(c) || c == QLatin1Char(','))
            r += c;
    return r;
}

QString TiraAcentos(const QString& Str) {
    QString r;
    r.reserve(Str.size());
    for (QChar c : Str) {
        const char16_t u = c.unicode();
        if (u < 128) {
            r += c;
            continue;
        }
        const QChar fit = bestFitPunctuation(u);
        if (!fit.isNull()) {
            r += fit;
            continue;
        }
        // A letter with marks: its base letter when that is ASCII and the rest are combining marks.
        const QString d = QString(c).normalized(QString::NormalizationForm_D);
        // 'ç' splits into 'c' plus a cedilla mark and gives 'c'; 'ß', which does not split, gives
        // '?'.
        bool plain = !d.isEmpty() && d.at(0).unicode() < 128 && d.at(0).unicode() >= 32;
        for (qsizetype i = 1; plain && i < d.size(); ++i)
            plain = d.at(i).category() == QChar::Mark_NonSpacing;
        r += plain ? d.at(0) : QLatin1Char('?');
    }
    return r;
}

// Only the space counts as blank, so a tab makes the text non-empty.
bool Empty(const QString& inString) {
    for (QChar c : inString)
        if (c != QLatin1Char(' '))
            return false;
    return true;
}

// Digits and spaces always pass; aceitar adds more allowed characters.
bool SomenteDigitos(const QString& texto, const QString& aceitar) {
    if (texto.isEmpty())
        return false;
    for (QChar c : texto)
        if (!isAsciiDigit(c) && c != QLatin1Char(' ') && !aceitar.contains(c))
            return false;
    return true;
}

// A space fails unless aceitar holds it, while '.' always passes.
bool SomenteLetras(const QString& texto, const QString& aceitar) {
    if (texto.isEmpty())
        return false;
    for (QChar c : texto)
        if (!isAsciiUpper(c) && !isAsciiLower(c) && c != QLatin1Char('.') && !aceitar.contains(c))
            return false;
    return true;
}

// Val 0 is always true.
bool TemAtributo(int Attr, int Val) {
    return (Attr & Val) == Val;
}

QString RetornaUltimoBlocoDoPath(const QString& dir) {
    QString d = dir;
    const QFileInfo info(dir);
    // isFile asks the file system, so a missing file keeps its own name as the last block.
    if (!dir.isEmpty() && info.isFile())
        d = info.path();
    // At least one character is kept: "C:\dados\imp\" ends as "imp".
    while (d.size() > 1 && (d.endsWith(QLatin1Char('/')) || d.endsWith(QLatin1Char('\\'))))
        d.chop(1);
    const qsizetype p = std::max(d.lastIndexOf(QLatin1Char('/')), d.lastIndexOf(QLatin1Char('\\')));
    return p < 0 ? d : d.mid(p + 1);
}
