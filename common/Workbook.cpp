#include "Workbook.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUuid>
#include <QXmlStreamReader>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <xlsxwriter.h>

#include <dlfcn.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <type_traits>

namespace {

constexpr int MaxTextLength = 32767;
constexpr int MaxSheetNameLength = 31;
// What the reader accepts from one file: beyond these a workbook is refused rather than exhausting the memory.
constexpr qint64 MaxPartBytes = qint64(512) * 1024 * 1024;
constexpr qint64 MaxCells = 10 * 1000 * 1000;
constexpr qint64 MaxSharedStrings = 5 * 1000 * 1000;
constexpr int MaxSheets = 1000;
constexpr qint64 MaxUsedArea = 50 * 1000 * 1000;

const QString DefaultDateFormat = QStringLiteral("dd/mm/yyyy");
const QString DefaultDateTimeFormat = QStringLiteral("dd/mm/yyyy hh:mm:ss");

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

QDate serialBase(bool date1904) {
    return date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
}

// Built-in number formats that a file may name by number only.
QString builtinFormat(int id) {
    static const QHash<int, QString> formats = {
        {0, QString()},
        {1, QStringLiteral("0")},
        {2, QStringLiteral("0.00")},
        {3, QStringLiteral("#,##0")},
        {4, QStringLiteral("#,##0.00")},
        {9, QStringLiteral("0%")},
        {10, QStringLiteral("0.00%")},
        {11, QStringLiteral("0.00E+00")},
        {12, QStringLiteral("# ?/?")},
        {13, QStringLiteral("# ?\?/??")},
        {14, QStringLiteral("mm-dd-yy")},
        {15, QStringLiteral("d-mmm-yy")},
        {16, QStringLiteral("d-mmm")},
        {17, QStringLiteral("mmm-yy")},
        {18, QStringLiteral("h:mm AM/PM")},
        {19, QStringLiteral("h:mm:ss AM/PM")},
        {20, QStringLiteral("h:mm")},
        {21, QStringLiteral("h:mm:ss")},
        {22, QStringLiteral("m/d/yy h:mm")},
        {37, QStringLiteral("#,##0 ;(#,##0)")},
        {38, QStringLiteral("#,##0 ;[Red](#,##0)")},
        {39, QStringLiteral("#,##0.00;(#,##0.00)")},
        {40, QStringLiteral("#,##0.00;[Red](#,##0.00)")},
        {45, QStringLiteral("mm:ss")},
        {46, QStringLiteral("[h]:mm:ss")},
        {47, QStringLiteral("mmss.0")},
        {48, QStringLiteral("##0.0E+0")},
        {49, QStringLiteral("@")},
    };
    return formats.value(id);
}

// Locale-dependent built-in formats that are dates whatever their text.
bool builtinIsDate(int id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// Column letters of a cell reference ("AB12" -> 28, 12); false when it is not one.
bool parseReference(QStringView ref, int& row, int& column) {
    qsizetype i = 0;
    qint64 col = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        col = col * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (col > Workbook::MaxColumns)
            return false;
        ++i;
    }
    if (i == 0 || i == ref.size())
        return false;
    qint64 r = 0;
    for (; i < ref.size(); ++i) {
        if (!ref[i].isDigit() || ref[i].unicode() >= 128)
            return false;
        r = r * 10 + (ref[i].unicode() - '0');
        if (r > Workbook::MaxRows)
            return false;
    }
    if (r < 1)
        return false;
    row = int(r);
    column = int(col);
    return true;
}

// Resolves a relationship target against the folder of the part that names it.
QString resolvePart(const QString& baseFolder, const QString& target) {
    QString path = QDir::cleanPath(
        target.startsWith(QLatin1Char('/')) || baseFolder.isEmpty() ? target : baseFolder + QLatin1Char('/') + target);
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return path;
}

// ---------------------------------------------------------------------------------------------------------------
// Reading

struct ParsedCell {
    QVariant value;
    int style = -1;
};

struct ParsedSheet {
    QString name;
    QString part;
    QMap<quint64, ParsedCell> cells;
};

class XlsxReader {
public:
    explicit XlsxReader(const QString& path) : m_zip(path) {}

    bool read(QString* error);

