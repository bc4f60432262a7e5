/*
 * Tests the binary save and load of a DataSet table through DataSetFile, both on any QIODevice and
 * on a file path. Each test gets a fresh temporary folder from init. fill builds tables with the
 * same two fields, and bytesOf gives their reference bytes as written to memory. FailDevice stops
 * a device after a set number of bytes, and FileSizeLimit caps how large a file may grow, so
 * failures land inside the header, the rows or the final flush. Each failing case checks the
 * reported error text, that an earlier file keeps its bytes, and that no extra file is left in the
 * folder.
 */
#include "DataSet.h"
#include "DataSetFile.h"
#include "SaveFile.h"

#include "ArquivosDeTeste.h"
#include "FailDevice.h"
#include "FilePermissionsBind.h"
#include "FileSizeLimit.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestDataSetFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void roundTripThroughADevice();
    void deviceFailingMidwaySaysSo_data();
    void deviceFailingMidwaySaysSo();
    void writeFailureMidwayLeavesTheEarlierFile_data();
    void writeFailureMidwayLeavesTheEarlierFile();
    void fullDiskLeavesTheEarlierFile_data();
    void fullDiskLeavesTheEarlierFile();
    void outcomes_data();
    void outcomes();
    void unreadableFileIsToldApartFromDamagedOne();

private:
    // A table of `rows` rows, each with a code and a text of about 40 characters.
    static void fill(DataSet& t, int rows, const QString& text);
    static QByteArray bytesOf(const DataSet& t);
    // The files of the test folder: a failed write leaves no temporary file behind.
    QStringList files() const { return QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden); }

    // Replaced in init before each test, so the previous folder and its files are deleted and
    // every test starts in an empty folder.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDataSetFile::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestDataSetFile::fill(DataSet& t, int rows, const QString& text) {
    // Closing and clearing the fields first lets one DataSet be refilled with a new row count, as
    // fullDiskLeavesTheEarlierFile does. Row i holds the code "<text> <i>" and the count i, so row
    // 2 of "Ação" is "Ação 2" with QT 2.
    t.close();
    t.clearFields();
    FieldDef code;
    code.name = QStringLiteral("CD_SHA1");
    code.size = 40;
    FieldDef count;
    count.name = QStringLiteral("QT");
    count.type = FieldType::Integer;
    t.addField(code);
    t.addField(count);
    t.createDataSet();
    for (int i = 0; i < rows; ++i) {
        QVERIFY(t.append());
        QVERIFY(t.setValue("CD_SHA1", QStringLiteral("%1 %2").arg(text).arg(i)));
        QVERIFY(t.setValue("QT", i));
        QVERIFY(t.post());
    }
}

QByteArray TestDataSetFile::bytesOf(const DataSet& t) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    // Returns an empty array when the write fails; the error text is dropped.
    return DataSetFile::write(t, buffer, error) ? buffer.data() : QByteArray();
}

void TestDataSetFile::roundTripThroughADevice() {
    DataSet t;
    fill(t, 3, QStringLiteral("Ação"));
    QBuffer buffer;
    // ReadWrite so the same buffer can be rewound and read back after writing.
    QVERIFY(buffer.open(QIODevice::ReadWrite));
    QString error;
    QVERIFY2(DataSetFile::write(t, buffer, error), qPrintable(error));
    // The path form writes the same bytes.
    const QString path = m_dir->filePath("t.bin");
    QVERIFY2(DataSetFile::save(t, path, error), qPrintable(error));
    QCOMPARE(leArquivo(path), buffer.data());

    // Without the rewind, read would start at the end of what was just written.
    buffer.seek(0);
    DataSet u;
    QCOMPARE(DataSetFile::read(buffer, u, error), DataSetFile::Outcome::Loaded);
    QCOMPARE(u.recordCount(), 3);
    // Finds the third row by its non-ASCII code and checks that its count came back with it, so
    // text and integer fields stay paired per row.
    QVERIFY(u.locate("CD_SHA1", QStringLiteral("Ação 2")));
    QCOMPARE(u.value("QT").toInt(), 2);
}

