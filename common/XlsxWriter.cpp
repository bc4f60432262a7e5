/*
 * Turns a Workbook, or one sheet streamed cell by cell, into XLSX bytes through libxlsxwriter.
 * Book owns one library workbook bound to a QTemporaryFile by name. The library writes that file
 * only when the workbook is closed, so Book::finish closes it, reopens the file and copies it to
 * the caller's device. Rows and columns are numbered from 1 on this side and from 0 in the
 * library. XlsxWriter::produce and XlsxSheetWriter both keep the first library failure or message
 * and hand it to finish, which reports it instead of copying.
 */
#include "XlsxWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryFile>

#include "AtomicWrite.h"
#include "Workbook.h"

#include <xlsxwriter.h>

namespace {

// A null `error` means the caller wants no message; the text is dropped.
void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// One workbook that the library writes into a temporary file of its own choosing by name; finish() copies the
// bytes to a device. Number formats are made once per code, in the order the cells first use them.
class Book {
public:
    // The "XXXXXX" is replaced with a unique part when the file is opened, and the open creates
    // the file so the name is ours before the library writes to it by name.
    Book() : m_temp(QDir::temp().filePath(QStringLiteral("kvt-xlsx-XXXXXX.xlsx"))) {
        if (!m_temp.open()) {
            m_reason = QStringLiteral("não foi possível criar um arquivo temporário (%1)").arg(m_temp.errorString());
            return;
        }
        // The library takes a path in the local 8-bit encoding; it returns null when it cannot
        // make the workbook, which isValid() then reports.
        m_book = workbook_new(QFile::encodeName(m_temp.fileName()).constData());
        if (!m_book)
            m_reason = QStringLiteral("não foi possível criar um arquivo temporário");
    }
    ~Book() {
        // Frees the library's memory when finish() was not reached.
        if (m_book)
            workbook_close(m_book);
    }
    // A copy would share m_book and close it twice.
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    // False also after finish(), which nulls m_book.
    bool isValid() const { return m_book; }
    const QString& reason() const { return m_reason; }

    // The library returns null for a name it refuses; produce() and XlsxSheetWriter treat that as
    // an invalid sheet name.
    lxw_worksheet* addSheet(const QString& name) { return workbook_add_worksheet(m_book, name.toUtf8().constData()); }
    // The same column is first and last, so only that column changes; column 3 is library column
    // 2.
    void setColumn(lxw_worksheet* ws, int column, double width) {
        worksheet_set_column(ws, lxw_col_t(column - 1), lxw_col_t(column - 1), width, nullptr);
    }
    // Row 4, column 2 reaches the library as (3, 1); an empty format gives the general one.
    lxw_error writeString(lxw_worksheet* ws, int row, int column, const QString& text, const QString& format) {
        return worksheet_write_string(ws, lxw_row_t(row - 1), lxw_col_t(column - 1), text.toUtf8().constData(),
                                      formatFor(format));
    }
    lxw_error writeNumber(lxw_worksheet* ws, int row, int column, double number, const QString& format) {
        return worksheet_write_number(ws, lxw_row_t(row - 1), lxw_col_t(column - 1), number, formatFor(format));
    }
    lxw_error writeBoolean(lxw_worksheet* ws, int row, int column, bool value, const QString& format) {
        return worksheet_write_boolean(ws, lxw_row_t(row - 1), lxw_col_t(column - 1), value ? 1 : 0, formatFor(format));
    }
    lxw_error writeBlank(lxw_worksheet* ws, int row, int column, const QString& format) {
        return worksheet_write_blank(ws, lxw_row_t(row - 1), lxw_col_t(column - 1), formatFor(format));
    }