    QList<ParsedSheet> sheets;
    bool date1904 = false;
    QList<QString> styleFormats; // number format per cell style
    QList<bool> styleIsDate;

private:
    bool readPart(const QString& name, bool required, const std::function<bool(QXmlStreamReader&)>& parse,
                  bool* found = nullptr);
    bool fail(const QString& text) {
        if (m_error.isEmpty())
            m_error = text;
        return false;
    }
    bool parseRelationships(QXmlStreamReader& xml, QHash<QString, QPair<QString, QString>>& rels);
    bool parseWorkbook(QXmlStreamReader& xml, QList<QPair<QString, QString>>& sheetRefs);
    bool parseSharedStrings(QXmlStreamReader& xml);
    bool parseStyles(QXmlStreamReader& xml);
    bool parseSheet(QXmlStreamReader& xml, ParsedSheet& sheet);
    QString readText(QXmlStreamReader& xml, bool skipPhonetic);

    QuaZip m_zip;
    QString m_error;
    QList<QString> m_shared;
    qint64 m_cellCount = 0;
    qint64 m_sharedChars = 0;
};

bool XlsxReader::readPart(const QString& name, bool required, const std::function<bool(QXmlStreamReader&)>& parse,
                          bool* found) {
    if (found)
        *found = false;
    if (!m_zip.setCurrentFile(name, QuaZip::csInsensitive)) {
        if (required)
            return fail(QStringLiteral("A pasta de trabalho não contém a parte \"%1\".").arg(name));
        return true;
    }
    if (found)
        *found = true;
    QuaZipFile file(&m_zip);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Não foi possível ler a parte \"%1\" da pasta de trabalho.").arg(name));
    QXmlStreamReader xml(&file);
    const bool ok = parse(xml);
    const bool tooBig = file.pos() > MaxPartBytes;
    if (!ok || tooBig || xml.hasError()) {
        if (tooBig)
            return fail(QStringLiteral("A parte \"%1\" da pasta de trabalho excede o tamanho aceito.").arg(name));
        if (xml.hasError())
            return fail(QStringLiteral("A parte \"%1\" da pasta de trabalho está danificada: %2 (linha %3).")
                            .arg(name, xml.errorString())
                            .arg(xml.lineNumber()));
        return fail(QStringLiteral("A parte \"%1\" da pasta de trabalho não pôde ser lida.").arg(name));
    }
    file.close();
    if (file.getZipError() != UNZ_OK)
        return fail(QStringLiteral("A parte \"%1\" da pasta de trabalho está danificada (compressão).").arg(name));
    return true;
}

// Common guard of every parse loop: refuses DTDs (no entity of any kind is expanded) and oversized parts.
bool guard(QXmlStreamReader& xml) {
    if (xml.tokenType() == QXmlStreamReader::DTD) {
        xml.raiseError(QStringLiteral("declaração DOCTYPE não é aceita"));
        return false;
    }
    if (xml.tokenType() == QXmlStreamReader::EntityReference) {
        xml.raiseError(QStringLiteral("referência a entidade não declarada"));
        return false;
    }
    if (xml.device() && xml.device()->pos() > MaxPartBytes) {
        xml.raiseError(QStringLiteral("parte grande demais"));
        return false;
    }
    return true;
}

QString XlsxReader::readText(QXmlStreamReader& xml, bool skipPhonetic) {
    // Collects the text of every <t> below the current element (rich text runs), without phonetic runs.
    QString text;
    int depth = 1;
    bool inT = false;
    int phoneticDepth = 0;
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (!guard(xml))
            return {};
        if (xml.isStartElement()) {
            ++depth;
            if (skipPhonetic && (xml.name() == QLatin1String("rPh") || xml.name() == QLatin1String("phoneticPr")))
                ++phoneticDepth;
            if (xml.name() == QLatin1String("t"))
                inT = true;
        } else if (xml.isEndElement()) {
            --depth;
            if (xml.name() == QLatin1String("t"))
                inT = false;
            if (skipPhonetic && (xml.name() == QLatin1String("rPh") || xml.name() == QLatin1String("phoneticPr")))
                --phoneticDepth;
        } else if (xml.isCharacters() && inT && phoneticDepth == 0) {
            text += xml.text();
            if (text.size() > MaxTextLength * 4) {
                xml.raiseError(QStringLiteral("texto longo demais"));
                return {};
            }
        }
    }
    return text;
}

