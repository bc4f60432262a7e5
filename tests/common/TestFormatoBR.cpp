/*
 * Checks the Brazilian-style formatting and parsing in FormatoBR with Qt's data-driven tests: each
 * _data slot adds named rows of columns, and QtTest runs the matching slot once per row, reading
 * the columns with QFETCH. The numeric tests compare the QString from formatNumber with the
 * Windows-1252 bytes that a compiled NumberCode writes into a caller buffer, and expect the two to
 * agree whenever NumberCode takes the value at all. Date tests do the same for writeDate and
 * writeDateTime against date and dateTime. The general form is checked against QString::number
 * with 15 significant digits, dates against QDate::toString, and text parsing against expected
 * values or refusals.
 */
#include "FormatoBR.h"

#include "Windows1252.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <random>

// Each private slot is run by QtTest in declaration order, and each *_data slot is called before
// the slot it feeds.
class TestFormatoBR : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void number_data();
    void number();
    void fromNumberText_data();
    void fromNumberText();
    void formatNumber_data();
    void formatNumber();
    void numberCodeBytes_data();
    void numberCodeBytes();
    void numberCodeSweep_data();
    void numberCodeSweep();
    void formatDateTime_data();
    void formatDateTime();
    void dateBytes_data();
    void dateBytes();
    void dates();
    void generalKeepsFifteenDigits();
    void datesOfEveryYear();
    void fromDateTimeText_data();
    void fromDateTimeText();
};

void TestFormatoBR::number_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("thousands");
    QTest::addColumn<QString>("expected");
    QTest::newRow("thousands") << 1234567.891 << 2 << true << "1.234.567,89";
    QTest::newRow("no thousands") << 1234567.891 << 2 << false << "1234567,89";
    QTest::newRow("negative") << -1234.5 << 1 << true << "-1.234,5";
    QTest::newRow("no decimals") << 999.6 << 0 << true << "1.000";
    QTest::newRow("small") << 0.05 << 2 << true << "0,05";
    // A value that rounds to zero at two places must lose its minus sign.
    QTest::newRow("negative zero") << -0.001 << 2 << true << "0,00";
    QTest::newRow("three digits") << 100.0 << 2 << true << "100,00";
}

void TestFormatoBR::number() {
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(bool, thousands);
    QFETCH(QString, expected);
    QCOMPARE(FormatoBR::number(value, decimals, thousands), expected);
}

void TestFormatoBR::fromNumberText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("thousands and decimals") << "1.234,56" << true << 1234.56;
    QTest::newRow("millions") << "-1.234.567,5" << true << -1234567.5;
    QTest::newRow("plain") << "12,5" << true << 12.5;
    QTest::newRow("integer") << " 42 " << true << 42.0;
    QTest::newRow("plus sign") << "+0,5" << true << 0.5;
    QTest::newRow("decimal comma only") << ",5" << true << 0.5;
    QTest::newRow("dot is not a decimal point") << "12.5" << false << 0.0;
    QTest::newRow("group of two") << "1.23,4" << false << 0.0;
    QTest::newRow("two commas") << "1,2,3" << false << 0.0;
    QTest::newRow("word") << "doze" << false << 0.0;
    QTest::newRow("inner blank") << "1 234" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("sign only") << "-" << false << 0.0;
}

void TestFormatoBR::fromNumberText() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    // The flag starts as the opposite of the expected result, so the check fails if fromNumberText
    // never writes it.
    bool converted = !ok;
    const double got = FormatoBR::fromNumberText(text, &converted);
    QCOMPARE(converted, ok);
    QCOMPARE(got, value);
}

void TestFormatoBR::formatNumber_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");
    QTest::newRow("money") << 1234567.891 << "#,###,##0.00"
                           << "1.234.567,89";
    QTest::newRow("money zero") << 0.0 << "#,###,##0.00"
                                << "0,00";
    QTest::newRow("whole") << 1234.5 << "#,##0"
                           << "1.235";
    QTest::newRow("one optional decimal") << 1234.56 << "#,##0.#"
                                          << "1.234,6";
    QTest::newRow("optional decimal dropped") << 1234.0 << "#,##0.#"
                                              << "1.234";
    QTest::newRow("no thousands") << 1234.5 << "0.000"
                                  << "1234,500";
    QTest::newRow("text around") << 5.0 << "R$ #,##0.00"
                                 << "R$ 5,00";
    QTest::newRow("negative") << -1234.56 << "#,##0.0"
                              << "-1.234,6";
    // As with number, a negative that rounds to zero keeps no minus sign.
    QTest::newRow("negative rounding to zero") << -0.04 << "#,##0.0"
                                               << "0,0";
}

