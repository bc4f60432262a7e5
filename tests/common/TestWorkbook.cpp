/*
 * Tests Workbook, which reads .xlsx packages and writes them through libxlsxwriter, against
 * in-memory edits, its own round trip, openpyxl and damaged files. Odd or hostile inputs are made
 * by copying a fixture package with minizip and swapping one XML part, so every other part stays
 * valid and each failure is tied to that part. Saved files are dumped by a Python script run under
 * /usr/bin/python3, whose JSON lets the test compare values, number formats and widths with what
 * openpyxl reads. All files go to one temporary directory per run.
 */
#include "Workbook.h"

#include "ArquivosDeTeste.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <xlsxwriter.h>

namespace {

// This package was saved by openpyxl with sheets Dados and Inline. fixtureWith copies it with one
// part swapped, and valueFormsRead relies on its shared strings 0 and 1 being CNPJ and Descrição.
const QString Fixture = QStringLiteral(KVT_TEST_DATA "/openpyxl_fixture.xlsx");

// Each cell of every sheet as openpyxl sees it: {"sheets": [{"name", "cells": {"A1": [value, format]}}]}.
const char* DumpScript = R"PY(
import datetime, json, sys
import openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": []}
for ws in wb.worksheets:
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is None:
                continue
            v = c.value
            if isinstance(v, datetime.datetime):
                v = {"date": v.isoformat()}
            cells[c.coordinate] = [v, c.number_format]
    widths = {k: d.width for k, d in ws.column_dimensions.items() if d.width}
    out["sheets"].append({"name": ws.title, "cells": cells, "widths": widths})
json.dump(out, sys.stdout, ensure_ascii=False)
)PY";

// Turns a 1-based column into letters in bijective base 26, then appends the row. Column 28 gives
// (27 % 26) = 1 → B, then c = 27/26 = 1 gives A, so cellName(3, 28) is AB3. Column 26 gives Z
// thanks to the −1 before each step.
QString cellName(int row, int column) {
    QString letters;
    for (int c = column; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar('A' + (c - 1) % 26));
    return letters + QString::number(row);
}

} // namespace

// Every slot writes into m_dir, each under its own file names.
class TestWorkbook : public QObject {
    Q_OBJECT

private:
    // Created once for the test object; QTemporaryDir removes it, with everything in it, when the
    // object is destroyed.
    QTemporaryDir m_dir;