bool XlsxReader::parseRelationships(QXmlStreamReader& xml, QHash<QString, QPair<QString, QString>>& rels) {
    while (!xml.atEnd()) {
        xml.readNext();
        if (!guard(xml))
            return false;
        if (xml.isStartElement() && xml.name() == QLatin1String("Relationship")) {
            const auto a = xml.attributes();
            rels.insert(a.value(QLatin1String("Id")).toString(),
                        {a.value(QLatin1String("Type")).toString(), a.value(QLatin1String("Target")).toString()});
            if (rels.size() > 100000) {
                xml.raiseError(QStringLiteral("relações demais"));
                return false;
            }
        }
    }
    return !xml.hasError();
}

bool XlsxReader::parseWorkbook(QXmlStreamReader& xml, QList<QPair<QString, QString>>& sheetRefs) {
    while (!xml.atEnd()) {
        xml.readNext();
        if (!guard(xml))
            return false;
        if (!xml.isStartElement())
            continue;
        const auto a = xml.attributes();
        if (xml.name() == QLatin1String("workbookPr")) {
            const QStringView v = a.value(QLatin1String("date1904"));
            date1904 = v == QLatin1String("1") || v == QLatin1String("true");
        } else if (xml.name() == QLatin1String("sheet")) {
            QString rid;
            for (const auto& attr : a)
                if (attr.name() == QLatin1String("id"))
                    rid = attr.value().toString();
            sheetRefs.append({a.value(QLatin1String("name")).toString(), rid});
            if (sheetRefs.size() > MaxSheets) {
                xml.raiseError(QStringLiteral("planilhas demais"));
                return false;
            }
        }
    }
    return !xml.hasError();
}

bool XlsxReader::parseSharedStrings(QXmlStreamReader& xml) {
    while (!xml.atEnd()) {
        xml.readNext();
        if (!guard(xml))
            return false;
        if (xml.isStartElement() && xml.name() == QLatin1String("si")) {
            const QString text = readText(xml, true);
            if (xml.hasError())
                return false;
            m_sharedChars += text.size();
            m_shared.append(text);
            if (m_shared.size() > MaxSharedStrings || m_sharedChars > MaxPartBytes) {
                xml.raiseError(QStringLiteral("textos demais"));
                return false;
            }
        }
    }
    return !xml.hasError();
}

bool XlsxReader::parseStyles(QXmlStreamReader& xml) {
    QHash<int, QString> custom;
    QList<int> xfFormats;
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!guard(xml))
            return false;
        if (xml.isStartElement()) {
            const auto a = xml.attributes();
            if (xml.name() == QLatin1String("numFmt")) {
                custom.insert(a.value(QLatin1String("numFmtId")).toInt(),
                              a.value(QLatin1String("formatCode")).toString());
            } else if (xml.name() == QLatin1String("cellXfs")) {
                inCellXfs = true;
            } else if (inCellXfs && xml.name() == QLatin1String("xf")) {
                xfFormats.append(a.value(QLatin1String("numFmtId")).toInt());
                if (xfFormats.size() > 100000) {
                    xml.raiseError(QStringLiteral("estilos demais"));
                    return false;
                }
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        }
    }
    if (xml.hasError())
        return false;
    for (int id : xfFormats) {
        const QString code = custom.contains(id) ? custom.value(id) : builtinFormat(id);
        styleFormats.append(code == QLatin1String("General") ? QString() : code);
        styleIsDate.append(custom.contains(id) ? Workbook::isDateFormat(code) : builtinIsDate(id));
    }
    return true;
}

