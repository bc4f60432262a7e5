#pragma once

#include <QIODevice>
#include <QString>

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
    class Package; // the reading of one zip package, with its state
    static bool read(QIODevice& device, const QString& name, Workbook& workbook, const Limits& limits, QString* error);
};
