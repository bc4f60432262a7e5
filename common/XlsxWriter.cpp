#include "XlsxWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryFile>

#include "SaveFile.h"
#include "Workbook.h"

#include <xlsxwriter.h>

#include <dlfcn.h>

#include <type_traits>

namespace {

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// The XLSX writer and QuaZip each bring a library exporting the same zip function names with different
// signatures (QuaZip's take a QIODevice where the writer's pass a file name). Loaded side by side, whichever comes
// first in the process takes the calls of the other and the process crashes. The writer is therefore loaded into a
// link namespace of its own, where it binds only to its own dependencies.
struct XlsxWriterLibrary {
    decltype(&::workbook_new) workbook_new = nullptr;
    decltype(&::workbook_add_format) workbook_add_format = nullptr;
    decltype(&::format_set_num_format) format_set_num_format = nullptr;
    decltype(&::workbook_add_worksheet) workbook_add_worksheet = nullptr;
    decltype(&::worksheet_set_column) worksheet_set_column = nullptr;
    decltype(&::worksheet_write_string) worksheet_write_string = nullptr;
    decltype(&::worksheet_write_boolean) worksheet_write_boolean = nullptr;
    decltype(&::worksheet_write_number) worksheet_write_number = nullptr;
    decltype(&::worksheet_write_blank) worksheet_write_blank = nullptr;
    decltype(&::workbook_close) workbook_close = nullptr;
    decltype(&::lxw_strerror) lxw_strerror = nullptr;
    QString loadError;

    static const XlsxWriterLibrary& instance() {
        static const XlsxWriterLibrary library;
        return library;
    }

private:
    XlsxWriterLibrary() {
        void* handle = nullptr;
        for (const char* name : {"libxlsxwriter.so.4", "libxlsxwriter.so"}) {
            handle = dlmopen(LM_ID_NEWLM, name, RTLD_NOW | RTLD_LOCAL);
            if (handle)
                break;
        }
        if (!handle) {
            loadError =
                QStringLiteral("biblioteca libxlsxwriter não encontrada (%1)").arg(QString::fromLocal8Bit(dlerror()));
            return;
        }
        bool ok = true;
        auto bind = [&](auto& fn, const char* symbol) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, symbol));
            ok = ok && fn;
        };
        bind(workbook_new, "workbook_new");
        bind(workbook_add_format, "workbook_add_format");
        bind(format_set_num_format, "format_set_num_format");
        bind(workbook_add_worksheet, "workbook_add_worksheet");
        bind(worksheet_set_column, "worksheet_set_column");
        bind(worksheet_write_string, "worksheet_write_string");
        bind(worksheet_write_boolean, "worksheet_write_boolean");
        bind(worksheet_write_number, "worksheet_write_number");
        bind(worksheet_write_blank, "worksheet_write_blank");
        bind(workbook_close, "workbook_close");
        bind(lxw_strerror, "lxw_strerror");
        if (!ok) {
            workbook_new = nullptr;
            loadError = QStringLiteral("biblioteca libxlsxwriter incompatível");
        }
    }
};

} // namespace

QString XlsxWriter::engineName() {
    return QStringLiteral("libxlsxwriter ") + QLatin1String(LXW_VERSION);
}

bool XlsxWriter::write(const Workbook& workbook, QIODevice& device, QString* error) {
    QString reason;
    if (produce(workbook, device, reason))
        return true;
    setError(error, QStringLiteral("Erro ao gravar a pasta de trabalho: %1").arg(reason));
    return false;
}

bool XlsxWriter::write(const Workbook& workbook, const QString& path, QString* error) {
    const QString display = QDir::toNativeSeparators(path);
    if (!QFileInfo(path).dir().exists()) {
        setError(error, QStringLiteral("A pasta de \"%1\" não existe.").arg(display));
        return false;
    }
    QString reason;
    if (SaveFile::write(
            path, [&](QIODevice& device, QString& why) { return produce(workbook, device, why); }, reason))
        return true;
    setError(error, QStringLiteral("Erro ao gravar a pasta de trabalho \"%1\": %2").arg(display, reason));
    return false;
}