bool XlsxReader::parseSheet(QXmlStreamReader& xml, ParsedSheet& sheet) {
    int currentRow = 0;
    int currentColumn = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!guard(xml))
            return false;
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("row")) {
            const QStringView r = xml.attributes().value(QLatin1String("r"));
            if (r.isEmpty()) {
                ++currentRow;
            } else {
                bool ok = false;
                const int n = r.toInt(&ok);
                if (!ok || n < 1 || n > Workbook::MaxRows) {
                    xml.raiseError(QStringLiteral("número de linha inválido \"%1\"").arg(r));
                    return false;
                }
                currentRow = n;
            }
            if (currentRow > Workbook::MaxRows) {
                xml.raiseError(QStringLiteral("linhas demais"));
                return false;
            }
            currentColumn = 0;
            continue;
        }
        if (xml.name() != QLatin1String("c"))
            continue;

        const auto a = xml.attributes();
        const QStringView ref = a.value(QLatin1String("r"));
        int row = currentRow > 0 ? currentRow : 1;
        int column = currentColumn + 1;
        if (!ref.isEmpty() && !parseReference(ref, row, column)) {
            xml.raiseError(QStringLiteral("referência de célula inválida \"%1\"").arg(ref));
            return false;
        }
        if (column > Workbook::MaxColumns) {
            xml.raiseError(QStringLiteral("colunas demais"));
            return false;
        }
        if (currentRow == 0)
            currentRow = row;
        currentColumn = column;
        const QString type = a.value(QLatin1String("t")).toString();
        const QStringView styleText = a.value(QLatin1String("s"));
        ParsedCell cell;
        cell.style = styleText.isEmpty() ? -1 : styleText.toInt();

        QString raw;
        bool hasV = false;
        QString inlineText;
        bool hasInline = false;
        int depth = 1;
        while (depth > 0 && !xml.atEnd()) {
            xml.readNext();
            if (!guard(xml))
                return false;
            if (xml.isStartElement()) {
                if (xml.name() == QLatin1String("v")) {
                    raw = xml.readElementText(QXmlStreamReader::SkipChildElements);
                    hasV = true;
                } else if (xml.name() == QLatin1String("is")) {
                    inlineText = readText(xml, true);
                    hasInline = true;
                } else {
                    ++depth;
                }
            } else if (xml.isEndElement()) {
                --depth;
            }
        }
        if (xml.hasError())
            return false;

        if (type == QLatin1String("inlineStr")) {
            if (hasInline)
                cell.value = inlineText;
        } else if (!hasV) {
            // No value: a formatted empty cell.
        } else if (type == QLatin1String("s")) {
            bool ok = false;
            const qlonglong index = raw.trimmed().toLongLong(&ok);
            if (!ok || index < 0 || index >= m_shared.size()) {
                xml.raiseError(QStringLiteral("texto compartilhado inexistente \"%1\"").arg(raw));
                return false;
            }
            cell.value = m_shared.at(index);
        } else if (type == QLatin1String("str") || type == QLatin1String("e")) {
            cell.value = raw;
        } else if (type == QLatin1String("b")) {
            cell.value = raw.trimmed() == QLatin1String("1") || raw.trimmed() == QLatin1String("true");
        } else if (type == QLatin1String("d")) {
            QDateTime dt = QDateTime::fromString(raw.trimmed(), Qt::ISODateWithMs);
            if (!dt.isValid())
                dt = QDateTime(QDate::fromString(raw.trimmed(), Qt::ISODate), QTime(0, 0));
            if (!dt.isValid()) {
                xml.raiseError(QStringLiteral("data inválida \"%1\"").arg(raw));
                return false;
            }
            cell.value = Workbook::toSerial(dt);
        } else if (type.isEmpty() || type == QLatin1String("n")) {
            bool ok = false;
            const double number = raw.trimmed().toDouble(&ok);
            if (!ok || !std::isfinite(number)) {
                xml.raiseError(QStringLiteral("número inválido \"%1\"").arg(raw));
                return false;
            }
            cell.value = number;
        } else {
            xml.raiseError(QStringLiteral("tipo de célula desconhecido \"%1\"").arg(type));
            return false;
        }
        if (!cell.value.isValid() && cell.style < 0)
            continue;
        if (++m_cellCount > MaxCells) {
            xml.raiseError(QStringLiteral("células demais"));
            return false;
        }
        sheet.cells.insert((quint64(row) << 16) | quint64(column), cell);
    }
    return !xml.hasError();
}

