/*
 * Tests how XlsxReader and XlsxRowReader read XLSX packages, using fixture files and packages
 * built on the fly. A package is built as parts made of pieces: deflatePiece compresses each piece
 * once, ending on a full flush, and writeWorkbook writes that output as many times as asked into a
 * raw zip entry, combining the CRC and size itself, so a part of gigabytes fits in a small file.
 * Hostile packages are read in a forked child by readInChild, which sends back the result, the
 * message and the rise in peak resident memory through a pipe. rowsOf turns any reading into lines
 * of text, so that the row reader's output can be compared with a whole reading from wholeRows.
 */
#include "Workbook.h"
#include "XlsxReader.h"
#include "XmlLimits.h"

#include "ArquivosDeTeste.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString fixture(const QString& name) {
    // KVT_TEST_DATA must be a string literal, since it is joined to "/xlsx/" at compile time; for
    // example, fixture("intacta.xlsx") gives that folder followed by "/xlsx/intacta.xlsx".
    return QStringLiteral(KVT_TEST_DATA "/xlsx/") + name;
}

// Raw deflate of `data` up to a full flush, after which the compressor remembers nothing: such pieces can be laid
// one after another, and the same piece repeated, in one stream.
QByteArray deflatePiece(z_stream& zs, const QByteArray& data, int flush) {
    // The buffer is deflateBound plus 64 spare bytes, so one deflate call should take all the
    // input; if it cannot, avail_in stays above zero and the piece is refused below.
    QByteArray out(qsizetype(deflateBound(&zs, uLong(data.size()))) + 64, Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    // Only a stream error or unconsumed input counts as failure, and it is reported as an empty
    // array, which the caller must tell apart from an empty piece.
    if (deflate(&zs, flush) == Z_STREAM_ERROR || zs.avail_in != 0)
        return {};
    // Keeps only the bytes deflate produced: the buffer size minus the output space it left
    // unused.
    out.resize(out.size() - zs.avail_out);
    return out;
}

// A part of a workbook laid out as pieces, each written `repeats` times one after another; a piece repeated is
// compressed once, so that a part of gigabytes is written in a moment and packs near a thousandth of its size.
struct Piece {
    // The uncompressed text of the piece; it is compressed once, however many times it is
    // repeated.
    QByteArray bytes;
    // How many copies of the compressed piece are written one after another; zero writes nothing
    // and adds nothing to the size or CRC.
    int repeats = 1;
};
// One zip entry: its name in the package and its pieces, in order.
struct Part {
    QString name;
    QList<Piece> pieces;
};

// The default namespace shared by the sheet, workbook, shared-text and style parts built below.
const QByteArray SheetNamespace = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";

// Wraps the given row markup in a complete worksheet document with a single sheetData.
QByteArray sheetXml(const QByteArray& rows) {
    return "<?xml version=\"1.0\"?><worksheet " + SheetNamespace + "><sheetData>" + rows + "</sheetData></worksheet>";
}

// The workbook part and its relationships for sheets named "Dados1", "Dados2"... whose parts are `targets` (as the
// relationships name them, from the folder "xl").
QList<Part> workbookParts(const QStringList& targets) {
    QByteArray sheets;
    QByteArray rels;
    // Sheets are numbered from 1: for i = 0 the sheet gets name Dados1, sheetId 1 and rId1, and
    // the relationship rId1 points at targets[0]. Targets are copied as given, so a test can
    // repeat one or spell it oddly.
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        sheets += "<sheet name=\"Dados" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n +
                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"" +
                targets.at(i).toUtf8() + "\"/>";
    }
    return {
        {QStringLiteral("xl/workbook.xml"),
         {{"<?xml version=\"1.0\"?><workbook " + SheetNamespace +
           " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>" + sheets +
           "</sheets></workbook>"}}},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         {{"<?xml version=\"1.0\"?><Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           rels + "</Relationships>"}}},
    };
}

// Writes the package `parts` to `path`.
bool writeWorkbook(const QString& path, const QList<Part>& parts) {
    // APPEND_STATUS_CREATE makes a new archive at path, and a failure to open is reported before
    // any part is written.
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const Part& part : parts) {
        z_stream zs{};
        // Each part gets its own raw deflate stream (negative window bits, so no zlib header),
        // because a zip entry holds raw deflate data. Once ok is false, the loop stops before
        // opening another entry.
        if (!ok || deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            ok = false;
            break;
        }
        // The raw flag (the first of the two 1 arguments) makes minizip store the bytes as already
        // compressed, with the method and level only recorded in the header; the last 1 asks for
        // zip64 headers.
        ok = zipOpenNewFileInZip2_64(zip, part.name.toUtf8().constData(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                     Z_DEFLATED, Z_BEST_COMPRESSION, 1, 1) == ZIP_OK;
        uLong crc = crc32(0, nullptr, 0);
        ZPOS64_T size = 0;
        for (qsizetype i = 0; ok && i < part.pieces.size(); ++i) {
            const Piece& piece = part.pieces.at(i);
            const QByteArray packed =
                deflatePiece(zs, piece.bytes, i + 1 == part.pieces.size() ? Z_FINISH : Z_FULL_FLUSH);
            // The CRC of one copy of the piece, computed once and reused for every repeat.
            const uLong pieceCrc =
                crc32(0, reinterpret_cast<const Bytef*>(piece.bytes.constData()), uInt(piece.bytes.size()));
            ok = !packed.isEmpty() || piece.bytes.isEmpty();
            for (int r = 0; ok && r < piece.repeats; ++r) {
                ok = zipWriteInFileInZip(zip, packed.constData(), unsigned(packed.size())) == ZIP_OK;
                // crc32_combine extends the running CRC as if another copy of the piece followed,
                // without hashing those bytes again, and size counts uncompressed bytes: 1024
                // copies of a 1 MiB piece add 1 GiB.
                crc = crc32_combine(crc, pieceCrc, z_off_t(piece.bytes.size()));
                size += ZPOS64_T(piece.bytes.size());
            }
        }
        // The stream is released whether or not the writing succeeded.
        deflateEnd(&zs);
        // In a raw entry minizip cannot know the uncompressed size or CRC, so both are passed
        // here; if they did not match the inflated data, the reader would see a damaged part.
        ok = ok && zipCloseFileInZipRaw64(zip, size, crc) == ZIP_OK;
    }
    // The archive is closed even after a failure, so the file is released; the result is false if
    // writing or closing failed.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// A workbook of one sheet whose part `part` is `head`, `blankMiB` mebibytes of blanks and `tail`.
bool blankWorkbook(const QString& path, const QString& part, const QByteArray& head, int blankMiB,
                   const QByteArray& tail) {
    // Starts from an ordinary one-sheet workbook whose sheet holds 1 in A1.
    QList<Part> parts = workbookParts({QStringLiteral("worksheets/sheet1.xml")});
    parts.append(
        {QStringLiteral("xl/worksheets/sheet1.xml"), {{sheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")}}});
    // When the flooded part is one that already exists, its pieces become head, blankMiB copies of
    // a 1 MiB block of spaces, and tail.
    for (Part& p : parts)
        if (p.name == part)
            p.pieces = {{head}, {QByteArray(1 << 20, ' '), blankMiB}, {tail}};
    // Any other part, such as xl/sharedStrings.xml or xl/styles.xml, is added as a new entry with
    // the same flood.
    if (std::none_of(parts.cbegin(), parts.cend(), [&](const Part& p) { return p.name == part; }))
        parts.append({part, {{head}, {QByteArray(1 << 20, ' '), blankMiB}, {tail}}});
    return writeWorkbook(path, parts);
}

// `count` elements "a" nested one in the other, as pieces: the start tags, then the end tags.
QList<Piece> nested(int count) {
    // block caps each repeated piece at 1,048,576 tags. For 20,000,000 this gives 19 repeats of a
    // full block plus a remainder of 77,056; for 100 it gives one piece of 100 tags and two empty
    // pieces. count must be above zero, or the division fails.
    const int block = std::min(count, 1 << 20);
    // The start tags come as full blocks and then the remainder, and the end tags mirror them in
    // reverse order, so every element is closed.
    return {{QByteArray("<a>").repeated(block), count / block},
            {QByteArray("<a>").repeated(count % block)},
            {QByteArray("</a>").repeated(count % block)},
            {QByteArray("</a>").repeated(block), count / block}};
}

// Reads `path` in a child process; its result, its message and how far the child's peak resident memory rose
// during the reading, in KiB. A child still reading after a minute is ended, and nothing is reported: a reading that
// takes that long is a failure of its own, and the suite goes on.
struct ChildRead {
    // True only if the child exited normally and sent a report of at least three lines.
    bool started = false;
    bool read = false;
    QString error;
    // The rise of ru_maxrss across the read, which is a peak: memory freed during the read still
    // counts.
    long grownKiB = 0;
};

ChildRead readInChild(const QString& path) {
    ChildRead result;
    int fds[2];
    // If the pipe cannot be made, the result comes back with started false.
    if (pipe(fds) != 0)
        return result;
    const pid_t pid = fork();
    if (pid < 0)
        return result;
    // The reading runs in a separate process, so a huge allocation or a crash stays out of the
    // test process, and the memory measured belongs to this one read.
    if (pid == 0) {
        ::close(fds[0]);
        // The default action for SIGALRM ends the child; WIFEXITED is then false and the parent
        // reports started false.
        alarm(60);
        rusage before{};
        // Taken after fork, so the starting peak includes what the child inherited, and only the
        // rise caused by the read is reported.
        getrusage(RUSAGE_SELF, &before);
        Workbook wb;
        QString error;
        const bool read = XlsxReader::read(path, wb, &error);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        // The report is "1" or "0", a newline, the KiB rise, a newline, and then the error text,
        // which may itself contain newlines.
        const QByteArray report = QByteArray::number(read ? 1 : 0) + '\n' +
                                  QByteArray::number(qlonglong(after.ru_maxrss - before.ru_maxrss)) + '\n' +
                                  error.toUtf8();
        qsizetype written = 0;
        // Loops over partial writes; a failed write stops the loop and leaves a short report.
        while (written < report.size()) {
            const ssize_t n = ::write(fds[1], report.constData() + written, size_t(report.size() - written));
            if (n <= 0)
                break;
            written += n;
        }
        // _exit skips the atexit handlers and static destructors the child inherited from the test
        // process, so the child does not tear down or flush state that belongs to the parent.
        _exit(0);
    }
    ::close(fds[1]);
    QByteArray report;
    char buffer[4096];
    // Drains the pipe before waitpid, so a child whose report is larger than the pipe's capacity
    // does not block while the parent waits.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const QList<QByteArray> lines = report.split('\n');
    // A report cut short, for example when the child was ended mid-write, has fewer than three
    // lines and counts as not started. An empty message still gives three lines, because split
    // keeps the trailing empty field.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || lines.size() < 3)
        return result;
    result.started = true;
    result.read = lines.at(0) == "1";
    result.grownKiB = lines.at(1).toLong();
    // The message is taken from the raw report, past the first two lines and their two newlines,
    // so newlines inside it survive: for "0\n512\nmsg" it starts at offset 1 + 3 + 2 = 6.
    result.error = QString::fromUtf8(report.mid(lines.at(0).size() + lines.at(1).size() + 2));
    return result;
}

// What a reading gives of every sheet: its name, then each row handed out as "row: values", or the refusal.
QStringList
rowsOf(int sheets, const std::function<QString(int)>& name,
       const std::function<bool(int, const std::function<bool(int, const QList<QVariant>&)>&, QString*)>& walk) {
    QStringList lines;
    for (int s = 1; s <= sheets; ++s) {
        // Each sheet's lines begin with its name, so rows and refusals from different sheets
        // cannot be mixed up.
        lines << name(s);
        QString error;
        const bool walked = walk(
            s,
            [&](int row, const QList<QVariant>& values) {
                QStringList texts;
                for (const QVariant& v : values)
                    texts << QStringLiteral("%1 %2").arg(QString::fromLatin1(v.typeName()), v.toString());
                lines << QString::number(row) + QStringLiteral(": ") + texts.join(QLatin1Char('|'));
                // Returning true asks the walk to go on to the next row.
                return true;
            },
            &error);
        // A refusal is recorded as a line rather than ending the listing, so a comparison also
        // covers which sheets were refused and why.
        if (!walked)
            lines << QStringLiteral("refused: ") + error;
    }
    return lines;
}

QStringList wholeRows(const QString& path, QString& error) {
    Workbook wb;
    // On failure the list is empty and error holds the message; the row-reader test relies on
    // both.
    if (!XlsxReader::read(path, wb, &error))
        return {};
    return rowsOf(
        wb.sheetCount(), [&](int s) { return wb.sheetName(s); },
        [&](int s, const auto& visit, QString* e) { return wb.forEachUsedRow(s, visit, e); });
}

// A sheet of `rows` rows of a shared text, an inline text, a number, a date and a boolean, with a row left out
// every seventh, whose part inflates to several pieces of the reading.
QList<Part> largeWorkbook(int rows) {
    QList<Part> parts = workbookParts({QStringLiteral("worksheets/sheet1.xml")});
    QByteArray shared;
    QByteArray data;
    for (int r = 1; r <= rows; ++r) {
        // Every row gets a shared text, even one left out of the sheet, so row r refers to index r
        // - 1: row 8 refers to index 7, "Produto 8".
        shared += "<si><t>Produto " + QByteArray::number(r) + "</t></si>";
        if (r % 7 == 0)
            continue;
        const QByteArray n = QByteArray::number(r);
        // Column D is left empty. E uses style 1, which the style part maps to the built-in date
        // format 14, so 40000 + r is read as a date serial, and F holds r % 2 as a boolean.
        data += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + QByteArray::number(r - 1) +
                "</v></c><c r=\"B" + n + "\" t=\"inlineStr\"><is><t>Sedã " + n + "</t></is></c><c r=\"C" + n +
                "\"><v>" + n + ".25</v></c><c r=\"E" + n + "\" s=\"1\"><v>" + QByteArray::number(40000 + r) +
                "</v></c><c r=\"F" + n + "\" t=\"b\"><v>" + QByteArray::number(r % 2) + "</v></c></row>";
    }
    parts.append({QStringLiteral("xl/sharedStrings.xml"),
                  {{"<?xml version=\"1.0\"?><sst " + SheetNamespace + ">" + shared + "</sst>"}}});
    parts.append({QStringLiteral("xl/styles.xml"),
                  {{"<?xml version=\"1.0\"?><styleSheet " + SheetNamespace +
                    "><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>"}}});
    parts.append({QStringLiteral("xl/worksheets/sheet1.xml"), {{sheetXml(data)}}});
    return parts;
}

} // namespace

// Lets QList<Part> be used as a column type in QTest data tables.
Q_DECLARE_METATYPE(QList<Part>)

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
    void hostileShapeIsRefusedInLittleMemory_data();
    void hostileShapeIsRefusedInLittleMemory();
    void depthIsBounded_data();
    void depthIsBounded();
    void partsAreReadOnceWithinOneBudget_data();
    void partsAreReadOnceWithinOneBudget();
    void rowReaderGivesTheRowsOfTheWholeReading_data();
    void rowReaderGivesTheRowsOfTheWholeReading();
    void rowReaderRefusesAFileChangedSinceOpened();
};

void TestXlsxReader::readsFromADevice() {
    QBuffer buffer;
    // Exercises the overload of read that takes a device instead of a path.
    buffer.setData(leArquivo(fixture(QStringLiteral("intacta.xlsx"))));
    Workbook wb;
    QString error;
    QVERIFY2(XlsxReader::read(buffer, wb, &error), qPrintable(error));
    QCOMPARE(wb.sheetNames(), QStringList{QStringLiteral("Dados")});
    QCOMPARE(wb.usedExtent(1).lastRow, 40);
    QCOMPARE(wb.value(1, 40, 1).toString(), QStringLiteral("Produto 40"));
    QCOMPARE(wb.value(1, 40, 2).toDouble(), 40.5);

    QBuffer text;
    // A line of semicolon-separated text is not a zip package, so read must fail with the message
    // for a file that is not a workbook.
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
    // A value is put in beforehand; after the refused read there is one sheet and no used rows, so
    // neither the old value nor any partial rows from the damaged part remain.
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
    // A default Limits holds the usual bounds; each row changes one of them.
    const XlsxReader::Limits usual;
    QTest::newRow("within every limit") << QStringLiteral("bomba.xlsx") << usual.partBytes << usual.cells
                                        << usual.milliseconds << QString();
    QTest::newRow("part inflating past its limit")
        << QStringLiteral("bomba.xlsx") << qint64(1024 * 1024) << usual.cells << usual.milliseconds
        << QStringLiteral("A parte \"xl/worksheets/sheet1.xml\" da pasta de trabalho excede o tamanho aceito.");
    // 79 is refused while 80 is read, so a cell count equal to the limit is accepted.
    QTest::newRow("more cells than allowed") << QStringLiteral("intacta.xlsx") << usual.partBytes << qint64(79)
                                             << usual.milliseconds << QStringLiteral("células demais");
    QTest::newRow("exactly the cells allowed")
        << QStringLiteral("intacta.xlsx") << usual.partBytes << qint64(80) << usual.milliseconds << QString();
    // A limit of 0 ms leaves no time, so any reading exceeds it.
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
    // usedValues refuses the sparse rectangle and leaves values empty instead of filling it with
    // about 50 million entries.
    QVERIFY(!wb.usedValues(1, values, &error));
    QVERIFY2(error.contains(QStringLiteral("grande demais")), qPrintable(error));
    QVERIFY(values.isEmpty());
    // A dense rectangle of the same kind is handed out.
    Workbook dense;
    // 300 × 50 gives 15,000 values, and the last one is 300 × 50 = 15000.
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
    // The same text as SheetNamespace, repeated here.
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const QByteArray sheet = "<?xml version=\"1.0\"?><worksheet " + ns + "><sheetData>";
    const QByteArray sheetEnd = "</sheetData></worksheet>";
    // A gibibyte of blanks past the part's limit: nearly all of it compresses away.
    QTest::newRow("sheet past its limit") << QStringLiteral("xl/worksheets/sheet1.xml") << sheet << 1024 << sheetEnd;
    // Within the limit, behind a value that a quick reading leaves to a careful one.
    QTest::newRow("sheet within its limit, behind an unusual value")
        << QStringLiteral("xl/worksheets/sheet1.xml") << sheet + "<row r=\"1\"><c r=\"A1\"><v>+1</v></c></row>" << 200
        << sheetEnd;
    // An encoding that the quick reading leaves to the careful one.
    QTest::newRow("sheet declared in windows-1252")
        << QStringLiteral("xl/worksheets/sheet1.xml")
        << "<?xml version=\"1.0\" encoding=\"windows-1252\"?><worksheet " + ns + "><sheetData>" << 900 << sheetEnd;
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
    // The bound is 1,114,112 bytes, so even the gibibyte of blanks must have compressed to a
    // little over 1 MiB at most.
    QVERIFY(QFileInfo(path).size() < 1024 * 1024 + 64 * 1024);
    const ChildRead child = readInChild(path);
    QVERIFY(child.started);
    QVERIFY(!child.read);
    // Every case must be refused with the size message that names the flooded part.
    QCOMPARE(child.error, QStringLiteral("A parte \"%1\" da pasta de trabalho excede o tamanho aceito.").arg(part));
    // What one part's blanks cost is bounded well below the part's own limit.
    QVERIFY2(child.grownKiB < 200 * 1024, qPrintable(QString::number(child.grownKiB)));
}

QString tooDeep(const QString& part) {
    // Built from XmlLimits::MaxDepth, so the expected message follows the bound if it changes.
    return QStringLiteral("A parte \"%1\" da pasta de trabalho tem elementos aninhados em mais de %2 níveis e foi "
                          "recusada.")
        .arg(part)
        .arg(XmlLimits::MaxDepth);
}

const QString Sheet1 = QStringLiteral("xl/worksheets/sheet1.xml");
// The message expected when more than one sheet resolves to the same part.
const QString NamedTwice = QStringLiteral(
    "A pasta de trabalho está danificada: a parte \"xl/worksheets/sheet1.xml\" é nomeada mais de uma vez.");

void TestXlsxReader::hostileShapeIsRefusedInLittleMemory_data() {
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QString>("message");
    QTest::newRow("a cell nested 20 million deep") << QStringLiteral("nested") << tooDeep(Sheet1);
    QTest::newRow("the same declared in windows-1252") << QStringLiteral("nested-1252") << tooDeep(Sheet1);
    QTest::newRow("sixty sheets naming one part of 240 MiB") << QStringLiteral("one part") << NamedTwice;
}

void TestXlsxReader::hostileShapeIsRefusedInLittleMemory() {
    QFETCH(QString, shape);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("hostil.xlsx"));
    QList<Part> parts;
    // The nested shapes put 20 million nested elements inside the value of A1; the second differs
    // only in its declared encoding.
    if (shape.startsWith(QLatin1String("nested"))) {
        const QByteArray declaration = shape.endsWith(QLatin1String("1252"))
                                           ? "<?xml version=\"1.0\" encoding=\"windows-1252\"?>"
                                           : "<?xml version=\"1.0\"?>";
        Part sheet{Sheet1,
                   {{declaration + "<worksheet " + SheetNamespace + "><sheetData><row r=\"1\"><c r=\"A1\"><v>1"}}};
        // Twenty million start tags of 3 bytes and end tags of 4 bytes make 140,000,000 bytes
        // uncompressed, in a file that must stay under 1 MiB.
        sheet.pieces += nested(20 * 1000 * 1000);
        sheet.pieces += Piece{"</v></c></row></sheetData></worksheet>"};
        parts = workbookParts({QStringLiteral("worksheets/sheet1.xml")});
        parts.append(sheet);
    } else {
        QStringList targets;
        // Sixty relationships point at one part made of 256 Ki "<a/>" tags (1 MiB) repeated 240
        // times, 240 MiB in all; the expected refusal is the duplicate-naming message, not a size
        // message.
        for (int i = 0; i < 60; ++i)
            targets.append(QStringLiteral("worksheets/sheet1.xml"));
        parts = workbookParts(targets);
        parts.append({Sheet1,
                      {{"<?xml version=\"1.0\"?><worksheet " + SheetNamespace + "><sheetData>"},
                       {QByteArray("<a/>").repeated(256 * 1024), 240},
                       {"</sheetData></worksheet>"}}});
    }
    QVERIFY(writeWorkbook(path, parts));
    QVERIFY(QFileInfo(path).size() < 1024 * 1024);
    const ChildRead child = readInChild(path);
    QVERIFY(child.started);
    QVERIFY(!child.read);
    QCOMPARE(child.error, message);
    // Checks that the rise in the child's peak memory stays under 200 MiB.
    QVERIFY2(child.grownKiB < 200 * 1024, qPrintable(QString::number(child.grownKiB)));
}

void TestXlsxReader::depthIsBounded_data() {
    QTest::addColumn<QString>("part");
    QTest::addColumn<QByteArray>("declaration");
    QTest::addColumn<int>("depth"); // of the deepest element
    // worksheet, sheetData, row, c and v hold the nested elements; sst and si in the shared texts.
    const QByteArray utf8 = "<?xml version=\"1.0\"?>";
    const QByteArray windows = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>";
    const int bound = XmlLimits::MaxDepth;
    QTest::newRow("value at the bound") << Sheet1 << utf8 << bound;
    QTest::newRow("value one level deeper") << Sheet1 << utf8 << bound + 1;
    QTest::newRow("windows-1252 value at the bound") << Sheet1 << windows << bound;
    QTest::newRow("windows-1252 value one level deeper") << Sheet1 << windows << bound + 1;
    QTest::newRow("shared text at the bound") << QStringLiteral("xl/sharedStrings.xml") << utf8 << bound;
    QTest::newRow("shared text one level deeper") << QStringLiteral("xl/sharedStrings.xml") << utf8 << bound + 1;
}

void TestXlsxReader::depthIsBounded() {
    QFETCH(QString, part);
    QFETCH(QByteArray, declaration);
    QFETCH(int, depth);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("funda.xlsx"));
    QList<Part> parts = workbookParts({QStringLiteral("worksheets/sheet1.xml")});
    if (part == Sheet1) {
        Part sheet{Sheet1,
                   {{declaration + "<worksheet " + SheetNamespace + "><sheetData><row r=\"1\"><c r=\"A1\"><v>7"}}};
        // worksheet, sheetData, row, c and v take five levels, so nested(depth - 5) puts the
        // innermost element at level depth. MaxDepth must exceed 5 here, since nested needs a
        // count above zero.
        sheet.pieces += nested(depth - 5);
        sheet.pieces += Piece{"</v></c></row></sheetData></worksheet>"};
        parts.append(sheet);
    } else {
        // A1 refers to shared text 0, so a successful read gives the text "7" from the first
        // entry.
        parts.append({Sheet1, {{sheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")}}});
        Part shared{part, {{declaration + "<sst " + SheetNamespace + "><si><t>7</t>"}}};
        // sst and si take two levels, so the innermost nested element again lands at level depth.
        shared.pieces += nested(depth - 2);
        shared.pieces += Piece{"</si></sst>"};
        parts.append(shared);
    }
    QVERIFY(writeWorkbook(path, parts));
    Workbook wb;
    QString error;
    const bool read = XlsxReader::read(path, wb, &error);
    // At the bound the read must succeed with "7" in A1; one level deeper it must be refused with
    // the depth message naming the part.
    if (depth <= XmlLimits::MaxDepth) {
        QVERIFY2(read, qPrintable(error));
        QCOMPARE(wb.value(1, 1, 1).toString(), QStringLiteral("7"));
    } else {
        QVERIFY(!read);
        QCOMPARE(error, tooDeep(part));
    }
}

void TestXlsxReader::partsAreReadOnceWithinOneBudget_data() {
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<qint64>("workbookBytes");
    QTest::addColumn<QString>("message");
    const QStringList three{QStringLiteral("worksheets/sheet1.xml"), QStringLiteral("worksheets/sheet2.xml"),
                            QStringLiteral("worksheets/sheet3.xml")};
    // Each sheet inflates to a little over 64 KiB.
    QTest::newRow("three parts within the budget") << three << qint64(256 * 1024) << QString();
    QTest::newRow("three parts past the budget")
        << three << qint64(160 * 1024)
        << QStringLiteral("As partes da pasta de trabalho excedem juntas o tamanho aceito.");
    QTest::newRow("two sheets naming one part")
        << QStringList{QStringLiteral("worksheets/sheet1.xml"), QStringLiteral("worksheets/sheet1.xml")}
        << qint64(256 * 1024) << NamedTwice;
    QTest::newRow("one part named two ways") << QStringList{QStringLiteral("worksheets/sheet1.xml"),
                                                            QStringLiteral("/xl/worksheets/../worksheets/SHEET1.xml")}
                                             << qint64(256 * 1024) << NamedTwice;
}

void TestXlsxReader::partsAreReadOnceWithinOneBudget() {
    QFETCH(QStringList, targets);
    QFETCH(qint64, workbookBytes);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("partes.xlsx"));
    QList<Part> parts = workbookParts(targets);
    // All three sheet parts are written even when fewer are named, each holding its number in A1
    // and 16 Ki "<a/>" tags (64 KiB), so three come to a little over 192 KiB: within 256 KiB, past
    // 160 KiB.
    for (int i = 1; i <= 3; ++i)
        parts.append({QStringLiteral("xl/worksheets/sheet%1.xml").arg(i),
                      {{"<?xml version=\"1.0\"?><worksheet " + SheetNamespace +
                        "><sheetData><row r=\"1\"><c r=\"A1\"><v>" + QByteArray::number(i) + "</v></c></row>"},
                       {QByteArray("<a/>").repeated(16 * 1024)},
                       {"</sheetData></worksheet>"}}});
    QVERIFY(writeWorkbook(path, parts));
    XlsxReader::Limits limits;
    limits.workbookBytes = workbookBytes;
    Workbook wb;
    QString error;
    const bool read = XlsxReader::read(path, wb, limits, &error);
    if (message.isEmpty()) {
        QVERIFY2(read, qPrintable(error));
        QCOMPARE(wb.sheetCount(), 3);
        // The value 3 in sheet 3 shows that the third part was read too.
        QCOMPARE(wb.value(3, 1, 1).toDouble(), 3.0);
    } else {
        QVERIFY(!read);
        QCOMPARE(error, message);
    }
}

void TestXlsxReader::rowReaderGivesTheRowsOfTheWholeReading_data() {
    QTest::addColumn<QString>("file"); // a fixture, or "" for the parts below
    QTest::addColumn<QList<Part>>("parts");
    QTest::addColumn<int>("opened"); // XlsxRowReader::Opened
    // The expected outcome is stored as an int, as the data column holds ints.
    const int rows = int(XlsxRowReader::Opened::Rows);
    const int whole = int(XlsxRowReader::Opened::Whole);
    const int failed = int(XlsxRowReader::Opened::Failed);
    QTest::newRow("intact") << QStringLiteral("intacta.xlsx") << QList<Part>() << rows;
    // Its second sheet holds a row's cells out of order.
    QTest::newRow("written elsewhere") << QStringLiteral("../openpyxl_fixture.xlsx") << QList<Part>() << whole;
    QTest::newRow("sparse area") << QStringLiteral("area_esparsa.xlsx") << QList<Part>() << rows;
    QTest::newRow("large within the limits") << QStringLiteral("bomba.xlsx") << QList<Part>() << rows;
    // The careful reading gives the message of a damaged part.
    QTest::newRow("bad deflate data") << QStringLiteral("deflate_ruim.xlsx") << QList<Part>() << whole;
    QTest::newRow("wrong CRC") << QStringLiteral("crc_errado.xlsx") << QList<Part>() << whole;
    // A file that is not a workbook must give Failed.
    QTest::newRow("not a workbook") << QStringLiteral("../make_hostile_xlsx.py") << QList<Part>() << failed;
    // Rows that straddle the pieces the part is inflated and parsed in.
    QTest::newRow("rows across pieces") << QString() << largeWorkbook(20000) << rows;
    QList<Part> outOfOrder = workbookParts({QStringLiteral("worksheets/sheet1.xml")});
    outOfOrder.append({QStringLiteral("xl/worksheets/sheet1.xml"),
                       {{sheetXml("<row r=\"3\"><c r=\"B3\"><v>3</v></c><c r=\"A3\"><v>4</v></c></row>"
                                  "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")}}});
    QTest::newRow("cells out of order") << QString() << outOfOrder << whole;
    QList<Part> twice = workbookParts({QStringLiteral("worksheets/sheet1.xml")});
    twice.append({QStringLiteral("xl/worksheets/sheet1.xml"),
                  {{sheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"A1\"><v>2</v></c></row>")}}});
    QTest::newRow("one cell twice") << QString() << twice << whole;
    QList<Part> cut = largeWorkbook(3000);
    // Row 2500 is present because 2500 is not a multiple of 7; the cut keeps the first 30 bytes of
    // that row, leaving the sheet unclosed. The sheet is the last part, and its text is its first
    // piece.
    cut.last().pieces.first().bytes.truncate(cut.last().pieces.first().bytes.indexOf("<row r=\"2500\">") + 30);
    QTest::newRow("sheet cut inside a row") << QString() << cut << whole;
}

void TestXlsxReader::rowReaderGivesTheRowsOfTheWholeReading() {
    QFETCH(QString, file);
    QFETCH(QList<Part>, parts);
    QFETCH(int, opened);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Either a fixture, or a temporary file written from the row's parts.
    const QString path = file.isEmpty() ? dir.filePath(QStringLiteral("linhas.xlsx")) : fixture(file);
    if (file.isEmpty())
        QVERIFY(writeWorkbook(path, parts));
    QString wholeError;
    // The whole reading gives the expected lines that the row reader is compared with.
    const QStringList expected = wholeRows(path, wholeError);

    XlsxRowReader reader;
    QString error;
    int turns = 0;
    // The callback only counts how often the reader calls it; the count is checked after a
    // row-by-row walk.
    const XlsxRowReader::Opened result = reader.open(path, &error, [&turns] { ++turns; });
    QCOMPARE(int(result), opened);
    // When opening fails, the whole reading must fail too, with the same message.
    if (result == XlsxRowReader::Opened::Failed) {
        QVERIFY(expected.isEmpty());
        QCOMPARE(error, wholeError);
        return;
    }
    if (result == XlsxRowReader::Opened::Whole)
        return; // the caller reads the workbook whole
    QVERIFY(!expected.isEmpty());
    const QStringList got = rowsOf(
        reader.sheetCount(), [&](int s) { return reader.sheetName(s); },
        [&](int s, const auto& visit, QString* e) { return reader.forEachUsedRow(s, visit, e); });
    // The row-by-row listing must match the whole reading line for line, including sheet names,
    // value types and refusals.
    QCOMPARE(got, expected);
    QVERIFY(turns > 0);
}

void TestXlsxReader::rowReaderRefusesAFileChangedSinceOpened() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("muda.xlsx"));
    // The file is opened while it holds 2000 rows, then overwritten in place with a 3000-row
    // workbook before any row is walked.
    QVERIFY(writeWorkbook(path, largeWorkbook(2000)));
    XlsxRowReader reader;
    QString error;
    QCOMPARE(int(reader.open(path, &error)), int(XlsxRowReader::Opened::Rows));
    QVERIFY(writeWorkbook(path, largeWorkbook(3000)));
    int handed = 0;
    QVERIFY(!reader.forEachUsedRow(
        1,
        [&handed](int, const QList<QVariant>&) {
            ++handed;
            return true;
        },
        &error));
    // The walk must fail with a message about the part not being readable again; the count of rows
    // handed out is not checked.
    QVERIFY2(error.contains(QStringLiteral("não pôde ser lida novamente")), qPrintable(error));
}

// Provides main with a QCoreApplication and no GUI, then runs the slots.
QTEST_GUILESS_MAIN(TestXlsxReader)
#include "TestXlsxReader.moc"
