/*
 * Checks that the XLSX writer produces a package a reader can load back, and that a write failing
 * part way reports the device's error. When the save goes to a path, a failure must leave the file
 * already there byte for byte, with no other file beside it. Each test gets its own temporary
 * folder from init, and sample builds the fifty-row workbook that every write uses. Failures come
 * from a FailDevice given a byte count, or from a FileSizeLimit held around the save.
 */
#include "SaveFile.h"
#include "Workbook.h"
#include "XlsxReader.h"
#include "XlsxWriter.h"

#include "ArquivosDeTeste.h"
#include "FailDevice.h"
#include "FileSizeLimit.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class TestXlsxWriter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void writesToADevice();
    void deviceFailingMidwaySaysSo_data();
    void deviceFailingMidwaySaysSo();
    void writeFailureMidwayLeavesTheEarlierFile_data();
    void writeFailureMidwayLeavesTheEarlierFile();
    void fullDiskLeavesTheEarlierFile();

private:
    // Fifty rows on sheet 1: a text with non-ASCII characters in column 1, and r × 1.5 with a
    // two-decimal format in column 2, so row 50 holds 75.
    static Workbook sample();
    // Hidden files are listed too, so a temporary file left behind by a failed save would show up
    // in the comparisons.
    QStringList files() const { return QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

// QTest runs this before each test, so every test starts in a new, empty folder.
void TestXlsxWriter::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

Workbook TestXlsxWriter::sample() {
    Workbook wb;
    for (int r = 1; r <= 50; ++r) {
        wb.setValue(1, r, 1, QStringLiteral("Produto %1 — ação").arg(r));
        wb.setValue(1, r, 2, r * 1.5);
        wb.setNumberFormat(1, r, 2, QStringLiteral("#,##0.00"));
    }
    return wb;
}

void TestXlsxWriter::writesToADevice() {
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::ReadWrite));
    QString error;
    QVERIFY2(XlsxWriter::write(sample(), buffer, &error), qPrintable(error));
    // An XLSX package is a ZIP archive, whose data starts with the bytes PK.
    QVERIFY(buffer.data().startsWith("PK"));
    // Writing left the position at the end; the reader must start from the first byte.
    buffer.seek(0);
    Workbook back;
    QVERIFY2(XlsxReader::read(buffer, back, &error), qPrintable(error));
    QCOMPARE(back.value(1, 50, 1).toString(), QStringLiteral("Produto 50 — ação"));
    QCOMPARE(back.value(1, 50, 2).toDouble(), 75.0);
    QCOMPARE(back.numberFormat(1, 50, 2), QStringLiteral("#,##0.00"));
}

void TestXlsxWriter::deviceFailingMidwaySaysSo_data() {
    QTest::addColumn<qint64>("failAfter");
    // A count of 0 makes the very first write fail; 3000 falls inside the package, after part of
    // it has gone out.
    QTest::newRow("nothing taken") << qint64(0);
    QTest::newRow("inside the package") << qint64(3000);
}

void TestXlsxWriter::deviceFailingMidwaySaysSo() {
    QFETCH(qint64, failAfter);
    FailDevice device(failAfter);
    QVERIFY(device.open(QIODevice::WriteOnly));
    QString error;
    // The writer must report the failure rather than succeed, and the message must carry the
    // device's own error text.
    QVERIFY(!XlsxWriter::write(sample(), device, &error));
    QVERIFY(device.failed());
    QVERIFY2(error.contains(QStringLiteral("No space left on device")), qPrintable(error));
}

void TestXlsxWriter::writeFailureMidwayLeavesTheEarlierFile_data() {
    deviceFailingMidwaySaysSo_data();
}

void TestXlsxWriter::writeFailureMidwayLeavesTheEarlierFile() {
    QFETCH(qint64, failAfter);
    const QString path = m_dir->filePath(QStringLiteral("Produtos.xlsx"));
    Workbook earlier;
    earlier.setValue(1, 1, 1, QStringLiteral("antes"));
    QString error;
    QVERIFY2(earlier.saveAs(path, &error), qPrintable(error));
    // Bytes of the earlier save, compared with the file after the failed one.
    const QByteArray before = leArquivo(path);

    // The path form's own steps, with the file's device failing part way through the write.
    const Workbook later = sample();
    QVERIFY(!SaveFile::write(
        path,
        [&](QIODevice& file, QString& why) {
            // The save's own device is wrapped in a FailDevice with the row's byte count, while
            // SaveFile still does its usual steps around it.
            FailDevice failing(failAfter, &file);
            failing.open(QIODevice::WriteOnly);
            return XlsxWriter::write(later, failing, &why);
        },
        error));
    QVERIFY2(error.contains(QStringLiteral("No space left on device")), qPrintable(error));
    QCOMPARE(leArquivo(path), before);
    // Only the target remains: whatever the failed save wrote on the side is gone.
    QCOMPARE(files(), QStringList{QStringLiteral("Produtos.xlsx")});
}

void TestXlsxWriter::fullDiskLeavesTheEarlierFile() {
    const QString path = m_dir->filePath(QStringLiteral("Produtos.xlsx"));
    QVERIFY(gravaArquivo(path, "planilha anterior"));
    QString error;
    bool saved = true;
    {
        // The braces confine the limit to the save, so the checks below read the file without it.
        FileSizeLimit limit(4000);
        QVERIFY(limit.active());
        saved = sample().saveAs(path, &error);
    }
    QVERIFY(!saved);
    // On a full disk the message names the file being saved.
    QVERIFY2(error.contains(QStringLiteral("Produtos.xlsx")), qPrintable(error));
    QCOMPARE(leArquivo(path), QByteArray("planilha anterior"));
    QCOMPARE(files(), QStringList{QStringLiteral("Produtos.xlsx")});
}

QTEST_GUILESS_MAIN(TestXlsxWriter)
#include "TestXlsxWriter.moc"