bool XlsxReader::read(QString* error) {
    auto done = [&](bool ok) {
        if (!ok)
            setError(error, m_error.isEmpty() ? QStringLiteral("A pasta de trabalho não pôde ser lida.") : m_error);
        return ok;
    };
    if (!m_zip.open(QuaZip::mdUnzip))
        return done(fail(QStringLiteral("O arquivo \"%1\" não é uma pasta de trabalho XLSX.")
                             .arg(QDir::toNativeSeparators(m_zip.getZipName()))));
    if (m_zip.getEntriesCount() > 100000)
        return done(fail(QStringLiteral("A pasta de trabalho contém partes demais.")));

    // The workbook part: named by the package relationships, "xl/workbook.xml" by convention.
    QString workbookPart = QStringLiteral("xl/workbook.xml");
    QHash<QString, QPair<QString, QString>> rootRels;
    if (!readPart(QStringLiteral("_rels/.rels"), false,
                  [&](QXmlStreamReader& x) { return parseRelationships(x, rootRels); }))
        return done(false);
    for (const auto& rel : std::as_const(rootRels))
        if (rel.first.endsWith(QLatin1String("/officeDocument")))
            workbookPart = resolvePart(QString(), rel.second);
    const QString workbookFolder = QFileInfo(workbookPart).path();
    const QString relsPart =
        workbookFolder + QStringLiteral("/_rels/") + QFileInfo(workbookPart).fileName() + QStringLiteral(".rels");

    QList<QPair<QString, QString>> sheetRefs;
    if (!readPart(workbookPart, true, [&](QXmlStreamReader& x) { return parseWorkbook(x, sheetRefs); }))
        return done(false);
    if (sheetRefs.isEmpty())
        return done(fail(QStringLiteral("A pasta de trabalho não contém planilhas.")));
    QHash<QString, QPair<QString, QString>> rels;
    if (!readPart(relsPart, true, [&](QXmlStreamReader& x) { return parseRelationships(x, rels); }))
        return done(false);

    QString sharedPart = workbookFolder + QStringLiteral("/sharedStrings.xml");
    QString stylesPart = workbookFolder + QStringLiteral("/styles.xml");
    for (const auto& rel : std::as_const(rels)) {
        if (rel.first.endsWith(QLatin1String("/sharedStrings")))
            sharedPart = resolvePart(workbookFolder, rel.second);
        else if (rel.first.endsWith(QLatin1String("/styles")))
            stylesPart = resolvePart(workbookFolder, rel.second);
    }
    if (!readPart(sharedPart, false, [&](QXmlStreamReader& x) { return parseSharedStrings(x); }))
        return done(false);
    if (!readPart(stylesPart, false, [&](QXmlStreamReader& x) { return parseStyles(x); }))
        return done(false);

    for (const auto& ref : std::as_const(sheetRefs)) {
        if (!rels.contains(ref.second))
            return done(fail(QStringLiteral("A planilha \"%1\" não tem parte na pasta de trabalho.").arg(ref.first)));
        ParsedSheet sheet;
        sheet.name = ref.first;
        sheet.part = resolvePart(workbookFolder, rels.value(ref.second).second);
        // Chart sheets and the like hold no cells: they are listed with an empty grid.
        if (rels.value(ref.second).first.endsWith(QLatin1String("/worksheet"))) {
            if (!readPart(sheet.part, true, [&](QXmlStreamReader& x) { return parseSheet(x, sheet); }))
                return done(false);
        }
        sheets.append(sheet);
    }
    m_zip.close();
    return done(true);
}

// Text as shown in a cell, for the width of its column.
int shownLength(const QVariant& value, const QString& format) {
    if (value.typeId() == QMetaType::QString)
        return int(value.toString().size());
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 4 : 5;
    if (!value.isValid())
        return 0;
    if (Workbook::isDateFormat(format))
        return int(format.size());
    const double number = value.toDouble();
    int decimals = 0;
    const qsizetype dot = format.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        while (dot + 1 + decimals < format.size() &&
               (format[dot + 1 + decimals] == QLatin1Char('0') || format[dot + 1 + decimals] == QLatin1Char('#')))
            ++decimals;
    }
    QString text = format.isEmpty() ? QString::number(number, 'g', 11) : QString::number(number, 'f', decimals);
    int length = int(text.size());
    if (format.contains(QLatin1Char(',')))
        length += int(std::log10(std::max(1.0, std::fabs(number)))) / 3;
    return length;
}

// ---------------------------------------------------------------------------------------------------------------
// Writing
//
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

// ---------------------------------------------------------------------------------------------------------------

Workbook::Workbook() {
    m_sheets.append(Sheet{QStringLiteral("Planilha1"), {}, {}});
}

QString Workbook::engineName() {
    return QStringLiteral("libxlsxwriter ") + QLatin1String(LXW_VERSION);
}

QStringList Workbook::sheetNames() const {
    QStringList names;
    for (const Sheet& s : m_sheets)
        names.append(s.name);
    return names;
}

QString Workbook::sheetName(int sheet) const {
    return sheet >= 1 && sheet <= sheetCount() ? m_sheets.at(sheet - 1).name : QString();
}