void TestDataSetFile::deviceFailingMidwaySaysSo_data() {
    // Byte counts after which the device fails: before anything, inside the header and inside the
    // rows. The test fills 20 rows so the table is larger than the largest count, and every case
    // fails during the write.
    QTest::addColumn<qint64>("failAfter");
    QTest::newRow("nothing taken") << qint64(0);
    QTest::newRow("inside the header") << qint64(10);
    QTest::newRow("inside the rows") << qint64(200);
}

void TestDataSetFile::deviceFailingMidwaySaysSo() {
    QFETCH(qint64, failAfter);
    DataSet t;
    fill(t, 20, QStringLiteral("linha"));
    FailDevice device(failAfter);
    QVERIFY(device.open(QIODevice::WriteOnly));
    QString error;
    QVERIFY(!DataSetFile::write(t, device, error));
    QVERIFY(device.failed());
    // The device's failure text must reach error as it is, not as a generic message.
    QCOMPARE(error, QStringLiteral("No space left on device"));
}

void TestDataSetFile::writeFailureMidwayLeavesTheEarlierFile_data() {
    // Same failure points, so the path form is also tested at the header and in the rows.
    deviceFailingMidwaySaysSo_data();
}

void TestDataSetFile::writeFailureMidwayLeavesTheEarlierFile() {
    QFETCH(qint64, failAfter);
    const QString path = m_dir->filePath("Transmissoes.bin");
    DataSet earlier;
    fill(earlier, 2, QStringLiteral("antes"));
    QString error;
    QVERIFY2(DataSetFile::save(earlier, path, error), qPrintable(error));
    const QByteArray before = leArquivo(path);

    // The path form's own steps, with the file's device failing part way through the write.
    DataSet later;
    fill(later, 20, QStringLiteral("depois"));
    const bool saved = SaveFile::write(
        path,
        [&](QIODevice& file, QString& why) {
            // Wraps the file that SaveFile opened, so the failure happens after SaveFile's own
            // setup and before its commit.
            FailDevice failing(failAfter, &file);
            failing.open(QIODevice::WriteOnly);
            return DataSetFile::write(later, failing, why);
        },
        error);
    QVERIFY(!saved);
    QCOMPARE(error, QStringLiteral("No space left on device"));
    // Together these show that the earlier content is unchanged and that no temporary file remains
    // beside it.
    QCOMPARE(leArquivo(path), before);
    QCOMPARE(files(), QStringList{"Transmissoes.bin"});
}

void TestDataSetFile::fullDiskLeavesTheEarlierFile_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<qint64>("room");
    // Below the file's write buffer the bytes reach the disk only at the final flush, whose failure the commit
    // does not report on this Qt; above it, a write itself fails.
    QTest::newRow("small file, the final flush fails") << 20 << qint64(300);
    QTest::newRow("large file, a write fails") << 4000 << qint64(20000);
}

void TestDataSetFile::fullDiskLeavesTheEarlierFile() {
    QFETCH(int, rows);
    QFETCH(qint64, room);
    const QString path = m_dir->filePath("Transmissoes.bin");
    DataSet t;
    fill(t, 2, QStringLiteral("antes"));
    QVERIFY2(t.saveToFile(path), qPrintable(t.lastError()));
    const QByteArray before = leArquivo(path);
    // The earlier two-row file must fit under the limit and the new table must not. Otherwise the
    // save could pass or fail for reasons other than the full disk.
    QVERIFY(before.size() < room);

    fill(t, rows, QStringLiteral("depois"));
    QVERIFY(bytesOf(t).size() > room);
    bool saved = true;
    {
        // The limit lives only in this block, so it is lifted before the later save that must
        // succeed.
        FileSizeLimit limit(room);
        QVERIFY(limit.active());
        saved = t.saveToFile(path);
    }
    QVERIFY(!saved);
    // The error names the file as well as the system's reason.
    QVERIFY2(t.lastError().contains(path), qPrintable(t.lastError()));
    QVERIFY2(t.lastError().contains(QStringLiteral("large")), qPrintable(t.lastError())); // EFBIG's text
    QCOMPARE(leArquivo(path), before);
    QCOMPARE(files(), QStringList{"Transmissoes.bin"});
    // With room again the same table is saved.
    QVERIFY2(t.saveToFile(path), qPrintable(t.lastError()));
    QCOMPARE(leArquivo(path), bytesOf(t));
}