    // Closes the workbook (which writes the file unless `failureText` or `failure` tell an earlier failure) and
    // copies the file to `device`. False with the reason.
    bool finish(QIODevice& device, lxw_error failure, QString failureText, QString& reason) {
        // Always closed: it frees the library's memory, and writes the file when nothing failed before.
        const lxw_error closed = workbook_close(m_book);
        // Nulled so the destructor does not close the workbook a second time.
        m_book = nullptr;
        // The caller's text wins over the earlier library code, which wins over the close's own
        // result: a refused sheet name is reported as such even when the close succeeds.
        if (failureText.isEmpty() && failure != LXW_NO_ERROR)
            failureText = QString::fromUtf8(lxw_strerror(failure));
        if (failureText.isEmpty() && closed != LXW_NO_ERROR)
            failureText = QString::fromUtf8(lxw_strerror(closed));
        if (!failureText.isEmpty()) {
            reason = failureText;
            return false;
        }
        // The library wrote through its own handle: the file's size is read anew.
        m_temp.close();
        // Reopening the same file reads it from its start.
        if (!m_temp.open()) {
            reason = m_temp.errorString();
            return false;
        }
        QByteArray chunk;
        while (!m_temp.atEnd()) {
            // Read in 256 KiB pieces so a large sheet is never held whole in memory; an empty read
            // before the end is a read error.
            chunk = m_temp.read(256 * 1024);
            if (chunk.isEmpty()) {
                reason = m_temp.errorString();
                return false;
            }
            // A short write counts as a failure of the device.
            if (device.write(chunk) != chunk.size()) {
                reason = device.errorString();
                return false;
            }
        }
        return true;
    }

private:
    // Each distinct code gets one library format, made on its first use and reused after: a
    // thousand cells with "0.00" share one format.
    lxw_format* formatFor(const QString& code) {
        if (code.isEmpty())
            return nullptr;
        auto it = m_formats.find(code);
        if (it == m_formats.end()) {
            lxw_format* f = workbook_add_format(m_book);
            format_set_num_format(f, code.toUtf8().constData());
            it = m_formats.insert(code, f);
        }
        return it.value();
    }

    // Declared before m_book, so the file outlives the workbook: the destructor body closes the
    // workbook before members are destroyed.
    QTemporaryFile m_temp;
    lxw_workbook* m_book = nullptr;
    // Set only by the constructor; empty while the book is valid.
    QString m_reason;
    // Keyed by the number-format text.
    QHash<QString, lxw_format*> m_formats;
};

} // namespace

// LXW_VERSION is the library's version macro, so the name follows the library linked in.
QString XlsxWriter::engineName() {
    return QStringLiteral("libxlsxwriter ") + QLatin1String(LXW_VERSION);
}

// produce() gives only the cause; the user's message is built around it here.
bool XlsxWriter::write(const Workbook& workbook, QIODevice& device, QString* error) {
    QString reason;
    if (produce(workbook, device, reason))
        return true;
    setError(error, QStringLiteral("Erro ao gravar a pasta de trabalho: %1").arg(reason));
    return false;
}

// The path variant hands produce() to save() as the function that fills the device.
bool XlsxWriter::write(const Workbook& workbook, const QString& path, QString* error) {
    return save(
        path, [&](QIODevice& device, QString& why) { return produce(workbook, device, why); }, error);
}

bool XlsxWriter::save(const QString& path, const std::function<bool(QIODevice&, QString&)>& fill, QString* error) {
    const QString display = QDir::toNativeSeparators(path);
    // Checked first so the message names the missing folder instead of a failed temporary file
    // there.
    if (!QFileInfo(path).dir().exists()) {
        setError(error, QStringLiteral("A pasta de \"%1\" não existe.").arg(display));
        return false;
    }
    QString reason;
    // Workbooks are exports, often into a folder the user chose: the temporary copy bears a name of its own there.
    if (commitExport(
            path,
            [&fill](QIODevice& device, QString* why) {
                // Adapts `fill`'s reference to commitExport's optional pointer; the reason is
                // passed on only on failure.
                QString texto;
                const bool ok = fill(device, texto);
                if (!ok && why)
                    *why = texto;
                return ok;
            },
            &reason))
        return true;
    setError(error, QStringLiteral("Erro ao gravar a pasta de trabalho \"%1\": %2").arg(display, reason));
    return false;
}