int Workbook::sheetIndex(const QString& name) const {
    for (int i = 0; i < sheetCount(); ++i)
        if (m_sheets.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i + 1;
    return 0;
}

bool Workbook::setSheetName(int sheet, const QString& name, QString* error) {
    if (sheet < 1 || sheet > sheetCount()) {
        setError(error, QStringLiteral("A planilha %1 não existe.").arg(sheet));
        return false;
    }
    static const QRegularExpression forbidden(QStringLiteral("[\\[\\]:*?/\\\\]"));
    if (name.isEmpty() || name.size() > MaxSheetNameLength || name.contains(forbidden) ||
        name.startsWith(QLatin1Char('\'')) || name.endsWith(QLatin1Char('\''))) {
        setError(error, QStringLiteral("Nome de planilha inválido: \"%1\".").arg(name));
        return false;
    }
    const int other = sheetIndex(name);
    if (other != 0 && other != sheet) {
        setError(error, QStringLiteral("Já existe uma planilha com o nome \"%1\".").arg(name));
        return false;
    }
    m_sheets[sheet - 1].name = name;
    return true;
}

QString Workbook::freeSheetName() const {
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("Planilha%1").arg(n);
        if (sheetIndex(name) == 0)
            return name;
    }
}

int Workbook::addSheet(int after) {
    const int position = (after >= 1 && after <= sheetCount()) ? after : sheetCount();
    m_sheets.insert(position, Sheet{freeSheetName(), {}, {}});
    return position + 1;
}

bool Workbook::validCell(int sheet, int row, int column) const {
    return sheet >= 1 && sheet <= sheetCount() && row >= 1 && row <= MaxRows && column >= 1 && column <= MaxColumns;
}

bool Workbook::setValue(int sheet, int row, int column, const QVariant& value) {
    if (!validCell(sheet, row, column))
        return false;
    auto& cells = m_sheets[sheet - 1].cells;
    const quint64 k = key(row, column);
    QVariant stored;
    QString dateFormat;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        break;
    case QMetaType::QString:
        if (value.toString().size() > MaxTextLength)
            return false;
        stored = value.toString();
        break;
    case QMetaType::Bool:
        stored = value.toBool();
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return false;
        stored = number;
        break;
    }
    case QMetaType::QDate:
        if (!value.toDate().isValid())
            return false;
        stored = toSerial(QDateTime(value.toDate(), QTime(0, 0)));
        dateFormat = DefaultDateFormat;
        break;
    case QMetaType::QDateTime:
        if (!value.toDateTime().isValid())
            return false;
        stored = toSerial(value.toDateTime());
        dateFormat = DefaultDateTimeFormat;
        break;
    default:
        return false;
    }
    if (value.isNull() && value.typeId() == QMetaType::QString)
        stored = QVariant();
    Cell& cell = cells[k];
    cell.value = stored;
    // A date keeps the cell's own format when it has one, as the spreadsheet program does.
    if (!dateFormat.isEmpty() && !isDateFormat(cell.format))
        cell.format = dateFormat;
    if (!cell.value.isValid() && cell.format.isEmpty())
        cells.remove(k);
    return true;
}

bool Workbook::setNumberFormat(int sheet, int row, int column, const QString& format) {
    if (!validCell(sheet, row, column) || format.size() > 255)
        return false;
    auto& cells = m_sheets[sheet - 1].cells;
    const quint64 k = key(row, column);
    if (format.isEmpty() && !cells.value(k).value.isValid()) {
        cells.remove(k);
        return true;
    }
    cells[k].format = format == QLatin1String("General") ? QString() : format;
    return true;
}

QVariant Workbook::value(int sheet, int row, int column) const {
    if (!validCell(sheet, row, column))
        return {};
    return m_sheets.at(sheet - 1).cells.value(key(row, column)).value;
}

QString Workbook::numberFormat(int sheet, int row, int column) const {
    if (!validCell(sheet, row, column))
        return {};
    return m_sheets.at(sheet - 1).cells.value(key(row, column)).format;
}

bool Workbook::isDate(int sheet, int row, int column) const {
    if (!validCell(sheet, row, column))
        return false;
    const Cell cell = m_sheets.at(sheet - 1).cells.value(key(row, column));
    return cell.value.typeId() == QMetaType::Double && isDateFormat(cell.format);
}

void Workbook::autoFitColumns(int sheet) {
    if (sheet < 1 || sheet > sheetCount())
        return;
    Sheet& s = m_sheets[sheet - 1];
    QMap<int, int> longest;
    for (auto it = s.cells.cbegin(); it != s.cells.cend(); ++it) {
        const int column = columnOf(it.key());
        longest[column] = std::max(longest.value(column), shownLength(it->value, it->format));
    }
    for (auto it = longest.cbegin(); it != longest.cend(); ++it)
        if (it.value() > 0)
            s.widths[it.key()] = std::min(255.0, it.value() * 1.1 + 2.0);
}