void TestDataSetFile::outcomes_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("readable"); // bytes the device gives before it fails
    QTest::addColumn<int>("outcome");
    DataSet t;
    fill(t, 5, QStringLiteral("linha"));
    const QByteArray whole = bytesOf(t);
    QByteArray flipped = whole;
    // Flips the lowest bit of the third byte from the end, so the length stays the same and only
    // the content is wrong.
    flipped[flipped.size() - 3] = char(flipped[flipped.size() - 3] ^ 1);
    QTest::newRow("whole") << whole << qint64(whole.size()) << int(DataSetFile::Outcome::Loaded);
    // One byte short, but the device gives all it has without error. Running out of data is
    // therefore Damaged, not a read error.
    QTest::newRow("cut short") << whole.left(whole.size() - 1) << qint64(whole.size())
                               << int(DataSetFile::Outcome::Damaged);
    QTest::newRow("checksum") << flipped << qint64(whole.size()) << int(DataSetFile::Outcome::Damaged);
    // The device fails 10 bytes before the end. A read error is Unreadable even though every byte
    // given so far is correct.
    QTest::newRow("read error in the rows")
        << whole << qint64(whole.size() - 10) << int(DataSetFile::Outcome::Unreadable);
    QTest::newRow("read error at once") << whole << qint64(0) << int(DataSetFile::Outcome::Unreadable);
}

void TestDataSetFile::outcomes() {
    QFETCH(QByteArray, content);
    QFETCH(qint64, readable);
    QFETCH(int, outcome);
    FailDevice device(readable);
    device.setData(content);
    QVERIFY(device.open(QIODevice::ReadOnly));
    DataSet u;
    // The table holds one row before reading, so the test can see that a failed read leaves it as
    // it was.
    fill(u, 1, QStringLiteral("anterior"));
    QString error;
    QCOMPARE(int(DataSetFile::read(device, u, error)), outcome);
    if (outcome == int(DataSetFile::Outcome::Loaded)) {
        QCOMPARE(u.recordCount(), 5);
        QVERIFY(error.isEmpty());
    } else {
        // Nothing changes in the table.
        QCOMPARE(u.recordCount(), 1);
        QVERIFY(!error.isEmpty());
    }
}

void TestDataSetFile::unreadableFileIsToldApartFromDamagedOne() {
    const QString path = m_dir->filePath("Transmissoes.bin");
    DataSet t;
    fill(t, 3, QStringLiteral("linha"));
    QVERIFY(t.saveToFile(path));
    QString error;
    DataSet u;
    // A missing file is its own outcome, and the error names the file.
    QCOMPARE(DataSetFile::load(m_dir->filePath("nenhum.bin"), u, error), DataSetFile::Outcome::Missing);
    QVERIFY(error.contains("nenhum.bin"));

    // Removes every permission so the next open should fail.
    QVERIFY(QFile::setPermissions(path, QFile::Permissions()));
    FilePermissionsBind bind;
    QFile probe(path);
    // If the file still opens, permissions do not restrict this process and Unreadable cannot be
    // produced, so the test is skipped.
    if (probe.open(QIODevice::ReadOnly))
        QSKIP("file permissions do not bind here");
    QCOMPARE(DataSetFile::load(path, u, error), DataSetFile::Outcome::Unreadable);
    QVERIFY2(error.contains(path) && error.contains("Permission denied"), qPrintable(error));
    // u was never loaded, and the refused open leaves it inactive.
    QVERIFY(!u.isActive());
    // With the owner's rights back, the same file loads, so the earlier outcome came from the
    // permissions alone.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(DataSetFile::load(path, u, error), DataSetFile::Outcome::Loaded);
    QCOMPARE(u.recordCount(), 3);
}

QTEST_GUILESS_MAIN(TestDataSetFile)
#include "TestDataSetFile.moc"