void TestFormatoBR::formatNumber() {
    QFETCH(double, value);
    QFETCH(QString, code);
    QFETCH(QString, expected);
    QCOMPARE(FormatoBR::formatNumber(value, code), expected);
}

namespace {

// The bytes NumberCode writes for a value; a null array when it leaves the value to formatNumber.
QByteArray codeBytes(const FormatoBR::NumberCode& code, double value) {
    // The buffer is sized to maxBytes, the most the code may write, and the fill byte is dropped
    // by the truncation below.
    QByteArray room(code.maxBytes(), '\xAA');
    const char* end = code.write(value, room.data());
    // A null end means NumberCode declines the value, and the null array returned here carries
    // that to the caller.
    if (!end)
        return QByteArray();
    room.truncate(end - room.constData());
    // An empty result is turned into a non-null empty array, so that null keeps meaning only that
    // the value was declined.
    return room.isNull() ? QByteArray("") : room;
}

} // namespace

void TestFormatoBR::numberCodeBytes_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("byteForm"); // false: the value is left to formatNumber
    QTest::addColumn<QString>("expected");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("money") << 1234567.891 << "#,###,##0.00" << true << "1.234.567,89";
    QTest::newRow("half rounds away from zero") << 0.125 << "#,###,##0.00" << true << "0,13";
    QTest::newRow("negative half") << -2.5 << "#,##0" << true << "-3";
    // The expected text comes from formatNumber because the double nearest 999.995 may sit on
    // either side of the half, and the test only asks that both paths agree.
    QTest::newRow("half carries through nines")
        << 999.995 + 0.0 << "#,##0.00" << true << FormatoBR::formatNumber(999.995, "#,##0.00");
    QTest::newRow("exact half carrying") << 9.875 << "0.00" << true << "9,88";
    QTest::newRow("half of 99") << 99.5 << "#,##0" << true << "100";
    // The double nearest 1.005 is slightly below it, so it rounds down to 1,00.
    QTest::newRow("just below a half") << 1.005 << "#,##0.00" << true << "1,00";
    QTest::newRow("negative zero") << -0.0 << "#,##0.00" << true << "0,00";
    QTest::newRow("negative rounding to zero") << -0.004 << "#,###,##0.00" << true << "0,00";
    QTest::newRow("optional decimals") << 1234.5 << "#,###,##0.00#####" << true << "1.234,50";
    QTest::newRow("optional decimals used") << 0.1234567 << "#,###,##0.00#####" << true << "0,1234567";
    QTest::newRow("all optional") << 3.0 << "#,##0.##" << true << "3";
    // With no 0 before the point, a zero integer part writes no digit, leaving only the comma and
    // decimals.
    QTest::newRow("no zero integer") << 0.5 << "#,###.00" << true << ",50";
    QTest::newRow("no zero integer, negative") << -0.5 << "#,###.00" << true << "-,50";
    // With no 0 placeholder and no decimals, zero produces an empty string, which codeBytes
    // returns non-null.
    QTest::newRow("nothing for zero") << 0.0 << "#,###" << true << "";
    // Although the code asks for 20 places, only the first 15 significant digits are written,
    // giving fifteen threes.
    QTest::newRow("more than 15 places") << 1.0 / 3.0 << "0.00000000000000000000" << true << "0,333333333333333";
    QTest::newRow("huge") << 1e300 << "#,##0.00" << true << FormatoBR::formatNumber(1e300, "#,##0.00");
    QTest::newRow("largest") << std::numeric_limits<double>::max() << "#,##0.00###" << true
                             << FormatoBR::formatNumber(std::numeric_limits<double>::max(), "#,##0.00###");
    QTest::newRow("smallest") << std::numeric_limits<double>::denorm_min() << "0.00" << true << "0,00";
    QTest::newRow("text around, beyond Latin-1") << -1234.5 << "€ #,##0.00 ☃" << true << "€ -1.234,50 ☃";
    // A code without digit placeholders is declined by NumberCode, while formatNumber falls back
    // to the general form.
    QTest::newRow("no digits in the code") << 12.5 << "abc" << false << "12,5";
    QTest::newRow("not a number") << nan << "#,##0.00" << false << FormatoBR::formatNumber(nan, "#,##0.00");
    QTest::newRow("infinite") << -inf << "#,##0.00" << false << FormatoBR::formatNumber(-inf, "#,##0.00");
}

