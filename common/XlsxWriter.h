#pragma once

#include <QIODevice>
#include <QString>

class Workbook;

// Writes a Workbook in the XLSX format through libxlsxwriter: every sheet in order with its cells' values and number
// formats and its column widths. The library is loaded at run time into a link namespace of its own (see the .cpp).
class XlsxWriter {
public:
    // Name and version of the library that writes the files.
    static QString engineName();

    // Writes `workbook` to `device`, open for writing. False with the user's message in `error` when the library is
    // missing, refuses the contents (a sheet name it does not take) or a write fails.
    static bool write(const Workbook& workbook, QIODevice& device, QString* error = nullptr);
    // Writes `workbook` to `path` through a temporary file that replaces it only when the whole file was written and
    // flushed; otherwise the earlier file stays. The messages name the file.
    static bool write(const Workbook& workbook, const QString& path, QString* error = nullptr);

private:
    // Writes through the library into a temporary file, then copies it to `device`; false with the reason.
    static bool produce(const Workbook& workbook, QIODevice& device, QString& reason);
};