double Workbook::columnWidth(int sheet, int column) const {
    if (sheet < 1 || sheet > sheetCount())
        return 0;
    return m_sheets.at(sheet - 1).widths.value(column);
}

Workbook::Extent Workbook::usedExtent(int sheet) const {
    Extent extent;
    if (sheet < 1 || sheet > sheetCount())
        return extent;
    const Sheet& s = m_sheets.at(sheet - 1);
    for (auto it = s.cells.cbegin(); it != s.cells.cend(); ++it) {
        if (!it->value.isValid())
            continue;
        extent.lastRow = std::max(extent.lastRow, rowOf(it.key()));
        extent.lastColumn = std::max(extent.lastColumn, columnOf(it.key()));
    }
    return extent;
}

bool Workbook::usedValues(int sheet, QList<QList<QVariant>>& values, QString* error, bool datesAsDateTime) const {
    values.clear();
    if (sheet < 1 || sheet > sheetCount()) {
        setError(error, QStringLiteral("A planilha %1 não existe.").arg(sheet));
        return false;
    }
    const Extent extent = usedExtent(sheet);
    if (qint64(extent.lastRow) * extent.lastColumn > MaxUsedArea) {
        setError(error, QStringLiteral("A área usada da planilha \"%1\" (%2 linhas e %3 colunas) é grande demais.")
                            .arg(sheetName(sheet))
                            .arg(extent.lastRow)
                            .arg(extent.lastColumn));
        return false;
    }
    values.reserve(extent.lastRow);
    for (int r = 0; r < extent.lastRow; ++r)
        values.append(QList<QVariant>(extent.lastColumn));
    const Sheet& s = m_sheets.at(sheet - 1);
    for (auto it = s.cells.cbegin(); it != s.cells.cend(); ++it) {
        if (!it->value.isValid())
            continue;
        QVariant v = it->value;
        if (datesAsDateTime && v.typeId() == QMetaType::Double && isDateFormat(it->format))
            v = fromSerial(v.toDouble(), m_date1904);
        values[rowOf(it.key()) - 1][columnOf(it.key()) - 1] = v;
    }
    return true;
}

QDateTime Workbook::fromSerial(double serial, bool date1904) {
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466) // up to 9999-12-31
        return {};
    qint64 days = qint64(std::floor(serial));
    qint64 ms = qRound64((serial - double(days)) * 86400000.0);
    if (ms >= 86400000) {
        ++days;
        ms -= 86400000;
    }
    QDate date = serialBase(date1904);
    // The 1900 system counts a 29 February 1900 (serial 60) that never was: serials before it are one day later.
    if (!date1904 && days >= 1 && days < 61)
        date = QDate(1899, 12, 31);
    return QDateTime(date.addDays(days), QTime(0, 0).addMSecs(int(ms)), Qt::UTC);
}

double Workbook::toSerial(const QDateTime& dateTime) {
    const QDate date = dateTime.date();
    qint64 days = QDate(1899, 12, 30).daysTo(date);
    if (date < QDate(1900, 3, 1))
        days -= 1;
    return double(days) + QTime(0, 0).msecsTo(dateTime.time()) / 86400000.0;
}

bool Workbook::isDateFormat(const QString& format) {
    // Removes quoted texts, escaped characters and bracketed parts (colours, conditions) except elapsed times,
    // then looks for a date or time code of the first section.
    QString plain;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('"')) {
            const qsizetype end = format.indexOf(QLatin1Char('"'), i + 1);
            i = end < 0 ? format.size() : end;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i;
        } else if (c == QLatin1Char('[')) {
            const qsizetype end = format.indexOf(QLatin1Char(']'), i + 1);
            const QString inner = format.mid(i + 1, (end < 0 ? format.size() : end) - i - 1).toLower();
            if (!inner.isEmpty() &&
                (inner.count(QLatin1Char('h')) == inner.size() || inner.count(QLatin1Char('m')) == inner.size() ||
                 inner.count(QLatin1Char('s')) == inner.size()))
                plain += QLatin1Char('h');
            i = end < 0 ? format.size() : end;
        } else if (c == QLatin1Char(';')) {
            break;
        } else {
            plain += c.toLower();
        }
    }
    if (plain == QLatin1String("general") || plain.contains(QLatin1Char('@')))
        return false;
    static const QRegularExpression dateCodes(QStringLiteral("[dmyhse]"));
    // "e" is the era year; a number format's exponent is "E+"/"E-".
    plain.remove(QRegularExpression(QStringLiteral("e[+-]")));
    return plain.contains(dateCodes);
}