bool XlsxWriter::produce(const Workbook& workbook, QIODevice& device, QString& reason) {
    const XlsxWriterLibrary& lxw = XlsxWriterLibrary::instance();
    if (!lxw.workbook_new) {
        reason = lxw.loadError;
        return false;
    }
    // The library writes to a file of its own choosing by name; the bytes are then copied to the device.
    QTemporaryFile temp(QDir::temp().filePath(QStringLiteral("kvt-xlsx-XXXXXX.xlsx")));
    if (!temp.open()) {
        reason = QStringLiteral("não foi possível criar um arquivo temporário (%1)").arg(temp.errorString());
        return false;
    }
    lxw_workbook* book = lxw.workbook_new(QFile::encodeName(temp.fileName()).constData());
    if (!book) {
        reason = QStringLiteral("não foi possível criar um arquivo temporário");
        return false;
    }
    QHash<QString, lxw_format*> formats;
    auto formatFor = [&](const QString& code) -> lxw_format* {
        if (code.isEmpty())
            return nullptr;
        auto it = formats.find(code);
        if (it == formats.end()) {
            lxw_format* f = lxw.workbook_add_format(book);
            lxw.format_set_num_format(f, code.toUtf8().constData());
            it = formats.insert(code, f);
        }
        return it.value();
    };

    lxw_error failure = LXW_NO_ERROR;
    QString failureText;
    for (const Workbook::Sheet& sheet : workbook.m_sheets) {
        lxw_worksheet* ws = lxw.workbook_add_worksheet(book, sheet.name.toUtf8().constData());
        if (!ws) {
            failureText = QStringLiteral("Nome de planilha inválido: \"%1\".").arg(sheet.name);
            break;
        }
        for (auto it = sheet.widths.cbegin(); it != sheet.widths.cend(); ++it)
            lxw.worksheet_set_column(ws, lxw_col_t(it.key() - 1), lxw_col_t(it.key() - 1), it.value(), nullptr);
        for (auto it = sheet.cells.cbegin(); it != sheet.cells.cend() && failure == LXW_NO_ERROR; ++it) {
            const lxw_row_t r = lxw_row_t(Workbook::rowOf(it.key()) - 1);
            const lxw_col_t c = lxw_col_t(Workbook::columnOf(it.key()) - 1);
            lxw_format* f = formatFor(it->format);
            switch (it->value.typeId()) {
            case QMetaType::QString:
                failure = lxw.worksheet_write_string(ws, r, c, it->value.toString().toUtf8().constData(), f);
                break;
            case QMetaType::Bool:
                failure = lxw.worksheet_write_boolean(ws, r, c, it->value.toBool() ? 1 : 0, f);
                break;
            case QMetaType::Double:
                failure = lxw.worksheet_write_number(ws, r, c, it->value.toDouble(), f);
                break;
            default:
                failure = lxw.worksheet_write_blank(ws, r, c, f);
                break;
            }
        }
        if (failure != LXW_NO_ERROR)
            break;
    }
    // Always closed: it frees the library's memory, and writes the file when nothing failed before.
    const lxw_error closed = lxw.workbook_close(book);
    if (failureText.isEmpty() && failure != LXW_NO_ERROR)
        failureText = QString::fromUtf8(lxw.lxw_strerror(failure));
    if (failureText.isEmpty() && closed != LXW_NO_ERROR)
        failureText = QString::fromUtf8(lxw.lxw_strerror(closed));
    if (!failureText.isEmpty()) {
        reason = failureText;
        return false;
    }
    // The library wrote through its own handle: the file's size is read anew.
    temp.close();
    if (!temp.open()) {
        reason = temp.errorString();
        return false;
    }
    QByteArray chunk;
    while (!temp.atEnd()) {
        chunk = temp.read(64 * 1024);
        if (chunk.isEmpty()) {
            reason = temp.errorString();
            return false;
        }
        if (device.write(chunk) != chunk.size()) {
            reason = device.errorString();
            return false;
        }
    }
    return true;
}
