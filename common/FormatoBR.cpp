#include "FormatoBR.h"

#include "DataSet.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>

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
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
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

QString formatNumber(double value, const QString& code) {
    // The code is the run of '#', '0', ',' and '.' characters; what stands around it is kept.
    const auto isCodeChar = [](QChar c) {
        return c == QLatin1Char('#') || c == QLatin1Char('0') || c == QLatin1Char(',') || c == QLatin1Char('.');
    };
    qsizetype start = 0;
    while (start < code.size() && !isCodeChar(code.at(start)))
        ++start;
    qsizetype end = start;
    while (end < code.size() && isCodeChar(code.at(end)))
        ++end;
    if (start == end)
        return general(value);
    const QStringView body = QStringView(code).sliced(start, end - start);
    const qsizetype dot = body.indexOf(QLatin1Char('.'));
    const QStringView intCode = dot < 0 ? body : body.first(dot);
    const QStringView fracCode = dot < 0 ? QStringView() : body.sliced(dot + 1);
    const bool thousands = intCode.contains(QLatin1Char(','));
    const int fixed = int(fracCode.count(QLatin1Char('0')));
    const int optional = int(fracCode.count(QLatin1Char('#')));
    QString text = number(value, fixed + optional, thousands);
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
    if (!intCode.contains(QLatin1Char('0'))) {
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
