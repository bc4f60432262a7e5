#include "Workbook.h"
#include "XlsxReader.h"

#include "ArquivosDeTeste.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <minizip/zip.h>
#include <zlib.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString fixture(const QString& name) {
    return QStringLiteral(KVT_TEST_DATA "/xlsx/") + name;
}

// Raw deflate of `data` up to a full flush, after which the compressor remembers nothing: such pieces can be laid
// one after another, and the same piece repeated, in one stream.
QByteArray deflatePiece(z_stream& zs, const QByteArray& data, int flush) {
    QByteArray out(qsizetype(deflateBound(&zs, uLong(data.size()))) + 64, Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    if (deflate(&zs, flush) == Z_STREAM_ERROR || zs.avail_in != 0)
        return {};
    out.resize(out.size() - zs.avail_out);
    return out;
}

// A workbook of one sheet whose part `part` is `head`, `blankMiB` mebibytes of blanks and `tail`; the blanks are one
// compressed mebibyte repeated, so the file stays near a megabyte and is made in a moment.
bool blankWorkbook(const QString& path, const QString& part, const QByteArray& head, int blankMiB,
                   const QByteArray& tail) {
    const QByteArray blank(1 << 20, ' ');
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    const QByteArray first = deflatePiece(zs, head, Z_FULL_FLUSH);
    const QByteArray repeated = deflatePiece(zs, blank, Z_FULL_FLUSH);
    const QByteArray last = deflatePiece(zs, tail, Z_FINISH);
    deflateEnd(&zs);
    if (first.isEmpty() || repeated.isEmpty() || last.isEmpty())
        return false;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(head.constData()), uInt(head.size()));
    const uLong blankCrc = crc32(0, reinterpret_cast<const Bytef*>(blank.constData()), uInt(blank.size()));
    for (int i = 0; i < blankMiB; ++i)
        crc = crc32_combine(crc, blankCrc, z_off_t(blank.size()));
    crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef*>(tail.constData()), uInt(tail.size())),
                        z_off_t(tail.size()));
    const ZPOS64_T size = ZPOS64_T(head.size()) + ZPOS64_T(blankMiB) * ZPOS64_T(blank.size()) + ZPOS64_T(tail.size());

    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    QList<QPair<QString, QByteArray>> parts = {
        {QStringLiteral("xl/workbook.xml"),
         "<?xml version=\"1.0\"?><workbook " + ns +
             " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
             "<sheet name=\"Dados\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         "<?xml version=\"1.0\"?><Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
         "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {QStringLiteral("xl/worksheets/sheet1.xml"), "<?xml version=\"1.0\"?><worksheet " + ns +
                                                         "><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                                         "</sheetData></worksheet>"},
    };
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const auto& [name, content] : std::as_const(parts)) {
        if (name == part)
            continue;
        ok = ok &&
             zipOpenNewFileInZip64(zip, name.toUtf8().constData(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                   Z_DEFAULT_COMPRESSION, 0) == ZIP_OK &&
             zipWriteInFileInZip(zip, content.constData(), unsigned(content.size())) == ZIP_OK &&
             zipCloseFileInZip(zip) == ZIP_OK;
    }
    // The part with the blanks goes in already compressed.
    ok = ok &&
         zipOpenNewFileInZip2_64(zip, part.toUtf8().constData(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 Z_BEST_COMPRESSION, 1, 1) == ZIP_OK &&
         zipWriteInFileInZip(zip, first.constData(), unsigned(first.size())) == ZIP_OK;
    for (int i = 0; ok && i < blankMiB; ++i)
        ok = zipWriteInFileInZip(zip, repeated.constData(), unsigned(repeated.size())) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zip, last.constData(), unsigned(last.size())) == ZIP_OK &&
         zipCloseFileInZipRaw64(zip, size, crc) == ZIP_OK;
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Reads `path` in a child process; its result, its message and how far the child's peak resident memory rose
// during the reading, in KiB. A child still reading after a minute is ended, and nothing is reported: a reading that
// takes that long is a failure of its own, and the suite goes on.
struct ChildRead {
    bool started = false;
    bool read = false;
    QString error;
    long grownKiB = 0;
};

ChildRead readInChild(const QString& path) {
    ChildRead result;
    int fds[2];
    if (pipe(fds) != 0)
        return result;
    const pid_t pid = fork();
    if (pid < 0)
        return result;
    if (pid == 0) {
        ::close(fds[0]);
        alarm(60);
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        Workbook wb;
        QString error;
        const bool read = XlsxReader::read(path, wb, &error);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        const QByteArray report = QByteArray::number(read ? 1 : 0) + '\n' +
                                  QByteArray::number(qlonglong(after.ru_maxrss - before.ru_maxrss)) + '\n' +
                                  error.toUtf8();
        qsizetype written = 0;
        while (written < report.size()) {
            const ssize_t n = ::write(fds[1], report.constData() + written, size_t(report.size() - written));
            if (n <= 0)
                break;
            written += n;
        }
        _exit(0);
    }
    ::close(fds[1]);
    QByteArray report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const QList<QByteArray> lines = report.split('\n');
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || lines.size() < 3)
        return result;
    result.started = true;
    result.read = lines.at(0) == "1";
    result.grownKiB = lines.at(1).toLong();
    result.error = QString::fromUtf8(report.mid(lines.at(0).size() + lines.at(1).size() + 2));
    return result;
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
    void blankFloodIsRefusedInLittleMemory_data();
    void blankFloodIsRefusedInLittleMemory();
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

void TestXlsxReader::blankFloodIsRefusedInLittleMemory_data() {
    QTest::addColumn<QString>("part");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("blankMiB");
    QTest::addColumn<QByteArray>("tail");
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const QByteArray sheet = "<?xml version=\"1.0\"?><worksheet " + ns + "><sheetData>";
    const QByteArray sheetEnd = "</sheetData></worksheet>";
    // A gibibyte of blanks past the part's limit: nearly all of it compresses away.
    QTest::newRow("sheet past its limit") << QStringLiteral("xl/worksheets/sheet1.xml") << sheet << 1024 << sheetEnd;
    // Within the limit, behind a value that a quick reading leaves to a careful one.
    QTest::newRow("sheet within its limit, behind an unusual value")
        << QStringLiteral("xl/worksheets/sheet1.xml") << sheet + "<row r=\"1\"><c r=\"A1\"><v>+1</v></c></row>" << 200
        << sheetEnd;
    QTest::newRow("shared texts") << QStringLiteral("xl/sharedStrings.xml")
                                  << "<?xml version=\"1.0\"?><sst " + ns + "><si><t>a</t></si>" << 1024
                                  << QByteArray("</sst>");
    QTest::newRow("styles") << QStringLiteral("xl/styles.xml") << "<?xml version=\"1.0\"?><styleSheet " + ns + ">"
                            << 1024 << QByteArray("</styleSheet>");
}

void TestXlsxReader::blankFloodIsRefusedInLittleMemory() {
    QFETCH(QString, part);
    QFETCH(QByteArray, head);
    QFETCH(int, blankMiB);
    QFETCH(QByteArray, tail);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("brancos.xlsx"));
    QVERIFY(blankWorkbook(path, part, head, blankMiB, tail));
    QVERIFY(QFileInfo(path).size() < 1024 * 1024 + 64 * 1024);
    const ChildRead child = readInChild(path);
    QVERIFY(child.started);
    QVERIFY(!child.read);
    QCOMPARE(child.error, QStringLiteral("A parte \"%1\" da pasta de trabalho excede o tamanho aceito.").arg(part));
    // What one part's blanks cost is bounded well below the part's own limit.
    QVERIFY2(child.grownKiB < 200 * 1024, qPrintable(QString::number(child.grownKiB)));
}

QTEST_GUILESS_MAIN(TestXlsxReader)
#include "TestXlsxReader.moc"
