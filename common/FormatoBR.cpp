#include "FormatoBR.h"

#include "DataSet.h"

#include "Windows1252.h"

#include <QRegularExpression>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace FormatoBR {

namespace {

bool anyNonZeroDigit(QStringView s) {
    for (QChar c : s)
        if (c >= QLatin1Char('1') && c <= QLatin1Char('9'))
            return true;
    return false;
}

bool allDigits(QStringView s) {
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// The text of QString::number(value, 'g', 15) with a decimal comma, the quick way, when the shortest text that reads
// back as `value` has at most 15 significant digits and 'g' keeps it out of the exponent form (first digit from the
// 10^-4 to the 10^14 place): the 15-digit rounding then gives those same digits. False when it does not apply.
bool shortGeneral(double value, QString& text) {
    char buffer[400];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (written.ec != std::errc())
        return false;
    const QLatin1StringView fixed(buffer, written.ptr);
    const qsizetype start = fixed.startsWith(QLatin1Char('-')) ? 1 : 0;
    const qsizetype dot = fixed.indexOf(QLatin1Char('.'));
    const qsizetype intDigits = (dot < 0 ? fixed.size() : dot) - start;
    const qsizetype fracDigits = dot < 0 ? 0 : fixed.size() - dot - 1;
    qsizetype significant = 0;
    if (intDigits == 1 && fixed.at(start) == QLatin1Char('0')) {
        qsizetype zeros = 0;
        while (zeros < fracDigits && fixed.at(dot + 1 + zeros) == QLatin1Char('0'))
            ++zeros;
        if (zeros > 3)
            return false;
        significant = fracDigits - zeros;
    } else {
        significant = intDigits + fracDigits;
    }
    if (significant > 15)
        return false;
    text = fixed;
    if (dot >= 0)
        text[dot] = QLatin1Char(',');
    return true;
}

} // namespace

QString number(double value, int decimals, bool thousands) {
    if (!std::isfinite(value))
        return QString::number(value);
    decimals = qBound(0, decimals, 15);
    const QString text = QString::number(value, 'f', decimals);
    // The digits are laid out once in their final places: sign, integer part grouped by three, decimal comma.
    const QStringView digits = QStringView(text).sliced(text.startsWith(QLatin1Char('-')) ? 1 : 0);
    // "-0,00" reads as a negative amount that is not there.
    const bool negative = digits.size() < text.size() && anyNonZeroDigit(digits);
    const qsizetype dot = digits.indexOf(QLatin1Char('.'));
    const QStringView intPart = dot < 0 ? digits : digits.first(dot);
    const QStringView fracPart = dot < 0 ? QStringView() : digits.sliced(dot + 1);
    const qsizetype separators = thousands && intPart.size() > 0 ? (intPart.size() - 1) / 3 : 0;
    QString out(qsizetype(negative) + intPart.size() + separators + (fracPart.isEmpty() ? 0 : 1 + fracPart.size()),
                Qt::Uninitialized);
    QChar* p = out.data();
    if (negative)
        *p++ = QLatin1Char('-');
    const qsizetype n = intPart.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (separators > 0 && i > 0 && (n - i) % 3 == 0)
            *p++ = QLatin1Char('.');
        *p++ = intPart[i];
    }
    if (!fracPart.isEmpty()) {
        *p++ = QLatin1Char(',');
        for (QChar c : fracPart)
            *p++ = c;
    }
    return out;
}

QString general(double value) {
    if (!std::isfinite(value))
        return QString::number(value);
    if (value == 0)
        return QStringLiteral("0");
    QString text;
    if (shortGeneral(value, text))
        return text;
    text = QString::number(value, 'g', 15);
    if (text.contains(QLatin1Char('e'))) {
        text.replace(QLatin1Char('.'), QLatin1Char(','));
        return text.toUpper();
    }
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
}

double fromNumberText(const QString& text, bool* ok) {
    if (ok)
        *ok = false;
    QString s = text.trimmed();
    if (s.isEmpty())
        return 0;
    bool negative = false;
    if (s.startsWith(QLatin1Char('-')) || s.startsWith(QLatin1Char('+'))) {
        negative = s.startsWith(QLatin1Char('-'));
        s.remove(0, 1);
    }
    const qsizetype comma = s.indexOf(QLatin1Char(','));
    const QString intPart = comma < 0 ? s : s.left(comma);
    const QString fracPart = comma < 0 ? QString() : s.mid(comma + 1);
    if (comma >= 0 && !allDigits(fracPart))
        return 0;
    QString digits;
    if (intPart.contains(QLatin1Char('.'))) {
        const QStringList groups = intPart.split(QLatin1Char('.'));
        if (groups.first().size() > 3 || !allDigits(groups.first()))
            return 0;
        for (qsizetype i = 1; i < groups.size(); ++i)
            if (groups.at(i).size() != 3 || !allDigits(groups.at(i)))
                return 0;
        digits = groups.join(QString());
    } else {
        if (!intPart.isEmpty() && !allDigits(intPart))
            return 0;
        if (intPart.isEmpty() && fracPart.isEmpty())
            return 0;
        digits = intPart.isEmpty() ? QStringLiteral("0") : intPart;
    }
    bool converted = false;
    const double value =
        (digits + QLatin1Char('.') + (fracPart.isEmpty() ? QStringLiteral("0") : fracPart)).toDouble(&converted);
    if (!converted)
        return 0;
    if (ok)
        *ok = true;
    return negative ? -value : value;
}

