/*
 * Validates Brazilian identifiers by recomputing their check digits, and formats some of them for
 * display. The CNPJ and CPF checks share the modulo-11 rule in checkDigit. The postal code check
 * converts its text with toInteger and looks the three-digit prefix up in kCepRanges. The staff
 * number uses a mod-10 digit-sum rule. No function keeps state between calls, and both tables are
 * constant.
 */
#include "uValidacoes.h"

#include "uFunString.h"

#include <QStringList>

namespace {

// A remainder of 0 or 1 gives the digit 0, and any other remainder r gives 11 - r. For example,
// sum 105 leaves 6, so the digit is 5.
int checkDigit(int sum) {
    const int r = sum % 11;
    return r < 2 ? 0 : 11 - r;
}

// A classic integer conversion: blanks in front allowed, an optional sign, then digits only.
bool toInteger(const QString& s, qint64& out) {
    qsizetype i = 0;
    while (i < s.size() && s.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < s.size() && (s.at(i) == QLatin1Char('-') || s.at(i) == QLatin1Char('+'))) {
        negative = s.at(i) == QLatin1Char('-');
        ++i;
    }
    // Blanks or a sign with no digits after them are not a number.
    if (i >= s.size())
        return false;
    qint64 v = 0;
    for (; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        v = v * 10 + (c.unicode() - '0');
        // Stopping past twelve digits keeps v * 10 from overflowing qint64, and such a text counts
        // as not a number.
        if (v > 999999999999LL)
            return false;
    }
    out = negative ? -v : v;
    return true;
}

struct CepRange {
    const char* uf;
    int from;
    int to;
};

// Three-digit prefixes of the national postal code plan; a unit split around another has two pieces.
// The Federal District and Goiás share one range; the home state QZ takes that same range.
constexpr CepRange kCepRanges[] = {
    {"SP", 10, 199},  {"RJ", 200, 289}, {"ES", 290, 299}, {"MG", 300, 399}, {"BA", 400, 489}, {"SE", 490, 499},
    {"PE", 500, 569}, {"AL", 570, 579}, {"PB", 580, 589}, {"RN", 590, 599}, {"CE", 600, 639}, {"PI", 640, 649},
    {"MA", 650, 659}, {"PA", 660, 688}, {"AP", 689, 689}, {"AM", 690, 692}, {"AM", 694, 698}, {"RR", 693, 693},
    {"AC", 699, 699}, {"DF", 700, 769}, {"GO", 700, 769}, {"QZ", 700, 769}, {"RO", 768, 769}, {"TO", 770, 779},
    {"MT", 780, 788}, {"MS", 790, 799}, {"PR", 800, 879}, {"SC", 880, 899}, {"RS", 900, 999},
};

} // namespace

bool TestaCgc(const QString& xCGC) {
    return TestaCNPJAlfanumerico(xCGC);
}

bool TestaCNPJAlfanumerico(const QString& CNPJ) {
    const QString c = RetornaSomenteDigitosELetras(CNPJ, 0);
    if (c.size() != 14)
        return false;
    // Replicated digits are the register check's business: "00000000000000" has matching check digits and passes
    // here, as the register expects.
    int sum1 = 0;
    int sum2 = 0;
    // The first digit uses weights 5,4,3,2,9..2 and the second uses 6..2,9..3, with the second sum
    // adding 2 × the first digit. A character weighs its code minus 48, so 'A' counts 17.
    for (int k = 1; k <= 12; ++k) {
        const int v = c.at(k - 1).unicode() - 48;
        sum1 += v * (k < 5 ? 6 - k : 14 - k);
        sum2 += v * (k < 6 ? 7 - k : 15 - k);
    }
    const int d1 = checkDigit(sum1);
    const int d2 = checkDigit(sum2 + 2 * d1);
    // The comparison is done as text, so both check positions must hold the computed digits.
    return QString::number(d1) + QString::number(d2) == c.right(2);
}

bool TestaCPF(const QString& cpf) {
    const QString c = RetornaSomenteDigitos(cpf);
    if (Empty(c) || c.size() != 11)
        return false;
    // Eleven equal digits satisfy the arithmetic, so they are refused here first.
    for (int d = 0; d <= 9; ++d)
        if (c == Replicate(QString::number(d), 11))
            return false;
    int sum = 0;
    // The weights run from 10 down to 2 over the first nine digits.
    for (int i = 0; i < 9; ++i)
        sum += (c.at(i).unicode() - '0') * (10 - i);
    const int d1 = checkDigit(sum);
    sum = 0;
    // The weights run from 11 down to 3, and the first check digit is added with weight 2.
    for (int i = 0; i < 9; ++i)
        sum += (c.at(i).unicode() - '0') * (11 - i);
    sum += d1 * 2;
    const int d2 = checkDigit(sum);
    return QString::number(d1) == c.mid(9, 1) && QString::number(d2) == c.mid(10, 1);
}