    // A copy of the fixture with one part replaced (or added).
    bool fixtureWith(const QString& target, const QString& part, const QByteArray& content) {
        // The unique_ptr deleter closes the input on every return; the output handle is closed
        // explicitly at the end.
        const std::unique_ptr<void, int (*)(unzFile)> in(unzOpen64(QFile::encodeName(Fixture).constData()), unzClose);
        if (!in)
            return false;
        // APPEND_STATUS_CREATE starts a new archive at target instead of adding to one.
        zipFile out = zipOpen64(QFile::encodeName(target).constData(), APPEND_STATUS_CREATE);
        if (!out)
            return false;
        // ok stops the copy at the first failing entry. replaced tells whether part was found, so
        // a part the fixture lacks is appended after the loop.
        bool ok = true;
        bool replaced = false;
        // Writes one deflated entry. The entry is closed even when the write failed, and the
        // result is true only when both steps succeed.
        auto put = [out](const QByteArray& name, const QByteArray& data) {
            if (zipOpenNewFileInZip64(out, name.constData(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION, 0) != ZIP_OK)
                return false;
            const bool written = zipWriteInFileInZip(out, data.constData(), unsigned(data.size())) == ZIP_OK;
            return zipCloseFileInZip(out) == ZIP_OK && written;
        };
        // Copies the entries in their stored order, so a replaced part keeps its place in the
        // package.
        for (int more = unzGoToFirstFile(in.get()); ok && more == UNZ_OK; more = unzGoToNextFile(in.get())) {
            char name[512];
            unz_file_info64 info{};
            ok = unzGetCurrentFileInfo64(in.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK &&
                 unzOpenCurrentFile(in.get()) == UNZ_OK;
            if (!ok)
                break;
            // The buffer is sized from the header's uncompressed size, and a read that returns any
            // other count marks the copy failed.
            QByteArray data(qsizetype(info.uncompressed_size), Qt::Uninitialized);
            ok = unzReadCurrentFile(in.get(), data.data(), unsigned(data.size())) == int(data.size());
            // The entry is closed whatever the read gave, and a failed close also fails the copy.
            ok = unzCloseCurrentFile(in.get()) == UNZ_OK && ok;
            // Matched on the full entry path, for example xl/worksheets/sheet1.xml, with the new
            // content used as given.
            if (QString::fromUtf8(name) == part) {
                data = content;
                replaced = true;
            }
            ok = ok && put(name, data);
        }
        if (ok && !replaced)
            ok = put(part.toUtf8(), content);
        // zipClose runs even after a failed entry, so the archive is finished; either failure
        // makes the result false.
        return zipClose(out, nullptr) == ZIP_OK && ok;
    }

    // A copy of the fixture whose first sheet holds the rows `rows`.
    bool fixtureWithSheet(const QString& target, const QByteArray& rows) {
        // Each data row reuses one file name, so a copy left by the previous row is removed first.
        QFile::remove(target);
        // The new sheet holds only sheetData with the given rows, so callers pass raw row XML and
        // everything else comes from the fixture.
        return fixtureWith(target, QStringLiteral("xl/worksheets/sheet1.xml"),
                           "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/"
                           "spreadsheetml/2006/main\"><sheetData>" +
                               rows + "</sheetData></worksheet>");
    }

    // Runs DumpScript on file with python3 and parses its standard output as JSON. A run longer
    // than 120 seconds, or a non-zero exit, logs the script's error output and yields an empty
    // object, which then fails the sheet count check.
    static QJsonObject dumpWithOpenpyxl(const QString& file) {
        QProcess py;
        py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(DumpScript), file});
        if (!py.waitForFinished(120000) || py.exitCode() != 0) {
            qWarning() << py.readAllStandardError();
            return {};
        }
        return QJsonDocument::fromJson(py.readAllStandardOutput()).object();
    }

private Q_SLOTS:
    // Every test writes into m_dir, so a directory that could not be made stops the run here.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void engineName() {
        // The expected name comes from the libxlsxwriter header macro, so it follows the linked
        // library without edits here.
        QCOMPARE(Workbook::engineName(), QStringLiteral("libxlsxwriter ") + QLatin1String(LXW_VERSION));
    }

    // Sheets are numbered from 1, and addSheet(n) inserts after sheet n and returns the new index.
    // Here each new sheet takes the name Planilha1, which is free both times.
    void newWorkbookSheets() {
        Workbook wb;
        QCOMPARE(wb.sheetCount(), 1);
        QCOMPARE(wb.sheetName(1), QStringLiteral("Planilha1"));
        QVERIFY(wb.setSheetName(1, QStringLiteral("Declarante")));
        QCOMPARE(wb.addSheet(1), 2);
        QCOMPARE(wb.sheetName(2), QStringLiteral("Planilha1"));
        QVERIFY(wb.setSheetName(2, QStringLiteral("Tabela de Orvelim")));
        QCOMPARE(wb.addSheet(1), 2); // inserted between the two
        QCOMPARE(wb.sheetNames(), (QStringList{QStringLiteral("Declarante"), QStringLiteral("Planilha1"),
                                               QStringLiteral("Tabela de Orvelim")}));
        // sheetIndex ignores case and gives 0 for a name it does not find.
        QCOMPARE(wb.sheetIndex(QStringLiteral("tabela de orvelim")), 3);
        QCOMPARE(wb.sheetIndex(QStringLiteral("nenhuma")), 0);
        QString error;
        QVERIFY(!wb.setSheetName(2, QStringLiteral("declarante"), &error)); // names are unique regardless of case
        QVERIFY(!error.isEmpty());
        // These names are refused: one with a slash, one of 32 characters, empty text, and any
        // name for sheet 9 of three.
        QVERIFY(!wb.setSheetName(2, QStringLiteral("a/b")));
        QVERIFY(!wb.setSheetName(2, QString(32, QLatin1Char('x'))));
        QVERIFY(!wb.setSheetName(2, QString()));
        QVERIFY(!wb.setSheetName(9, QStringLiteral("x")));
        // setValue refuses sheet 4 of three, row 0, one column past MaxColumns, and text of 32768
        // characters.
        QVERIFY(!wb.setValue(4, 1, 1, 1));
        QVERIFY(!wb.setValue(1, 0, 1, 1));
        QVERIFY(!wb.setValue(1, 1, Workbook::MaxColumns + 1, 1));
        QVERIFY(!wb.setValue(1, 1, 1, QString(32768, QLatin1Char('x'))));
    }

    // Fills 30 rows by 12 columns with row*100+column, so cell (5,6) holds 506 and reads back as
    // the double 506.0.
    void cellsInAnyOrder() {
        // Cells set from the last to the first, overwritten and cleared, read back and written in row order.
        Workbook wb;
        for (int r = 30; r >= 1; --r)
            for (int c = 12; c >= 1; c -= 1)
                QVERIFY(wb.setValue(1, r, c, r * 100 + c));
        QVERIFY(wb.setValue(1, 5, 5, QStringLiteral("cinco")));
        QVERIFY(wb.setNumberFormat(1, 7, 3, QStringLiteral("0.00")));
        QVERIFY(wb.setValue(1, 7, 3, QVariant()));   // the value goes, the format stays
        QVERIFY(wb.setValue(1, 30, 12, QVariant())); // nothing is left of the last cell
        // Row 1000 gets a value and an empty format, then loses the value; usedExtent staying at
        // row 30 shows nothing of that row counts.
        QVERIFY(wb.setValue(1, 1000, 2, 7));         // a row far below
        QVERIFY(wb.setNumberFormat(1, 1000, 2, QString()));
        QVERIFY(wb.setValue(1, 1000, 2, QVariant())); // and gone again
        QCOMPARE(wb.value(1, 5, 5), QVariant(QStringLiteral("cinco")));
        QCOMPARE(wb.value(1, 5, 6), QVariant(506.0));
        QVERIFY(!wb.value(1, 7, 3).isValid());
        QCOMPARE(wb.numberFormat(1, 7, 3), QStringLiteral("0.00"));
        // The extent stays 30 by 12 although (30,12) was cleared, because row 30 still has columns
        // 1 to 11 and column 12 still has rows 1 to 29.
        QCOMPARE(wb.usedExtent(1).lastRow, 30);
        QCOMPARE(wb.usedExtent(1).lastColumn, 12);
        const QString file = m_dir.filePath(QStringLiteral("ordem.xlsx"));
        QString error;
        QVERIFY2(wb.saveAs(file, &error), qPrintable(error));
        Workbook back;
        QVERIFY2(back.open(file, &error), qPrintable(error));
        QList<QList<QVariant>> written, read;
        QVERIFY(wb.usedValues(1, written, &error));
        QVERIFY(back.usedValues(1, read, &error));
        // The values read from the saved file must equal the in-memory ones cell for cell,
        // including the empty cells inside the rectangle.
        QCOMPARE(read, written);
        // Index 0,0 is cell (1,1), which holds 100+1. Index 29,11 is the cleared (30,12), still
        // inside the rectangle but empty.
        QCOMPARE(read[0][0], QVariant(101.0));
        QVERIFY(!read[29][11].isValid());
        QCOMPARE(back.numberFormat(1, 7, 3), QStringLiteral("0.00"));
    }

    // With stopAt 0 every visit returns true; with 3, the visit of row 3 returns false.
    void rowsWalkedOneAtATime_data() {
        QTest::addColumn<int>("stopAt"); // the row whose visit ends the walk; 0 none
        QTest::newRow("every row") << 0;
        QTest::newRow("stopped at row 3") << 3;
    }

    void rowsWalkedOneAtATime() {
        // Rows without a value in the middle and at the top, a formatted cell with no value beyond the used extent, and
        // a date: the walk gives each row from 1 to the last used one, as usedValues() holds them all.
        QFETCH(int, stopAt);
        // Only rows 2 and 5 hold values. The format at (9,9) lies outside the used area, so
        // usedValues yields rows 1 to 5 over columns 1 to 3.
        Workbook wb;
        QVERIFY(wb.setValue(1, 2, 1, QStringLiteral("a")));
        QVERIFY(wb.setValue(1, 2, 3, 2.5));
        QVERIFY(wb.setValue(1, 5, 2, QDate(2026, 3, 1)));
        QVERIFY(wb.setNumberFormat(1, 9, 9, QStringLiteral("0.00")));
        QList<QList<QVariant>> all;
        QString error;
        QVERIFY(wb.usedValues(1, all, &error));
        QCOMPARE(all.size(), 5);
        QList<int> rows;
        QList<QList<QVariant>> walked;
        // forEachUsedRow still returns true when the callback ends the walk early, and the row
        // whose visit returned false is recorded before the walk stops.
        QVERIFY(wb.forEachUsedRow(
            1,
            [&](int row, const QList<QVariant>& values) {
                rows << row;
                walked << values;
                return row != stopAt;
            },
            &error));
        // With stopAt 3 the walk sees rows 1 to 3; otherwise it sees all 5.
        const int seen = stopAt > 0 ? stopAt : 5;
        QCOMPARE(rows, QList<int>({1, 2, 3, 4, 5}).mid(0, seen));
        QCOMPARE(walked, all.mid(0, seen));
        // Row 2 comes as a, empty, 2.5, and row 1 as three invalid values, so missing cells are
        // padded to the used width.
        QCOMPARE(walked.value(1), (QList<QVariant>{QStringLiteral("a"), QVariant(), 2.5}));
        QCOMPARE(walked.value(0), QList<QVariant>(3));
    }

    // Writes text, numbers, a boolean, dates and coloured number formats to two sheets and saves
    // over an existing file. The result is then read both with openpyxl and with Workbook::open.
    void writtenSheetReadByOpenpyxl() {
        Workbook wb;
        QVERIFY(wb.setSheetName(1, QStringLiteral("Declarante")));
        const int second = wb.addSheet();
        QVERIFY(wb.setSheetName(second, QStringLiteral("Tabela de Orvelim")));

        const QString intFormat = QStringLiteral("[Blue]#,##0;[Red]-#,##0");
        const QString decFormat = QStringLiteral("[Blue]#,##0.00########;[Red]-#,##0.00########");
        // An empty format means none was set: openpyxl must then report General, while Workbook
        // must report empty text.
        struct Expected {
            int sheet, row, column;
            QVariant value;
            QString format;
        };
        // The rows cover text that must stay text under @ (the leading zero of the CNPJ), XML
        // special characters and accents, and negative and fractional numbers under two-part
        // formats. They also cover a boolean, and runs of spaces with a trailing one.
        const QList<Expected> cells = {
            {1, 1, 1, QStringLiteral("CNPJ"), {}},
            {1, 1, 2, QStringLiteral("XNOME"), {}},
            {1, 2, 1, QStringLiteral("01234567000189"), QStringLiteral("@")},
            {1, 2, 2, QStringLiteral("Comércio de Açúcar & Café <Ltda> \"São João\""), QStringLiteral("@")},
            {2, 1, 1, QStringLiteral("CPROD"), {}},
            {2, 2, 1, 123456789.0, intFormat},
            {2, 2, 2, -42.0, intFormat},
            {2, 2, 3, 1234.5678, decFormat},
            {2, 3, 3, -0.01, decFormat},
            {2, 3, 5, true, {}},
            {2, 4, 1, QStringLiteral("linha  com   espaços "), {}},
        };
        for (const Expected& e : cells) {
            if (!e.format.isEmpty())
                QVERIFY(wb.setNumberFormat(e.sheet, e.row, e.column, e.format));
            QVERIFY(wb.setValue(e.sheet, e.row, e.column, e.value));
        }
        // Dates are written with no format given; the checks below expect dd/mm/yyyy on D3 and
        // midnight as its time.
        QVERIFY(wb.setValue(2, 3, 4, QDate(2024, 2, 29)));
        QVERIFY(wb.setValue(2, 3, 6, QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58))));
        // A3 on sheet 1 gets a format and no value; usedExtent later shows it does not extend the
        // used rows.
        QVERIFY(wb.setNumberFormat(1, 3, 1, QStringLiteral("@"))); // formatted but empty
        wb.autoFitColumns(1);
        wb.autoFitColumns(2);
        // Column B holds the longer texts, so after fitting it must be wider than A, and the saved
        // file must record its width.
        QVERIFY(wb.columnWidth(1, 2) > wb.columnWidth(1, 1));

        const QString file = m_dir.filePath(QStringLiteral("escrito.xlsx"));
        // A file already at the path proves that saveAs replaces it. Afterwards, no hidden file
        // whose name starts with .escrito may remain in the directory.
        QVERIFY(gravaArquivo(file, "an older file"));
        QString error;
        QVERIFY2(wb.saveAs(file, &error), qPrintable(error));
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral(".escrito*")}, QDir::Files | QDir::Hidden),
                 QStringList());

        const QJsonObject dump = dumpWithOpenpyxl(file);
        const QJsonArray sheets = dump.value(QLatin1String("sheets")).toArray();
        QCOMPARE(sheets.size(), 2);
        QCOMPARE(sheets.at(0).toObject().value(QLatin1String("name")).toString(), QStringLiteral("Declarante"));
        QCOMPARE(sheets.at(1).toObject().value(QLatin1String("name")).toString(), QStringLiteral("Tabela de Orvelim"));
        for (const Expected& e : cells) {
            // JSON sheets are indexed from 0 and workbook sheets from 1, and cells are keyed by
            // names such as B2.
            const QJsonArray got = sheets.at(e.sheet - 1)
                                       .toObject()
                                       .value(QLatin1String("cells"))
                                       .toObject()
                                       .value(cellName(e.row, e.column))
                                       .toArray();
            QVERIFY2(got.size() == 2, qPrintable(cellName(e.row, e.column)));
            // Through QJsonValue, numbers come back as double, which is why the expected values
            // are written as doubles.
            QCOMPARE(got.at(0).toVariant(), e.value);
            QCOMPARE(got.at(1).toString(), e.format.isEmpty() ? QStringLiteral("General") : e.format);
        }
        const QJsonObject tabela = sheets.at(1).toObject().value(QLatin1String("cells")).toObject();
        // D3 is (3,4): its date comes back as a datetime at midnight under dd/mm/yyyy, and F3
        // keeps its time to the second.
        QCOMPARE(tabela.value(QLatin1String("D3")).toArray().at(0).toObject().value(QLatin1String("date")).toString(),
                 QStringLiteral("2024-02-29T00:00:00"));
        QCOMPARE(tabela.value(QLatin1String("D3")).toArray().at(1).toString(), QStringLiteral("dd/mm/yyyy"));
        QCOMPARE(tabela.value(QLatin1String("F3")).toArray().at(0).toObject().value(QLatin1String("date")).toString(),
                 QStringLiteral("2023-12-31T23:59:58"));
        QVERIFY(sheets.at(0).toObject().value(QLatin1String("widths")).toObject().contains(QLatin1String("B")));

        // And our own reader sees the same.
        Workbook back;
        QVERIFY2(back.open(file, &error), qPrintable(error));
        QCOMPARE(back.sheetNames(), wb.sheetNames());
        for (const Expected& e : cells) {
            QCOMPARE(back.value(e.sheet, e.row, e.column), e.value);
            // Here an unformatted cell must give empty text, not General.
            QCOMPARE(back.numberFormat(e.sheet, e.row, e.column), e.format);
        }
        QVERIFY(back.isDate(2, 3, 4));
        QCOMPARE(back.usedExtent(1).lastRow, 2); // the formatted empty A3 is not "used"
        // Column 6 is F3, the date-time, which is the rightmost value on sheet 2.
        QCOMPARE(back.usedExtent(2).lastColumn, 6);
    }

    // Reads a package written by openpyxl and checks shared and inline strings, a date, booleans
    // and a negative fraction. It also checks built-in and custom formats and the used rectangle
    // of both sheets.
    void readsOpenpyxlFixture() {
        Workbook wb;
        QString error;
        QVERIFY2(wb.open(Fixture, &error), qPrintable(error));
        QCOMPARE(wb.sheetNames(), (QStringList{QStringLiteral("Dados"), QStringLiteral("Inline")}));

        // The extent is 5 rows by 6 columns, and usedValues fills that whole rectangle, with empty
        // cells as invalid variants.
        const Workbook::Extent extent = wb.usedExtent(1);
        QCOMPARE(extent.lastRow, 5);
        QCOMPARE(extent.lastColumn, 6); // G1 only has a format
        QList<QList<QVariant>> v;
        QVERIFY2(wb.usedValues(1, v, &error), qPrintable(error));
        QCOMPARE(v.size(), 5);
        QCOMPARE(v.at(0).size(), 6);
        QCOMPARE(v[0][0], QVariant(QStringLiteral("CNPJ"))); // a phonetic run is not part of the text
        QCOMPARE(v[0][1], QVariant(QStringLiteral("Descrição")));
        QCOMPARE(v[1][0], QVariant(QStringLiteral("01234567000189")));
        QCOMPARE(v[1][1], QVariant(QStringLiteral("Açúcar refinado")));
        QCOMPARE(v[1][2], QVariant(1234.5));
        // By default, usedValues converts cells under a date format to QDateTime.
        QCOMPARE(v[1][3].toDateTime().date(), QDate(2024, 2, 29));
        QCOMPARE(v[1][4], QVariant(true));
        QVERIFY(!v[2][1].isValid()); // empty cell inside the range
        QCOMPARE(v[2][2], QVariant(42.0));
        QCOMPARE(v[2][4], QVariant(false));
        QCOMPARE(v[3][0], QVariant(QStringLiteral("Açúcar refinado")));
        QVERIFY(!v[3][1].isValid());
        QCOMPARE(v[4][5], QVariant(-0.125));

        // value() gives the raw serial while usedValues converts it. 45351 is 2024-02-29, as
        // serials() checks, and passing false as the last argument of usedValues keeps the serial.
        QCOMPARE(wb.value(1, 2, 4), QVariant(45351.0)); // the raw serial
        QVERIFY(wb.isDate(1, 2, 4));
        QVERIFY(!wb.isDate(1, 2, 3));
        QCOMPARE(wb.numberFormat(1, 2, 3), QStringLiteral("#,##0.00")); // built-in format 4
        QCOMPARE(wb.numberFormat(1, 1, 7), QStringLiteral("@"));
        QList<QList<QVariant>> raw;
        QVERIFY(wb.usedValues(1, raw, &error, false));
        QCOMPARE(raw[1][3], QVariant(45351.0));

        // On the Inline sheet, a row with no values inside the range comes as four invalid cells.
        // Rich text comes as its plain text, and a formula cell gives its stored result.
        QVERIFY2(wb.usedValues(2, v, &error), qPrintable(error));
        const QList<QList<QVariant>> inlineSheet = {
            {QStringLiteral("Preço"), 7.0, true, {}},
            {{}, {}, {}, {}},
            {QStringLiteral("rich text"), {}, QStringLiteral("terceira"), {}},
            {QStringLiteral("formula result"), {}, {}, 2500.0},
        };
        QCOMPARE(v, inlineSheet);
    }

    // Serials count 1900-01-01 as 1 and include the non-existent 1900-02-29 as 60, so 59 is 28
    // February and 61 is 1 March. 45351 − 45291 = 60, the 31 days of January and 29 of February
    // 2024, and 86398/86400 of a day is 23:59:58.
    void serials_data() {
        QTest::addColumn<double>("serial");
        QTest::addColumn<QDateTime>("dateTime");
        QTest::newRow("first day") << 1.0 << QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC);
        QTest::newRow("before the fictitious day") << 59.0 << QDateTime(QDate(1900, 2, 28), QTime(0, 0), Qt::UTC);
        QTest::newRow("after it") << 61.0 << QDateTime(QDate(1900, 3, 1), QTime(0, 0), Qt::UTC);
        QTest::newRow("leap day 2024") << 45351.0 << QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::UTC);
        QTest::newRow("noon") << 45351.5 << QDateTime(QDate(2024, 2, 29), QTime(12, 0), Qt::UTC);
        QTest::newRow("last second") << 45291.0 + 86398.0 / 86400.0
                                     << QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58), Qt::UTC);
    }
    // fromSerial must match to the second in UTC. toSerial is compared within 1e-9, because a
    // fraction of a day such as 86398/86400 is not exact in binary.
    void serials() {
        QFETCH(double, serial);
        QFETCH(QDateTime, dateTime);
        QCOMPARE(Workbook::fromSerial(serial), dateTime);
        QVERIFY(qAbs(Workbook::toSerial(dateTime) - serial) < 1e-9);
    }

    // Only codes outside brackets and quotes may count: the d of [Red] and the quoted dm must not
    // make a date, and the E of 0.00E+00 is no date code. By contrast, [h] and a format after a
    // [$-416] prefix are dates.
    void dateFormats_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("isDate");
        QTest::newRow("general") << QStringLiteral("General") << false;
        QTest::newRow("text") << QStringLiteral("@") << false;
        QTest::newRow("thousands") << QStringLiteral("#,##0.00") << false;
        QTest::newRow("colours") << QStringLiteral("[Blue]#,##0;[Red]-#,##0") << false;
        QTest::newRow("scientific") << QStringLiteral("0.00E+00") << false;
        QTest::newRow("quoted letters") << QStringLiteral("0.00 \"dm\"") << false;
        QTest::newRow("day first") << QStringLiteral("dd/mm/yyyy") << true;
        QTest::newRow("date and time") << QStringLiteral("dd/mm/yyyy hh:mm:ss") << true;
        QTest::newRow("elapsed hours") << QStringLiteral("[h]:mm:ss") << true;
        QTest::newRow("locale prefix") << QStringLiteral("[$-416]d/m/yyyy") << true;
    }
    void dateFormats() {
        QFETCH(QString, format);
        QFETCH(bool, isDate);
        QCOMPARE(Workbook::isDateFormat(format), isDate);
    }

    // Each row swaps one part of the fixture for content that Workbook::open must refuse instead
    // of reading or expanding it.
    void hostileFilesRefused_data() {
        QTest::addColumn<QString>("part");
        QTest::addColumn<QByteArray>("content");
        const QByteArray head = "<?xml version=\"1.0\"?><worksheet "
                                "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
        const QByteArray tail = "</sheetData></worksheet>";
        const QString sheet = QStringLiteral("xl/worksheets/sheet1.xml");
        // Both DOCTYPE rows define entities, one nested and one naming a system file; opening must
        // fail rather than resolve them.
        QTest::newRow("doctype with entities")
            << sheet
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;\">]>"
                          "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"str\"><v>&b;</v></c></row>"
                          "</sheetData></worksheet>");
        QTest::newRow("external entity")
            << sheet
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                          "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"str\"><v>&x;</v></c></row>"
                          "</sheetData></worksheet>");
        QTest::newRow("not well-formed") << sheet << QByteArray(head + "<row r=\"1\"><c r=\"A1\"><v>1</c>" + tail);
        // Shared string indexes outside the table, 999 or −1, are refused.
        QTest::newRow("shared string out of range")
            << sheet << QByteArray(head + "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>999</v></c></row>" + tail);
        QTest::newRow("negative shared string")
            << sheet << QByteArray(head + "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>-1</v></c></row>" + tail);
        // XFE is one column past XFD, the 16384th, and 1048577 is one row past 1048576, the corner
        // that hugeUsedAreaRefused matches with MaxColumns and MaxRows.
        QTest::newRow("cell beyond the last column")
            << sheet << QByteArray(head + "<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>" + tail);
        QTest::newRow("row beyond the last row")
            << sheet << QByteArray(head + "<row r=\"1048577\"><c><v>1</v></c></row>" + tail);
        QTest::newRow("garbage reference")
            << sheet << QByteArray(head + "<row r=\"1\"><c r=\"1A\"><v>1</v></c></row>" + tail);
        // A comma decimal is not a number, and zz is no cell type.
        QTest::newRow("number that is not one")
            << sheet << QByteArray(head + "<row r=\"1\"><c r=\"A1\"><v>1,5</v></c></row>" + tail);
        QTest::newRow("unknown cell type")
            << sheet << QByteArray(head + "<row r=\"1\"><c r=\"A1\" t=\"zz\"><v>1</v></c></row>" + tail);
        // A workbook listing no sheets, and a sheet whose relationship to its part is missing, are
        // refused too.
        QTest::newRow("workbook without sheets")
            << QStringLiteral("xl/workbook.xml")
            << QByteArray("<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/"
                          "spreadsheetml/2006/main\"><sheets/></workbook>");
        QTest::newRow("sheet without a part")
            << QStringLiteral("xl/_rels/workbook.xml.rels")
            << QByteArray("<?xml version=\"1.0\"?><Relationships "
                          "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>");
    }
    void hostileFilesRefused() {
        QFETCH(QString, part);
        QFETCH(QByteArray, content);
        const QString file = m_dir.filePath(QStringLiteral("hostil.xlsx"));
        QFile::remove(file);
        QVERIFY(fixtureWith(file, part, content));
        Workbook wb;
        // Gives the workbook content, so the checks after the refusal show that it was dropped.
        QVERIFY(wb.setValue(1, 1, 1, QStringLiteral("previous")));
        QString error;
        QVERIFY(!wb.open(file, &error));
        QVERIFY(!error.isEmpty());
        // A refused file leaves a new, empty workbook.
        QCOMPARE(wb.sheetCount(), 1);
        QCOMPARE(wb.usedExtent(1).lastRow, 0);
    }

    void valueFormsRead_data() {
        // Plain forms, and forms that are rare in written files but that the reader has always taken.
        QTest::addColumn<QByteArray>("cells");
        // B1 under t=s with index 0 or 1 reads the fixture's shared strings CNPJ and Descrição.
        QTest::addColumn<QVariant>("a1");
        QTest::addColumn<QVariant>("b1");
        QTest::newRow("plain") << QByteArray("<row r=\"1\"><c r=\"A1\"><v>12.5</v></c><c r=\"B1\" t=\"s\"><v>0</v></c>"
                                             "</row>")
                               << QVariant(12.5) << QVariant(QStringLiteral("CNPJ"));
        // Blanks and newlines around a value are ignored, and -1E3 reads as −1000.
        QTest::newRow("spaces and exponent")
            << QByteArray("<row r=\"1\"><c r=\"A1\"><v> -1E3 </v></c><c r=\"B1\" t=\"s\"><v>\n1\n</v></c></row>")
            << QVariant(-1000.0) << QVariant(QStringLiteral("Descrição"));
        // A no-break space, U+00A0, around a value is ignored like a blank, and 1 under t=b reads
        // as true.
        QTest::newRow("no-break space around values")
            << QByteArray("<row r=\"1\"><c r=\"A1\"><v>5&#xA0;</v></c><c r=\"B1\" t=\"b\"><v>&#xA0;1</v></c></row>")
            << QVariant(5.0) << QVariant(true);
        // A leading + and a missing leading 0 are accepted.
        QTest::newRow("sign and leading point")
            << QByteArray("<row r=\"1\"><c r=\"A1\"><v>+7</v></c><c r=\"B1\"><v>.25</v></c></row>") << QVariant(7.0)
            << QVariant(0.25);
        // Without r attributes, a row is the next row and each cell the next column, here A1 and
        // B1.
        QTest::newRow("rows and cells without references")
            << QByteArray("<row><c><v>1</v></c><c t=\"str\"><v>dois</v></c></row>") << QVariant(1.0)
            << QVariant(QStringLiteral("dois"));
        // &#x31; is the character 1, and the text of the child x element is dropped, so A1 reads
        // 12. References may be lower case, and a boolean may be spelled true.
        QTest::newRow("lower-case reference, character reference, element inside a value")
            << QByteArray("<row r=\"1\"><c r=\"a1\"><v>&#x31;<x>9</x>2</v></c><c r=\"b1\" t=\"b\"><v>true</v></c>"
                          "</row>")
            << QVariant(12.0) << QVariant(true);
        // Runs of inline rich text are joined, the phonetic run under rPh is left out, and an
        // error cell reads as its text.
        QTest::newRow("inline rich text without its phonetic run")
            << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><r><t>ab</t></r><r><t xml:space=\"preserve\">"
                          " c</t></r><rPh><t>x</t></rPh></is></c><c r=\"B1\" t=\"e\"><v>#N/A</v></c></row>")
            << QVariant(QStringLiteral("ab c")) << QVariant(QStringLiteral("#N/A"));
        // Elements with a namespace prefix read like plain ones, and a t=d ISO date becomes its
        // serial.
        QTest::newRow("prefixed elements")
            << QByteArray("<m:row r=\"1\" xmlns:m=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                          "<m:c r=\"A1\"><m:v>4</m:v></m:c><m:c r=\"B1\" t=\"d\"><m:v>2024-02-29</m:v></m:c></m:row>")
            << QVariant(4.0) << QVariant(Workbook::toSerial(QDateTime(QDate(2024, 2, 29), QTime(0, 0))));
    }
    void valueFormsRead() {
        QFETCH(QByteArray, cells);
        QFETCH(QVariant, a1);
        QFETCH(QVariant, b1);
        const QString file = m_dir.filePath(QStringLiteral("formas.xlsx"));
        QVERIFY(fixtureWithSheet(file, cells));
        Workbook wb;
        QString error;
        QVERIFY2(wb.open(file, &error), qPrintable(error));
        QCOMPARE(wb.value(1, 1, 1), a1);
        QCOMPARE(wb.value(1, 1, 2), b1);
        // A last column of 2 confirms that both values landed in A and B, not further right.
        QCOMPARE(wb.usedExtent(1).lastColumn, 2);
    }

    // The refusal text names the part, the fault and the offending value, followed by a linha
    // number, and is compared in full.
    void refusalNamesTheFault_data() {
        QTest::addColumn<QByteArray>("cells");
        QTest::addColumn<QString>("message");
        QTest::newRow("shared text out of range")
            << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>999</v></c></row>")
            << QStringLiteral("A parte \"xl/worksheets/sheet1.xml\" da pasta de trabalho está danificada: texto "
                              "compartilhado inexistente \"999\" (linha 1).");
        QTest::newRow("number that is not one")
            << QByteArray("<row r=\"1\"><c r=\"A1\"><v>1,5</v></c></row>")
            << QStringLiteral("A parte \"xl/worksheets/sheet1.xml\" da pasta de trabalho está danificada: número "
                              "inválido \"1,5\" (linha 1).");
    }
    void refusalNamesTheFault() {
        QFETCH(QByteArray, cells);
        QFETCH(QString, message);
        const QString file = m_dir.filePath(QStringLiteral("recusada.xlsx"));
        QVERIFY(fixtureWithSheet(file, cells));
        Workbook wb;
        QString error;
        QVERIFY(!wb.open(file, &error));
        QCOMPARE(error, message);
    }

    // Plain text, an empty file and the first 600 bytes of the fixture must all be refused as
    // packages.
    void notAWorkbook_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text") << QByteArray("CNPJ;XNOME\r\n01234567000189;Empresa\r\n");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut zip") << leArquivo(Fixture).left(600);
    }
    void notAWorkbook() {
        QFETCH(QByteArray, content);
        const QString file = m_dir.filePath(QStringLiteral("naoplanilha.xlsx"));
        QVERIFY(gravaArquivo(file, content));
        Workbook wb;
        QString error;
        QVERIFY(!wb.open(file, &error));
        QVERIFY(!error.isEmpty());
        // A missing file is refused with its name in the error text.
        QVERIFY(!wb.open(m_dir.filePath(QStringLiteral("nao_existe.xlsx")), &error));
        QVERIFY(error.contains(QLatin1String("nao_existe.xlsx")));
    }

    void hugeUsedAreaRefused() {
        // One cell at the far corner: the rectangle from A1 would hold 17 billion values.
        const QString file = m_dir.filePath(QStringLiteral("canto.xlsx"));
        QVERIFY(fixtureWith(file, QStringLiteral("xl/worksheets/sheet1.xml"),
                            "<?xml version=\"1.0\"?><worksheet><sheetData><row r=\"1048576\"><c r=\"XFD1048576\">"
                            "<v>1</v></c></row></sheetData></worksheet>"));
        Workbook wb;
        QString error;
        // Opening succeeds and the extent reaches MaxRows by MaxColumns; only building the
        // rectangle is refused.
        QVERIFY2(wb.open(file, &error), qPrintable(error));
        QCOMPARE(wb.usedExtent(1).lastRow, Workbook::MaxRows);
        QCOMPARE(wb.usedExtent(1).lastColumn, Workbook::MaxColumns);
        QList<QList<QVariant>> values;
        // usedValues fails with grande demais in the error and leaves values empty.
        QVERIFY(!wb.usedValues(1, values, &error));
        QVERIFY(error.contains(QLatin1String("grande demais")));
        QVERIFY(values.isEmpty());
        // Walked a row at a time, it is refused before any row.
        error.clear();
        // visits counts callback calls, which must stay at zero.
        int visits = 0;
        QVERIFY(!wb.forEachUsedRow(
            1,
            [&visits](int, const QList<QVariant>&) {
                ++visits;
                return true;
            },
            &error));
        QVERIFY(error.contains(QLatin1String("grande demais")));
        QCOMPARE(visits, 0);
    }

    void failedSaveKeepsTarget() {
        // A sheet name the writer refuses, taken from a hostile file, makes the save fail.
        const QString source = m_dir.filePath(QStringLiteral("nome_ruim.xlsx"));
        QByteArray workbookXml = "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/"
                                 "spreadsheetml/2006/main\" xmlns:r=\"http://schemas.openxmlformats.org/"
                                 "officeDocument/2006/relationships\"><sheets><sheet name=\"a[1]\" sheetId=\"1\" "
                                 "r:id=\"rId1\"/></sheets></workbook>";
        // The reader takes a[1] as the first sheet's name, which the writer then refuses on save.
        QVERIFY(fixtureWith(source, QStringLiteral("xl/workbook.xml"), workbookXml));
        Workbook wb;
        QString error;
        QVERIFY2(wb.open(source, &error), qPrintable(error));
        QCOMPARE(wb.sheetName(1), QStringLiteral("a[1]"));
        const QString target = m_dir.filePath(QStringLiteral("alvo.xlsx"));
        // The target holds earlier content, which must be intact after the failed save, with no
        // hidden .alvo file left beside it.
        QVERIFY(gravaArquivo(target, "previous workbook"));
        QVERIFY(!wb.saveAs(target, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(leArquivo(target), QByteArray("previous workbook"));
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral(".alvo*")}, QDir::Files | QDir::Hidden), QStringList());
        // Saving into a directory that does not exist fails as well.
        QVERIFY(!wb.saveAs(m_dir.filePath(QStringLiteral("sem_pasta/x.xlsx")), &error));
    }
};

QTEST_GUILESS_MAIN(TestWorkbook)
#include "TestWorkbook.moc"