QString date(const QDate& d) {
    if (!d.isValid())
        return QString();
    int year = 0, month = 0, day = 0;
    d.getDate(&year, &month, &day);
    if (year < 1000 || year > 9999)
        return d.toString(QStringLiteral("dd/MM/yyyy"));
    // Four-digit years, nearly all: the digits go straight into their places, without reading a format each time.
    QString text(10, Qt::Uninitialized);
    QChar* p = text.data();
    const auto two = [&p](int n) {
        *p++ = QLatin1Char(char('0' + n / 10));
        *p++ = QLatin1Char(char('0' + n % 10));
    };
    two(day);
    *p++ = QLatin1Char('/');
    two(month);
    *p++ = QLatin1Char('/');
    two(year / 100);
    two(year % 100);
    return text;
}

QString dateTime(const QDateTime& dt) {
    return dt.isValid() ? dt.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) : QString();
}

QString time(const QTime& t) {
    return t.isValid() ? t.toString(QStringLiteral("hh:mm:ss")) : QString();
}

QDateTime fromDateTimeText(const QString& text) {
    static const QRegularExpression forma(QStringLiteral(
        "^\\s*([0-9]{1,2})/([0-9]{1,2})/([0-9]{2}|[0-9]{4})(?:\\s+([0-9]{1,2}):([0-9]{1,2})(?::([0-9]{1,2}))?)?\\s*$"));
    const QRegularExpressionMatch m = forma.match(text);
    if (!m.hasMatch())
        return {};
    int ano = m.captured(3).toInt();
    if (m.capturedLength(3) == 2) {
        const int seculo = QDate::currentDate().year() / 100 * 100;
        ano += seculo;
        if (ano > QDate::currentDate().year() + 50)
            ano -= 100;
    }
    const QDate dia(ano, m.captured(2).toInt(), m.captured(1).toInt());
    if (!dia.isValid())
        return {};
    if (m.capturedLength(4) == 0)
        return QDateTime(dia, QTime(0, 0));
    const QTime hora(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!hora.isValid())
        return {};
    return QDateTime(dia, hora);
}

namespace {

// A numeric display code read apart: the run of '#', '0', ',' and '.' characters and what it asks for; what stands
// around the run is kept as it is.
struct CodeParts {
    qsizetype start = 0, end = 0; // the run; empty when the code has none
    bool thousands = false;       // "," in the integer part
    bool zeroInteger = false;     // "0" in the integer part: a zero integer part is shown
    int fixed = 0;                // "0" after "."
    int optional = 0;             // "#" after "."
};

CodeParts readCode(const QString& code) {
    const auto isCodeChar = [](QChar c) {
        return c == QLatin1Char('#') || c == QLatin1Char('0') || c == QLatin1Char(',') || c == QLatin1Char('.');
    };
    CodeParts parts;
    while (parts.start < code.size() && !isCodeChar(code.at(parts.start)))
        ++parts.start;
    parts.end = parts.start;
    while (parts.end < code.size() && isCodeChar(code.at(parts.end)))
        ++parts.end;
    const QStringView body = QStringView(code).sliced(parts.start, parts.end - parts.start);
    const qsizetype dot = body.indexOf(QLatin1Char('.'));
    const QStringView intCode = dot < 0 ? body : body.first(dot);
    const QStringView fracCode = dot < 0 ? QStringView() : body.sliced(dot + 1);
    parts.thousands = intCode.contains(QLatin1Char(','));
    parts.zeroInteger = intCode.contains(QLatin1Char('0'));
    parts.fixed = int(fracCode.count(QLatin1Char('0')));
    parts.optional = int(fracCode.count(QLatin1Char('#')));
    return parts;
}

} // namespace