bool ChecaInscQZ(const QString& Insc) {
    Q_UNUSED(Insc);
    return true;
}

bool ChecaEstado(const QString& Dado) {
    static const QString kEstados =
        QStringLiteral("AC-AL-AM-AP-MA-MG-MS-MT-BA-CE-DF-ES-GO-PA-PB-PE-PI-PR-QZ-RJ-RN-RO-RR-RS-SC-SE-SP-TO-BR-PN/--");
    return !Dado.isEmpty() && kEstados.contains(Dado, Qt::CaseSensitive);
}

bool ChecaCEP(const QString& cCep, const QString& cEstado, bool* convertido) {
    if (convertido)
        *convertido = false;
    // The sixth character, the separator of "nnnnn-nnn", is dropped. For example, "01310-100"
    // gives "01310100" with prefix 13, which falls in SP's range of 10–199.
    const QString rebuilt = cCep.mid(0, 5) + cCep.mid(6, 3);
    qint64 prefix = 0;
    qint64 whole = 0;
    if (!toInteger(rebuilt.left(3), prefix) || !toInteger(rebuilt, whole))
        return false;
    // From here on *convertido stays true even when a later test fails, so it reports only whether
    // the conversion worked.
    if (convertido)
        *convertido = true;
    // Codes whose value is at most 1000000, such as "00000-000", are refused.
    if (whole <= 1000000)
        return false;
    // There must be three characters after the fifth, so a short code that still converts fails
    // here.
    if (TrimControl(rebuilt.mid(5, 3)).size() != 3)
        return false;
    // A state missing from the table never matches, and a state split into two entries passes if
    // either entry holds the prefix.
    for (const CepRange& r : kCepRanges)
        if (cEstado == QLatin1String(r.uf) && prefix >= r.from && prefix <= r.to)
            return true;
    return false;
}

bool TestaNURV(const QString& NURV, bool* convertido) {
    if (convertido)
        *convertido = true;
    // A wrong length or a blank leaves *convertido true; only a non-digit clears it.
    if (NURV.size() != 8 || NURV.contains(QLatin1Char(' ')))
        return false;
    static const int kWeights[7] = {2, 1, 2, 1, 2, 1, 2};
    QString joined;
    for (int i = 0; i < 7; ++i) {
        const QChar c = NURV.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            if (convertido)
                *convertido = false;
            return false;
        }
        // Each product is appended as decimal text and its digits are summed later, so 14 counts
        // as 1 + 4. For example, "1234567" gives "226410614", which sums to 26, so the check digit
        // is 4.
        joined += QString::number((c.unicode() - '0') * kWeights[i]);
    }
    int sum = 0;
    for (QChar c : joined)
        sum += c.unicode() - '0';
    int digit = 10 - sum % 10;
    // A sum that is a multiple of 10 would give 10, which becomes 0.
    if (digit == 10)
        digit = 0;
    return QString::number(digit) == NURV.mid(7, 1);
}

bool TestaPlaca(const QString& placa) {
    const QString p = TrimControl(placa);
    if (p.size() != 7)
        return false;
    // All zeros are accepted before the pattern test.
    if (p == QLatin1String("0000000"))
        return true;
    auto upper = [](QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z'); };
    auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    // The fifth place may be a digit or a letter from A to J, so AAA9999 and AAA9A99 both pass.
    return upper(p.at(0)) && upper(p.at(1)) && upper(p.at(2)) && digit(p.at(3)) &&
           (digit(p.at(4)) || (p.at(4) >= QLatin1Char('A') && p.at(4) <= QLatin1Char('J'))) && digit(p.at(5)) &&
           digit(p.at(6));
}

QString FormataCNPJ(const QString& CNPJ) {
    if (CNPJ.size() != 14)
        return CNPJ;
    // For example, "12345678000195" becomes "12345678/0001-95".
    return CNPJ.left(8) + QLatin1Char('/') + CNPJ.mid(8, 4) + QLatin1Char('-') + CNPJ.mid(12, 2);
}

QString formataNCM(const QString& NCM) {
    const QString d = RetornaSomenteDigitos(NCM);
    // Any other count returns only the digits, with the punctuation dropped.
    if (d.size() != 8)
        return d;
    return d.left(4) + QLatin1Char('.') + d.mid(4, 2) + QLatin1Char('.') + d.mid(6, 2);
}

QString FormataINSC(const QString& INSC, const QString& estado) {
    if (estado != QLatin1String("QZ") || INSC.size() != 13)
        return INSC;
    // For example, "1234567890123" becomes "123456789-0123".
    return INSC.left(9) + QLatin1Char('-') + INSC.mid(9, 4);
}