void TestFormatoBR::numberCodeBytes() {
    QFETCH(double, value);
    QFETCH(QString, code);
    QFETCH(bool, byteForm);
    QFETCH(QString, expected);
    QCOMPARE(FormatoBR::formatNumber(value, code), expected);
    // The NumberCode is built from the same code string that formatNumber is given, so both paths
    // see one format.
    const QByteArray bytes = codeBytes(FormatoBR::NumberCode(code), value);
    // A non-null array means NumberCode wrote the value itself; this must match the row's
    // byteForm.
    QCOMPARE(!bytes.isNull(), byteForm);
    if (byteForm)
        QCOMPARE(bytes, toWindows1252(expected));
}

void TestFormatoBR::numberCodeSweep_data() {
    QTest::addColumn<QString>("code");
    QTest::newRow("money") << "#,###,##0.00";
    QTest::newRow("whole") << "#,###,##0";
    QTest::newRow("optional") << "#,###,##0.00#####";
    QTest::newRow("one place, no zero integer") << "#,###.0";
    QTest::newRow("no thousands") << "0.000";
}

// Every kind of value a table holds, against the text formatNumber gives: halves of every size of place, whole
// numbers up to the exact limit of a double and beyond, and values drawn over many magnitudes, each also negative.
void TestFormatoBR::numberCodeSweep() {
    QFETCH(QString, code);
    const FormatoBR::NumberCode compiled(code);
    // A fixed seed makes the drawn values the same on every run, so a failure can be reproduced.
    std::mt19937_64 random(20261214);
    std::uniform_real_distribution<double> mantissa(0.0, 10.0);
    std::uniform_int_distribution<int> exponent(-9, 18);
    QList<double> values;
    for (int k = 0; k < 4000; ++k) {
        // Per step: eighths give exact halves at several places, thousandths, 128ths above a
        // million, and large whole numbers from multiples of 1000003.
        values << k / 8.0 << k / 1000.0 << k / 128.0 + 1e6 << double(k) * 1000003.0;
        // A mantissa in [0, 10) times a power of ten from 1e-9 to 1e18 spreads values over many
        // magnitudes.
        values << mantissa(random) * std::pow(10.0, exponent(random));
    }
    // 9007199254740993 is one past 2^53 and cannot be held exactly; 1e15 + 0.5 and an 18-digit
    // integer test rounding at and beyond that limit.
    values << 9007199254740993.0 << 1e15 + 0.5 << 123456789012345678.0;
    int compared = 0;
    for (double v : std::as_const(values))
        for (double value : {v, -v}) {
            const QByteArray expected = toWindows1252(FormatoBR::formatNumber(value, code));
            const QByteArray got = codeBytes(compiled, value);
            // The value is printed with 17 significant digits so the failing double can be rebuilt
            // exactly from the message.
            if (got != expected)
                QFAIL(qPrintable(QStringLiteral("%1: %2 instead of %3")
                                     .arg(value, 0, 'g', 17)
                                     .arg(QString::fromLatin1(got), QString::fromLatin1(expected))));
            ++compared;
        }
    // Each value is checked as itself and negated: 4000 × 5 + 3 = 20003 values give 40006
    // comparisons.
    QCOMPARE(compared, 2 * values.size());
}

void TestFormatoBR::formatDateTime_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");
    QTest::newRow("date") << "dd/mm/yyyy"
                          << "05/03/2024";
    // After an hour field, "mm" is read as minutes; in the date part it is the month.
    QTest::newRow("date and minutes after hours") << "dd/mm/yyyy hh:mm"
                                                  << "05/03/2024 07:08";
    QTest::newRow("minutes with n") << "hh:nn:ss"
                                    << "07:08:09";
    QTest::newRow("upper case month") << "DD/MM/YYYY"
                                      << "05/03/2024";
    // Quoted text is not treated as a literal block: the quotes and their contents come out
    // unchanged.
    QTest::newRow("literal text") << "yyyy 'x'"
                                  << "2024 'x'";
}

