#include "Workbook.h"
#include "XlsxReader.h"

#include "ArquivosDeTeste.h"

#include <QBuffer>
#include <QFile>
#include <QTest>

namespace {

QString fixture(const QString& name) {
    return QStringLiteral(KVT_TEST_DATA "/xlsx/") + name;
}

} // namespace

class TestXlsxReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsFromADevice();
    void damagedPartIsRefused_data();
    void damagedPartIsRefused();
    void limitsAreKept_data();
    void limitsAreKept();
    void sparseAreaIsNotHandedOut();
};

void TestXlsxReader::readsFromADevice() {
    QBuffer buffer;
    buffer.setData(leArquivo(fixture(QStringLiteral("intacta.xlsx"))));
    Workbook wb;
    QString error;
    QVERIFY2(XlsxReader::read(buffer, wb, &error), qPrintable(error));
    QCOMPARE(wb.sheetNames(), QStringList{QStringLiteral("Dados")});
    QCOMPARE(wb.usedExtent(1).lastRow, 40);
    QCOMPARE(wb.value(1, 40, 1).toString(), QStringLiteral("Produto 40"));
    QCOMPARE(wb.value(1, 40, 2).toDouble(), 40.5);

    QBuffer text;
    text.setData("CNPJ;XNOME\r\n");
    QVERIFY(!XlsxReader::read(text, wb, &error));
    QCOMPARE(error, QStringLiteral("O arquivo não é uma pasta de trabalho XLSX."));
}

void TestXlsxReader::damagedPartIsRefused_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("bad deflate data") << QStringLiteral("deflate_ruim.xlsx");
    QTest::newRow("size declared larger") << QStringLiteral("tamanho_maior.xlsx");
    QTest::newRow("size declared smaller") << QStringLiteral("tamanho_menor.xlsx");
    QTest::newRow("wrong CRC") << QStringLiteral("crc_errado.xlsx");
}

void TestXlsxReader::damagedPartIsRefused() {
    QFETCH(QString, file);
    Workbook wb;
    QVERIFY(wb.setValue(1, 1, 1, QStringLiteral("anterior")));
    QString error;
    QVERIFY(!XlsxReader::read(fixture(file), wb, &error));
    QVERIFY2(
        error.startsWith(QStringLiteral("A parte \"xl/worksheets/sheet1.xml\" da pasta de trabalho está danificada")),
        qPrintable(error));
    QCOMPARE(wb.sheetCount(), 1);
    QCOMPARE(wb.usedExtent(1).lastRow, 0);
}

void TestXlsxReader::limitsAreKept_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("partBytes");
    QTest::addColumn<qint64>("cells");
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<QString>("message");
    const XlsxReader::Limits usual;
    QTest::newRow("within every limit") << QStringLiteral("bomba.xlsx") << usual.partBytes << usual.cells
                                        << usual.milliseconds << QString();
    QTest::newRow("part inflating past its limit")
        << QStringLiteral("bomba.xlsx") << qint64(1024 * 1024) << usual.cells << usual.milliseconds
        << QStringLiteral("A parte \"xl/worksheets/sheet1.xml\" da pasta de trabalho excede o tamanho aceito.");
    QTest::newRow("more cells than allowed") << QStringLiteral("intacta.xlsx") << usual.partBytes << qint64(79)
                                             << usual.milliseconds << QStringLiteral("células demais");
    QTest::newRow("exactly the cells allowed")
        << QStringLiteral("intacta.xlsx") << usual.partBytes << qint64(80) << usual.milliseconds << QString();
    QTest::newRow("out of time") << QStringLiteral("intacta.xlsx") << usual.partBytes << usual.cells << qint64(0)
                                 << QStringLiteral("A leitura da pasta de trabalho excedeu o tempo aceito.");
}

void TestXlsxReader::limitsAreKept() {
    QFETCH(QString, file);
    QFETCH(qint64, partBytes);
    QFETCH(qint64, cells);
    QFETCH(qint64, milliseconds);
    QFETCH(QString, message);
    XlsxReader::Limits limits;
    limits.partBytes = partBytes;
    limits.cells = cells;
    limits.milliseconds = milliseconds;
    Workbook wb;
    QString error;
    const bool read = XlsxReader::read(fixture(file), wb, limits, &error);
    if (message.isEmpty()) {
        QVERIFY2(read, qPrintable(error));
        QVERIFY(wb.usedExtent(1).lastRow > 0);
    } else {
        QVERIFY(!read);
        QVERIFY2(error.contains(message), qPrintable(error));
    }
}

void TestXlsxReader::sparseAreaIsNotHandedOut() {
    // Two values, at A1 and AX1000000, in a file of 1.5 KB: the rectangle from A1 would be 50 million values.
    Workbook wb;
    QString error;
    QVERIFY2(XlsxReader::read(fixture(QStringLiteral("area_esparsa.xlsx")), wb, &error), qPrintable(error));
    QCOMPARE(wb.usedExtent(1).lastRow, 1000000);
    QCOMPARE(wb.usedExtent(1).lastColumn, 50);
    QList<QList<QVariant>> values;
    QVERIFY(!wb.usedValues(1, values, &error));
    QVERIFY2(error.contains(QStringLiteral("grande demais")), qPrintable(error));
    QVERIFY(values.isEmpty());
    // A dense rectangle of the same kind is handed out.
    Workbook dense;
    for (int r = 1; r <= 300; ++r)
        for (int c = 1; c <= 50; ++c)
            QVERIFY(dense.setValue(1, r, c, r * c));
    QVERIFY2(dense.usedValues(1, values, &error), qPrintable(error));
    QCOMPARE(values.size(), 300);
    QCOMPARE(values.last().last().toInt(), 15000);
}

QTEST_GUILESS_MAIN(TestXlsxReader)
#include "TestXlsxReader.moc"