QString formatNumber(double value, const QString& code) {
    const CodeParts parts = readCode(code);
    const qsizetype start = parts.start, end = parts.end;
    if (start == end)
        return general(value);
    const int optional = parts.optional;
    QString text = number(value, parts.fixed + optional, parts.thousands);
    if (optional > 0) {
        // Drop optional decimals that are zero, then a comma left alone.
        qsizetype cut = text.size();
        int dropped = 0;
        while (dropped < optional && cut > 0 && text.at(cut - 1) == QLatin1Char('0')) {
            --cut;
            ++dropped;
        }
        text.truncate(cut);
        if (text.endsWith(QLatin1Char(',')))
            text.chop(1);
        if (text == QLatin1String("-0"))
            text = QStringLiteral("0");
    }
    // "#,##0" shows a zero integer part; "#,###" shows nothing for it.
    if (!parts.zeroInteger) {
        if (text.startsWith(QLatin1String("0,")))
            text.remove(0, 1);
        else if (text.startsWith(QLatin1String("-0,")))
            text.remove(1, 1);
        else if (text == QLatin1String("0"))
            text.clear();
    }
    if (start == 0 && end == code.size())
        return text;
    return code.left(start) + text + code.mid(end);
}

QString formatDateTime(const QDateTime& value, const QString& code) {
    if (!value.isValid())
        return QString();
    QString qtCode;
    bool lastWasHour = false;
    QString literal;
    const auto flushLiteral = [&]() {
        if (!literal.isEmpty()) {
            qtCode += QLatin1Char('\'') + QString(literal).replace(QLatin1Char('\''), QStringLiteral("''")) +
                      QLatin1Char('\'');
            literal.clear();
        }
    };
    for (qsizetype i = 0; i < code.size();) {
        const QChar c = code.at(i).toLower();
        qsizetype run = 1;
        while (i + run < code.size() && code.at(i + run).toLower() == c)
            ++run;
        QString piece;
        if (c == QLatin1Char('d') || c == QLatin1Char('y') || c == QLatin1Char('s') || c == QLatin1Char('z'))
            piece = QString(run, c);
        else if (c == QLatin1Char('h'))
            piece = QString(qMin<qsizetype>(run, 2), QLatin1Char('h'));
        else if (c == QLatin1Char('n'))
            piece = QString(qMin<qsizetype>(run, 2), QLatin1Char('m'));
        else if (c == QLatin1Char('m'))
            piece = lastWasHour ? QString(qMin<qsizetype>(run, 2), QLatin1Char('m')) : QString(run, QLatin1Char('M'));
        if (piece.isEmpty()) {
            literal += code.mid(i, run);
        } else {
            flushLiteral();
            qtCode += piece;
            lastWasHour = (c == QLatin1Char('h'));
        }
        i += run;
    }
    flushLiteral();
    return value.toString(qtCode);
}

namespace {

// True when `value` lies exactly halfway between two numbers of `decimals` places. A double is m * 2^e with m odd;
// with e < 0 its decimal expansion has exactly -e places and ends in 5, so it is such a half when -e is one place
// more than asked.
bool halfway(double value, int decimals) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const int exponent = int((bits >> 52) & 0x7FF);
    if (exponent == 0)
        return false; // subnormal: far smaller than any half of a place kept here
    const std::uint64_t mantissa = (bits & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
    return exponent - 1075 + std::countr_zero(mantissa) == -(decimals + 1);
}

// The value with `decimals` places as QString::number(value, 'f', decimals) writes it: std::to_chars gives the
// exact digits, but rounds an exact half to even where Qt rounds it away from zero, so a half is written with one
// place more (exactly, ending in 5) and rounded up by hand.
char* fixedDigits(double value, int decimals, char* first, char* last) {
    if (!halfway(value, decimals))
        return std::to_chars(first, last, value, std::chars_format::fixed, decimals).ptr;
    char* end = std::to_chars(first, last, value, std::chars_format::fixed, decimals + 1).ptr - 1; // drops the 5
    if (decimals == 0)
        --end; // and the point before it
    char* digitsStart = first + (*first == '-' ? 1 : 0);
    char* p = end;
    while (p > digitsStart) {
        --p;
        if (*p == '.')
            continue;
        if (*p != '9') {
            ++*p;
            return end;
        }
        *p = '0';
    }
    // Every digit was a 9: one more in front.
    std::memmove(digitsStart + 1, digitsStart, size_t(end - digitsStart));
    *digitsStart = '1';
    return end + 1;
}

char* twoDigits(int n, char* out) {
    *out++ = char('0' + n / 10);
    *out++ = char('0' + n % 10);
    return out;
}

char* writeDay(const QDate& date, char* out) {
    out = twoDigits(date.day(), out);
    *out++ = '/';
    out = twoDigits(date.month(), out);
    *out++ = '/';
    const int year = date.year();
    out = twoDigits(year / 100, out);
    return twoDigits(year % 100, out);
}

bool yearInRange(const QDate& date) {
    return date.year() >= 1 && date.year() <= 9999;
}

} // namespace

