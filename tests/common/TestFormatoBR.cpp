#include "FormatoBR.h"

#include <QtTest>

class TestFormatoBR : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void number_data();
    void number();
    void fromNumberText_data();
    void fromNumberText();
    void formatNumber_data();
    void formatNumber();
    void formatDateTime_data();
    void formatDateTime();
    void dates();
    void generalKeepsFifteenDigits();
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
    QTest::newRow("negative rounding to zero") << -0.04 << "#,##0.0"
                                               << "0,0";
}

void TestFormatoBR::formatNumber() {
    QFETCH(double, value);
    QFETCH(QString, code);
    QFETCH(QString, expected);
    QCOMPARE(FormatoBR::formatNumber(value, code), expected);
}

void TestFormatoBR::formatDateTime_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");
    QTest::newRow("date") << "dd/mm/yyyy"
                          << "05/03/2024";
    QTest::newRow("date and minutes after hours") << "dd/mm/yyyy hh:mm"
                                                  << "05/03/2024 07:08";
    QTest::newRow("minutes with n") << "hh:nn:ss"
                                    << "07:08:09";
    QTest::newRow("upper case month") << "DD/MM/YYYY"
                                      << "05/03/2024";
    QTest::newRow("literal text") << "yyyy 'x'"
                                  << "2024 'x'";
}

void TestFormatoBR::formatDateTime() {
    QFETCH(QString, code);
    QFETCH(QString, expected);
    const QDateTime value(QDate(2024, 3, 5), QTime(7, 8, 9));
    QCOMPARE(FormatoBR::formatDateTime(value, code), expected);
}

void TestFormatoBR::dates() {
    QCOMPARE(FormatoBR::date(QDate(2024, 3, 5)), QString("05/03/2024"));
    QCOMPARE(FormatoBR::date(QDate()), QString());
    QCOMPARE(FormatoBR::dateTime(QDateTime(QDate(2024, 3, 5), QTime(17, 8, 9))), QString("05/03/2024 17:08:09"));
    QCOMPARE(FormatoBR::time(QTime(0, 0, 1)), QString("00:00:01"));
    QCOMPARE(FormatoBR::general(12.5), QString("12,5"));
    QCOMPARE(FormatoBR::general(0.1 + 0.2), QString("0,3"));
    QCOMPARE(FormatoBR::general(-3), QString("-3"));
}

void TestFormatoBR::generalKeepsFifteenDigits() {
    // The general form is 15 significant digits with a decimal comma, the exponent form outside 1E-5 .. 1E+15.
    const auto reference = [](double v) {
        QString text = QString::number(v, 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
        return text.contains(QLatin1Char('e')) ? text.toUpper() : text;
    };
    QList<double> values{0.1 + 0.2, 1e15,           999999999999999.0, 123456789012345.5, 0.0001,
                         0.00001,   -0.00012345678, 1.0 / 3.0,         2.0 / 3.0 * 1e14,  5e-324,
                         1e300,     -46082.0,       50001.5,           1234.56,           0.001,
                         100.0,     9.995,          1e14 + 0.5};
    QRandomGenerator random(20240229);
    for (int i = 0; i < 20000; ++i) {
        const double cents = double(random.bounded(1000000000)) / 100.0;
        const double any = random.generateDouble() * std::pow(10.0, random.bounded(-8, 18));
        values << cents << -cents << any << double(random.bounded(100000)) << std::nextafter(cents, 1e300);
    }
    for (const double v : std::as_const(values))
        QCOMPARE(FormatoBR::general(v), reference(v));
    QCOMPARE(FormatoBR::general(1e15), QString("1E+15"));
    QCOMPARE(FormatoBR::general(0.00001), QString("1E-05"));
    QCOMPARE(FormatoBR::general(0.0001), QString("0,0001"));
}

void TestFormatoBR::fromDateTimeText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected"); // invalid when refused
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
    QCOMPARE(lido.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(lido, expected);
}

QTEST_GUILESS_MAIN(TestFormatoBR)
#include "TestFormatoBR.moc"