bool Workbook::open(const QString& path, QString* error) {
    *this = Workbook();
    if (!QFileInfo(path).isFile()) {
        setError(error, QStringLiteral("O arquivo \"%1\" não foi encontrado.").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    if (!read(path, error)) {
        *this = Workbook();
        return false;
    }
    return true;
}

bool Workbook::read(const QString& path, QString* error) {
    XlsxReader reader(path);
    if (!reader.read(error))
        return false;
    m_sheets.clear();
    m_date1904 = reader.date1904;
    for (const ParsedSheet& parsed : std::as_const(reader.sheets)) {
        Sheet sheet;
        sheet.name = parsed.name;
        for (auto it = parsed.cells.cbegin(); it != parsed.cells.cend(); ++it) {
            Cell cell;
            cell.value = it->value;
            if (it->style >= 0 && it->style < reader.styleFormats.size()) {
                cell.format = reader.styleFormats.at(it->style);
                // A date format that the file names by number only: keep the date nature visible.
                if (reader.styleIsDate.at(it->style) && !isDateFormat(cell.format))
                    cell.format = DefaultDateFormat;
            }
            // The 1904 date system: dates are kept as serials of the 1900 one.
            if (m_date1904 && cell.value.typeId() == QMetaType::Double && isDateFormat(cell.format))
                cell.value = cell.value.toDouble() + 1462.0;
            if (cell.value.isValid() || !cell.format.isEmpty())
                sheet.cells.insert(it.key(), cell);
        }
        m_sheets.append(sheet);
    }
    m_date1904 = false;
    if (m_sheets.isEmpty())
        m_sheets.append(Sheet{QStringLiteral("Planilha1"), {}, {}});
    return true;
}

bool Workbook::saveAs(const QString& path, QString* error) const {
    const QFileInfo info(path);
    const QString display = QDir::toNativeSeparators(path);
    if (!info.dir().exists()) {
        setError(error, QStringLiteral("A pasta de \"%1\" não existe.").arg(display));
        return false;
    }
    const QString temp = info.dir().filePath(
        QStringLiteral(".%1.%2.tmp").arg(info.fileName(), QUuid::createUuid().toString(QUuid::Id128)));
    const XlsxWriterLibrary& lxw = XlsxWriterLibrary::instance();
    if (!lxw.workbook_new) {
        setError(error, QStringLiteral("Erro ao gravar a pasta de trabalho \"%1\": %2").arg(display, lxw.loadError));
        return false;
    }
    const QByteArray tempName = QFile::encodeName(temp);
    lxw_workbook* book = lxw.workbook_new(tempName.constData());
    if (!book) {
        setError(error, QStringLiteral("Não foi possível criar o arquivo \"%1\".").arg(display));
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
    for (const Sheet& sheet : m_sheets) {
        lxw_worksheet* ws = lxw.workbook_add_worksheet(book, sheet.name.toUtf8().constData());
        if (!ws) {
            failureText = QStringLiteral("Nome de planilha inválido: \"%1\".").arg(sheet.name);
            break;
        }
        for (auto it = sheet.widths.cbegin(); it != sheet.widths.cend(); ++it)
            lxw.worksheet_set_column(ws, lxw_col_t(it.key() - 1), lxw_col_t(it.key() - 1), it.value(), nullptr);
        for (auto it = sheet.cells.cbegin(); it != sheet.cells.cend() && failure == LXW_NO_ERROR; ++it) {
            const lxw_row_t r = lxw_row_t(rowOf(it.key()) - 1);
            const lxw_col_t c = lxw_col_t(columnOf(it.key()) - 1);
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
    if (failureText.isEmpty() && std::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0)
        failureText = QString::fromLocal8Bit(std::strerror(errno));
    if (!failureText.isEmpty()) {
        QFile::remove(temp);
        setError(error, QStringLiteral("Erro ao gravar a pasta de trabalho \"%1\": %2").arg(display, failureText));
        return false;
    }
    return true;
}
