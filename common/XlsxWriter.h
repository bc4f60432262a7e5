#pragma once

#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>

class Workbook;

// Writes a Workbook in the XLSX format through libxlsxwriter: every sheet in order with its cells' values and number
// formats and its column widths.
class XlsxWriter {
public:
    // Name and version of the library that writes the files.
    static QString engineName();

    // Writes `workbook` to `device`, open for writing. False with the user's message in `error` when the library
    // refuses the contents (a sheet name it does not take) or a write fails.
    static bool write(const Workbook& workbook, QIODevice& device, QString* error = nullptr);
    // Writes `workbook` to `path` through a temporary file that replaces it only when the whole file was written and
    // flushed; otherwise the earlier file stays. The messages name the file.
    static bool write(const Workbook& workbook, const QString& path, QString* error = nullptr);
    // The same for a workbook that `fill` writes to the device it is given (false with its reason), such as an
    // XlsxSheetWriter's.
    static bool save(const QString& path, const std::function<bool(QIODevice&, QString&)>& fill,
                     QString* error = nullptr);

private:
    // Writes through the library into a temporary file, then copies it to `device`; false with the reason.
    static bool produce(const Workbook& workbook, QIODevice& device, QString& reason);
};

// One sheet written row by row straight through the library, for a table too large to be held as a Workbook first:
// no cell is kept on this side. Rows and columns are numbered from 1 and written in ascending order of rows; each
// cell comes out as XlsxWriter::write writes a Workbook cell of the same value and number format (an empty format
// is the general one).
class XlsxSheetWriter {
public:
    explicit XlsxSheetWriter(const QString& sheetName);
    ~XlsxSheetWriter();
    XlsxSheetWriter(const XlsxSheetWriter&) = delete;
    XlsxSheetWriter& operator=(const XlsxSheetWriter&) = delete;

    // False, with the reason, when no temporary file could be made or the sheet's name was refused; nothing can be
    // written then.
    bool isValid(QString* reason = nullptr) const;
    bool writeString(int row, int column, const QString& text, const QString& format = {});
    bool writeNumber(int row, int column, double number, const QString& format = {});
    void setColumnWidth(int column, double width);
    // Ends the workbook and copies it to `device`, open for writing; false with the reason.
    bool finish(QIODevice& device, QString& reason);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