void TestFormatoBR::formatDateTime() {
    QFETCH(QString, code);
    QFETCH(QString, expected);
    const QDateTime value(QDate(2024, 3, 5), QTime(7, 8, 9));
    QCOMPARE(FormatoBR::formatDateTime(value, code), expected);
}

void TestFormatoBR::dateBytes_data() {
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<bool>("byteForm");
    QTest::newRow("afternoon") << QDateTime(QDate(2024, 3, 5), QTime(17, 8, 9, 999)) << true;
    QTest::newRow("midnight") << QDateTime(QDate(2026, 12, 31), QTime(0, 0)) << true;
    QTest::newRow("first year") << QDateTime(QDate(1, 1, 1), QTime(23, 59, 59)) << true;
    QTest::newRow("last year of four digits") << QDateTime(QDate(9999, 12, 31), QTime(12, 0)) << true;
    // Years outside one to four digits are declined by the byte writers, so both calls must return
    // null.
    QTest::newRow("five-digit year") << QDateTime(QDate(10000, 1, 1), QTime(12, 0)) << false;
    QTest::newRow("before the era") << QDateTime(QDate(-44, 3, 15), QTime(12, 0)) << false;
    // An invalid value still gets a non-null end; its bytes must equal date(QDate()), which is
    // empty.
    QTest::newRow("invalid") << QDateTime() << true;
}

void TestFormatoBR::dateBytes() {
    QFETCH(QDateTime, value);
    QFETCH(bool, byteForm);
    // 32 bytes is the room given to both writers for a full day, month, year and time.
    char room[32];
    const char* end = FormatoBR::writeDate(value.date(), room);
    QCOMPARE(end != nullptr, byteForm);
    // The bytes are compared with the QString form converted by toLatin1, since dates use only
    // ASCII digits and separators.
    if (end)
        QCOMPARE(QByteArray(room, end - room), FormatoBR::date(value.date()).toLatin1());
    end = FormatoBR::writeDateTime(value, room);
    QCOMPARE(end != nullptr, byteForm);
    if (end)
        QCOMPARE(QByteArray(room, end - room), FormatoBR::dateTime(value).toLatin1());
}

void TestFormatoBR::dates() {
    QCOMPARE(FormatoBR::date(QDate(2024, 3, 5)), QString("05/03/2024"));
    // An invalid date formats as a null QString rather than as placeholder digits.
    QCOMPARE(FormatoBR::date(QDate()), QString());
    QCOMPARE(FormatoBR::dateTime(QDateTime(QDate(2024, 3, 5), QTime(17, 8, 9))), QString("05/03/2024 17:08:09"));
    QCOMPARE(FormatoBR::time(QTime(0, 0, 1)), QString("00:00:01"));
    QCOMPARE(FormatoBR::general(12.5), QString("12,5"));
    // 0.1 + 0.2 is slightly above 0.3 in binary, but 15 significant digits drop the difference.
    QCOMPARE(FormatoBR::general(0.1 + 0.2), QString("0,3"));
    QCOMPARE(FormatoBR::general(-3), QString("-3"));
}