NumberCode::NumberCode(const QString& code) {
    const CodeParts parts = readCode(code);
    m_digits = parts.start < parts.end;
    if (!m_digits)
        return;
    m_thousands = parts.thousands;
    m_zeroInteger = parts.zeroInteger;
    m_optional = parts.optional;
    // number()'s bounds on the places.
    m_decimals = qBound(0, parts.fixed + parts.optional, 15);
    m_before = toWindows1252(QStringView(code).first(parts.start));
    m_after = toWindows1252(QStringView(code).sliced(parts.end));
}

char* NumberCode::write(double value, char* out) const {
    if (!m_digits || !std::isfinite(value))
        return nullptr;
    char digits[DigitRoom];
    const char* digitsEnd = fixedDigits(value, m_decimals, digits, digits + sizeof digits);
    const char* d = digits + (digits[0] == '-' ? 1 : 0);
    // "-0,00" reads as a negative amount that is not there.
    const bool negative = d > digits && std::any_of(d, digitsEnd, [](char c) { return c >= '1' && c <= '9'; });
    const char* point = std::find(d, digitsEnd, '.');
    const qsizetype integerDigits = point - d;

    std::memcpy(out, m_before.constData(), size_t(m_before.size()));
    char* const text = out + m_before.size();
    char* p = text;
    if (negative)
        *p++ = '-';
    for (qsizetype i = 0; i < integerDigits; ++i) {
        if (m_thousands && i > 0 && (integerDigits - i) % 3 == 0)
            *p++ = '.';
        *p++ = d[i];
    }
    if (point < digitsEnd) {
        *p++ = ',';
        std::memcpy(p, point + 1, size_t(digitsEnd - point - 1));
        p += digitsEnd - point - 1;
    }
    const auto is = [&](const char* s) {
        return qsizetype(std::strlen(s)) == p - text && std::memcmp(text, s, size_t(p - text)) == 0;
    };
    if (m_optional > 0) {
        // Optional decimals that are zero go, then a comma left alone.
        for (int dropped = 0; dropped < m_optional && p > text && p[-1] == '0'; ++dropped)
            --p;
        if (p > text && p[-1] == ',')
            --p;
        if (is("-0"))
            p = std::copy_n("0", 1, text);
    }
    if (!m_zeroInteger) {
        // "#,###" shows nothing for a zero integer part.
        if (p - text >= 2 && text[0] == '0' && text[1] == ',') {
            std::memmove(text, text + 1, size_t(p - text - 1));
            --p;
        } else if (p - text >= 3 && text[0] == '-' && text[1] == '0' && text[2] == ',') {
            std::memmove(text + 1, text + 2, size_t(p - text - 2));
            --p;
        } else if (is("0")) {
            p = text;
        }
    }
    std::memcpy(p, m_after.constData(), size_t(m_after.size()));
    return p + m_after.size();
}

char* writeDate(const QDate& date, char* out) {
    if (!date.isValid())
        return out;
    return yearInRange(date) ? writeDay(date, out) : nullptr;
}

char* writeDateTime(const QDateTime& dateTime, char* out) {
    if (!dateTime.isValid())
        return out;
    const QDate date = dateTime.date();
    if (!yearInRange(date))
        return nullptr;
    const QTime time = dateTime.time();
    out = writeDay(date, out);
    *out++ = ' ';
    out = twoDigits(time.hour(), out);
    *out++ = ':';
    out = twoDigits(time.minute(), out);
    *out++ = ':';
    return twoDigits(time.second(), out);
}

QString fieldText(const FieldDef& field, const QVariant& value) {
    if (value.isNull())
        return QString();
    switch (field.type) {
    case FieldType::String:
        return value.toString();
    case FieldType::Integer:
    case FieldType::LargeInt:
        if (!field.displayFormat.isEmpty())
            return formatNumber(double(value.toLongLong()), field.displayFormat);
        return QString::number(value.toLongLong());
    case FieldType::Float:
        if (!field.displayFormat.isEmpty())
            return formatNumber(value.toDouble(), field.displayFormat);
        return general(value.toDouble());
    case FieldType::Date:
        if (!field.displayFormat.isEmpty())
            return formatDateTime(value.toDate().startOfDay(), field.displayFormat);
        return date(value.toDate());
    case FieldType::DateTime:
        if (!field.displayFormat.isEmpty())
            return formatDateTime(value.toDateTime(), field.displayFormat);
        return dateTime(value.toDateTime());
    case FieldType::Boolean:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    }
    return value.toString();
}

} // namespace FormatoBR