bool XlsxWriter::produce(const Workbook& workbook, QIODevice& device, QString& reason) {
    // A fresh Book per call, so its temporary file and format cache serve this workbook alone.
    Book book;
    if (!book.isValid()) {
        reason = book.reason();
        return false;
    }
    // A library code and a message of our own are kept apart; both go to finish(), which closes
    // the workbook even after a failure.
    lxw_error failure = LXW_NO_ERROR;
    QString failureText;
    for (const Workbook::Sheet& sheet : workbook.m_sheets) {
        lxw_worksheet* ws = book.addSheet(sheet.name);
        // A refused name ends the loop; later sheets are not added.
        if (!ws) {
            failureText = QStringLiteral("Nome de planilha inválido: \"%1\".").arg(sheet.name);
            break;
        }
        // Widths are keyed by column from 1, as Book::setColumn expects.
        for (auto it = sheet.widths.cbegin(); it != sheet.widths.cend(); ++it)
            book.setColumn(ws, it.key(), it.value());
        // The loop stops at the first cell the library refuses.
        for (auto it = sheet.cells.cbegin(); it != sheet.cells.cend() && failure == LXW_NO_ERROR; ++it) {
            const int r = Workbook::rowOf(it.key());
            const int c = Workbook::columnOf(it.key());
            // The value's type picks the call; any other type id, a null value included, becomes a
            // blank cell that keeps its number format.
            switch (it->value.typeId()) {
            case QMetaType::QString:
                failure = book.writeString(ws, r, c, it->value.toString(), it->format);
                break;
            case QMetaType::Bool:
                failure = book.writeBoolean(ws, r, c, it->value.toBool(), it->format);
                break;
            case QMetaType::Double:
                failure = book.writeNumber(ws, r, c, it->value.toDouble(), it->format);
                break;
            default:
                failure = book.writeBlank(ws, r, c, it->format);
                break;
            }
        }
        // A cell failure ends the sheets loop as well.
        if (failure != LXW_NO_ERROR)
            break;
    }
    return book.finish(device, failure, failureText, reason);
}

// The book and its one sheet, with the first failure kept so later writes do nothing.
struct XlsxSheetWriter::Private {
    Book book;
    lxw_worksheet* sheet = nullptr;
    lxw_error failure = LXW_NO_ERROR;
    QString failureText;
};

// With an invalid book the sheet stays null and isValid() gives the book's reason.
XlsxSheetWriter::XlsxSheetWriter(const QString& sheetName) : d(std::make_unique<Private>()) {
    if (!d->book.isValid())
        return;
    d->sheet = d->book.addSheet(sheetName);
    if (!d->sheet)
        d->failureText = QStringLiteral("Nome de planilha inválido: \"%1\".").arg(sheetName);
}

XlsxSheetWriter::~XlsxSheetWriter() = default;

// The book's reason comes first; a refused name is reported through failureText.
bool XlsxSheetWriter::isValid(QString* reason) const {
    if (!d->book.isValid()) {
        if (reason)
            *reason = d->book.reason();
        return false;
    }
    if (!d->sheet && reason)
        *reason = d->failureText;
    return d->sheet;
}

// Writes only while no earlier write failed; after the first failure each call returns false
// without reaching the library.
bool XlsxSheetWriter::writeString(int row, int column, const QString& text, const QString& format) {
    if (d->sheet && d->failure == LXW_NO_ERROR)
        d->failure = d->book.writeString(d->sheet, row, column, text, format);
    return d->sheet && d->failure == LXW_NO_ERROR;
}

bool XlsxSheetWriter::writeNumber(int row, int column, double number, const QString& format) {
    if (d->sheet && d->failure == LXW_NO_ERROR)
        d->failure = d->book.writeNumber(d->sheet, row, column, number, format);
    return d->sheet && d->failure == LXW_NO_ERROR;
}

// Ignored without a sheet.
void XlsxSheetWriter::setColumnWidth(int column, double width) {
    if (d->sheet)
        d->book.setColumn(d->sheet, column, width);
}

// A refused sheet name leaves the book valid; finish() then reports failureText without copying.
bool XlsxSheetWriter::finish(QIODevice& device, QString& reason) {
    if (!d->book.isValid()) {
        reason = d->book.reason();
        return false;
    }
    return d->book.finish(device, d->failure, d->failureText, reason);
}