void TestFormatoBR::generalKeepsFifteenDigits() {
    // The general form is 15 significant digits with a decimal comma, the exponent form outside 1E-5 .. 1E+15.
    const auto reference = [](double v) {
        // Qt's 'g' form with 15 digits is the reference; only the decimal point is swapped for a
        // comma.
        QString text = QString::number(v, 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
        // Exponent forms are upper-cased, so "1e+15" becomes "1E+15", as checked below.
        return text.contains(QLatin1Char('e')) ? text.toUpper() : text;
    };
    QList<double> values{0.1 + 0.2, 1e15,           999999999999999.0, 123456789012345.5, 0.0001,
                         0.00001,   -0.00012345678, 1.0 / 3.0,         2.0 / 3.0 * 1e14,  5e-324,
                         1e300,     -46082.0,       50001.5,           1234.56,           0.001,
                         100.0,     9.995,          1e14 + 0.5};
    QRandomGenerator random(20240229);
    for (int i = 0; i < 20000; ++i) {
        // Whole cents up to 9,999,999.99, the kind of money value a table holds.
        const double cents = double(random.bounded(1000000000)) / 100.0;
        const double any = random.generateDouble() * std::pow(10.0, random.bounded(-8, 18));
        // nextafter adds the value one step above each cents value, where a 15-digit rounding must
        // still hide the difference.
        values << cents << -cents << any << double(random.bounded(100000)) << std::nextafter(cents, 1e300);
    }
    // 18 fixed values plus 20000 × 5 drawn ones are each compared with the reference.
    for (const double v : std::as_const(values))
        QCOMPARE(FormatoBR::general(v), reference(v));
    QCOMPARE(FormatoBR::general(1e15), QString("1E+15"));
    QCOMPARE(FormatoBR::general(0.00001), QString("1E-05"));
    QCOMPARE(FormatoBR::general(0.0001), QString("0,0001"));
}

void TestFormatoBR::datesOfEveryYear() {
    // Day, month and four-digit year, as the pattern "dd/MM/yyyy" gives them, also for years of other lengths.
    for (QDate d(998, 12, 20); d <= QDate(1001, 1, 10); d = d.addDays(1))
        QCOMPARE(FormatoBR::date(d), d.toString(QStringLiteral("dd/MM/yyyy")));
    // The range covers 1900 and 2100, century years that are not leap years, and leap days in
    // between.
    for (QDate d(1899, 12, 25); d <= QDate(2101, 1, 5); d = d.addDays(1))
        QCOMPARE(FormatoBR::date(d), d.toString(QStringLiteral("dd/MM/yyyy")));
    // Five-digit and negative years are compared with whatever toString gives for them, not with a
    // fixed pattern.
    for (const QDate d : {QDate(9999, 12, 31), QDate(10000, 1, 1), QDate(-5, 3, 4), QDate(1, 1, 1)})
        QCOMPARE(FormatoBR::date(d), d.toString(QStringLiteral("dd/MM/yyyy")));
    QCOMPARE(FormatoBR::date(QDate(2026, 3, 1)), QString("01/03/2026"));
}

void TestFormatoBR::fromDateTimeText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected"); // invalid when refused
    // The current year makes the two-digit-year rows hold whenever the test is run.
    const int ano = QDate::currentDate().year();
    QTest::newRow("full") << "05/03/2024 17:08:09" << QDateTime(QDate(2024, 3, 5), QTime(17, 8, 9));
    QTest::newRow("date only") << "05/03/2024" << QDateTime(QDate(2024, 3, 5), QTime(0, 0));
    QTest::newRow("single digits") << "5/3/2024 7:8:9" << QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9));
    QTest::newRow("no seconds") << "05/03/2024 17:08" << QDateTime(QDate(2024, 3, 5), QTime(17, 8));
    QTest::newRow("two-digit year") << "05/03/24" << QDateTime(QDate(2024, 3, 5), QTime(0, 0));
    QTest::newRow("two-digit year, last century")
        << QStringLiteral("05/03/%1").arg((ano + 51) % 100, 2, 10, QLatin1Char('0'))
        << QDateTime(QDate(ano + 51 - 100, 3, 5), QTime(0, 0));
    QTest::newRow("blanks around") << "  05/03/2024 17:08:09 " << QDateTime(QDate(2024, 3, 5), QTime(17, 8, 9));
    // Parts that form no real date or time, such as 31 February or hour 25, are refused with an
    // invalid QDateTime.
    QTest::newRow("day 31 of February") << "31/02/2024" << QDateTime();
    QTest::newRow("hour 25") << "05/03/2024 25:00" << QDateTime();
    QTest::newRow("year first") << "2024-03-05 17:08:09" << QDateTime();
    QTest::newRow("three-digit year") << "05/03/202" << QDateTime();
    QTest::newRow("empty") << "" << QDateTime();
    QTest::newRow("words") << "amanhã" << QDateTime();
}

void TestFormatoBR::fromDateTimeText() {
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const QDateTime lido = FormatoBR::fromDateTimeText(text);
    // Validity is compared first, so a refused text never reaches the value comparison.
    QCOMPARE(lido.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(lido, expected);
}

// Runs the test without a GUI application object; the moc include supplies the meta-object for the
// Q_OBJECT class in this source file.
QTEST_GUILESS_MAIN(TestFormatoBR)
#include "TestFormatoBR.moc"
