#pragma once

#include <QIODevice>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class Workbook;

// Reads a workbook in the XLSX format (a zip package of XML parts) into a Workbook, through minizip and Qt's XML
// stream reader: every sheet by name and in order (chart sheets as empty grids), each cell's value (text, number,
// boolean; a formula gives its stored result; a date stays a serial number with its date format) and its number
// format. A DOCTYPE is refused and no entity is expanded; sizes, counts, depth and cells are bounded, and each part
// is read once, so a hostile file is refused with a message instead of exhausting the memory or the time.
class XlsxReader {
public:
    // What one read accepts; beyond it the workbook is refused with a message.
    struct Limits {
        qint64 partBytes = qint64(256) * 1024 * 1024;     // bytes of one XML part once inflated
        qint64 workbookBytes = qint64(512) * 1024 * 1024; // bytes of all the parts read, together, once inflated
        qint64 cells = 3 * 1000 * 1000;                   // cells of the whole workbook that hold a value or a format
        qint64 sharedStrings = 3 * 1000 * 1000;           // entries of the shared texts
        int sheets = 1000;
        qint64 milliseconds = 120 * 1000; // the whole read
    };

    // Replaces `workbook` with the workbook that `device` holds (a device with random access; opened for reading
    // here when it is not open). False with the user's message in `error` when it is not an XLSX workbook, is
    // damaged or exceeds the limits; `workbook` is then a new, empty one.
    static bool read(QIODevice& device, Workbook& workbook, QString* error = nullptr);
    static bool read(QIODevice& device, Workbook& workbook, const Limits& limits, QString* error);
    // The same for the file `path`; the messages name the file.
    static bool read(const QString& path, Workbook& workbook, QString* error = nullptr);
    static bool read(const QString& path, Workbook& workbook, const Limits& limits, QString* error);

private:
    friend class XlsxRowReader;
    class Package; // the reading of one zip package, with its state
    static bool read(QIODevice& device, const QString& name, Workbook& workbook, const Limits& limits, QString* error);
};

// A workbook file read a sheet at a time, whose rows are handed out as Workbook::forEachUsedRow() hands them out
// without the sheet's cells ever being held together: open() reads and checks every part as XlsxReader::read() does
// (the same limits, the same messages) and keeps only the shared texts, the cell styles and each sheet's extent;
// forEachUsedRow() then inflates the sheet's part again, in pieces, and hands each row out once its cells are read.
// The memory of a reading follows what its caller keeps of the rows, and all of it is taken on the caller's thread.
class XlsxRowReader {
public:
    enum class Opened {
        Rows,   // the rows are read from the file
        Whole,  // the workbook holds what a reading a row at a time cannot give as read() would (a sheet whose cells
                // are not in order, a value not in its plain form, a part missing): read it with XlsxReader::read()
        Failed, // not a workbook, damaged or beyond the limits; the error is set
    };

    XlsxRowReader();
    ~XlsxRowReader();
    XlsxRowReader(const XlsxRowReader&) = delete;
    XlsxRowReader& operator=(const XlsxRowReader&) = delete;

    // `turn` is called between pieces of the reading, every few milliseconds, here and in forEachUsedRow(): the
    // caller's thread may keep a window alive with it.
    Opened open(const QString& path, QString* error = nullptr, std::function<void()> turn = {});
    Opened open(const QString& path, const XlsxReader::Limits& limits, QString* error, std::function<void()> turn);

    int sheetCount() const;
    QString sheetName(int sheet) const;
    // As Workbook::forEachUsedRow() on the workbook that XlsxReader::read() gives. False with `error` set as well
    // when the file no longer reads as it did in open().
    bool forEachUsedRow(int sheet, const std::function<bool(int row, const QList<QVariant>& values)>& visit,
                        QString* error = nullptr, bool datesAsDateTime = true);

private:
    struct State;
    class Rows;
    std::unique_ptr<State> d;
};
