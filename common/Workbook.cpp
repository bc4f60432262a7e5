/*
 * Keeps a workbook in memory: a list of sheets numbered from 1, each holding a sparse Cells store
 * keyed by row << 16 | column, where a map of rows holds each row's cells in a vector sorted by
 * column. setValue() turns every number type into a double and every date into a 1900-system
 * serial with a default date format, and drops a cell left with neither value nor format. Reading
 * out goes through forEachUsedRow(), which first checks the used rectangle against the area
 * limits, then walks the cells in key order, filling one reused row buffer and visiting every row
 * up to the last used one. Opening and saving are handed to XlsxReader and XlsxWriter.
 */
#include "Workbook.h"

#include <QHash>
#include <QRegularExpression>

#include "XlsxReader.h"
#include "XlsxWriter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int MaxSheetNameLength = 31;
// The rectangle usedValues() hands out at most, and how much larger than the values it holds it may be: a few
// cells far apart in a tiny file would otherwise take gigabytes of empty values.
constexpr qint64 MaxUsedArea = 10 * 1000 * 1000;
constexpr qint64 FreeSparseArea = 1000 * 1000;
constexpr qint64 AreaPerValue = 64;

const QString DefaultDateFormat = QStringLiteral("dd/mm/yyyy");
const QString DefaultDateTimeFormat = QStringLiteral("dd/mm/yyyy hh:mm:ss");

// `error` may be null; the caller then only gets the false result.
void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// Where the cell of `column` is or goes in a row of cells ordered by column.
template <typename Row> auto columnIn(Row& row, int column) {
    // Needs the row sorted by column: gives the first entry whose column is not below `column`, or
    // the row's end. The template serves both const and mutable rows.
    return std::lower_bound(row.begin(), row.end(), column, [](const auto& entry, int c) { return entry.first < c; });
}

// Day 0 of each system. From serial 61 on, the 1900 base lands right: 1899-12-30 + 61 days is
// 1900-03-01.
QDate serialBase(bool date1904) {
    return date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
}

} // namespace

// A value counts as a date only when it is a double and its format shows a date.
int Workbook::shownLength(const QVariant& value, const QString& format) {
    return shownLength(value, format, value.typeId() == QMetaType::Double && isDateFormat(format));
}

int Workbook::shownLength(const QVariant& value, const QString& format, bool dateFormat) {
    // Text counts its characters, a boolean 4 or 5, a null value 0 and a date the length of its
    // format.
    if (value.typeId() == QMetaType::QString)
        return int(value.toString().size());
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 4 : 5;
    if (!value.isValid())
        return 0;
    if (dateFormat)
        return int(format.size());
    const double number = value.toDouble();
    int decimals = 0;
    const qsizetype dot = format.indexOf(QLatin1Char('.'));
    // Only the run of '0' and '#' right after the first '.' counts as decimals: "0.00%" gives 2,
    // "#,##0" gives 0.
    if (dot >= 0) {
        while (dot + 1 + decimals < format.size() &&
               (format[dot + 1 + decimals] == QLatin1Char('0') || format[dot + 1 + decimals] == QLatin1Char('#')))
            ++decimals;
    }
    // Example: 1234567.891 with "#,##0.00" gives "1234567.89", 10 characters, and the comma adds
    // int(6.09) / 3 = 2, so 12.
    QString text = format.isEmpty() ? QString::number(number, 'g', 11) : QString::number(number, 'f', decimals);
    int length = int(text.size());
    if (format.contains(QLatin1Char(',')))
        length += int(std::log10(std::max(1.0, std::fabs(number)))) / 3;
    return length;
}

double Workbook::fittedWidth(int length) {
    // Example: length 10 gives 13.0; from length 230 on the width stays at 255, and 0 or less
    // gives 0.
    return length > 0 ? std::min(255.0, length * 1.1 + 2.0) : 0.0;
}

// Returns a copy; a missing row or column gives a Cell with an invalid value and an empty format.
Workbook::Cell Workbook::Cells::value(quint64 k) const {
    const auto row = m_rows.find(rowOf(k));
    if (row == m_rows.end())
        return {};
    const int column = columnOf(k);
    const auto cell = columnIn(row->second, column);
    return cell != row->second.end() && cell->first == column ? cell->second : Cell();
}

Workbook::Cell& Workbook::Cells::operator[](quint64 k) {
    const int r = rowOf(k);
    const int column = columnOf(k);
    Row* row = nullptr;
    // A row after every other is placed at the map's end through the hint, without a search.
    if (m_rows.empty() || m_rows.rbegin()->first < r) {
        // A new last row: it will most likely hold as many cells as the one before.
        const size_t room = m_rows.empty() ? 0 : m_rows.rbegin()->second.size();
        row = &m_rows.emplace_hint(m_rows.end(), r, Row())->second;
        row->reserve(room);
    } else {
        // m_rows[r] inserts an empty row when none is there; cellOf() then gives it a cell at
        // once.
        row = m_rows.rbegin()->first == r ? &m_rows.rbegin()->second : &m_rows[r];
    }
    return cellOf(*row, column);
}

Workbook::Cell& Workbook::Cells::cellOf(Row& row, int column) {
    // Appending past the last column is the usual order; otherwise a binary search finds the place
    // and the insert shifts the later cells, so the row stays sorted.
    if (row.empty() || row.back().first < column)
        return row.emplace_back(column, Cell()).second;
    auto cell = columnIn(row, column);
    if (cell == row.end() || cell->first != column)
        cell = row.emplace(cell, column, Cell());
    return cell->second;
}

void Workbook::Cells::insert(quint64 k, Cell cell) {
    (*this)[k] = std::move(cell);
}

// Missing rows or columns are ignored.
void Workbook::Cells::remove(quint64 k) {
    const auto row = m_rows.find(rowOf(k));
    if (row == m_rows.end())
        return;
    const int column = columnOf(k);
    const auto cell = columnIn(row->second, column);
    if (cell == row->second.end() || cell->first != column)
        return;
    row->second.erase(cell);
    // No stored row is ever empty: const_iterator reads index 0 of each row it reaches, so an
    // empty row would be read past its end.
    if (row->second.empty())
        m_rows.erase(row);
}

Workbook::Workbook() {
    // A new workbook always has one sheet; XlsxReader clears the list before filling it.
    m_sheets.append(Sheet{QStringLiteral("Planilha1"), {}, {}});
}

QString Workbook::engineName() {
    return XlsxWriter::engineName();
}

bool Workbook::open(const QString& path, QString* error) {
    return XlsxReader::read(path, *this, error);
}

bool Workbook::saveAs(const QString& path, QString* error) const {
    return XlsxWriter::write(*this, path, error);
}

QString Workbook::defaultDateFormat() {
    return DefaultDateFormat;
}

QString Workbook::defaultDateTimeFormat() {
    return DefaultDateTimeFormat;
}

QStringList Workbook::sheetNames() const {
    QStringList names;
    for (const Sheet& s : m_sheets)
        names.append(s.name);
    return names;
}

QString Workbook::sheetName(int sheet) const {
    // Out of range gives a null QString.
    return sheet >= 1 && sheet <= sheetCount() ? m_sheets.at(sheet - 1).name : QString();
}

int Workbook::sheetIndex(const QString& name) const {
    // The first name equal without regard to case wins; the answer is 1-based.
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
    // A sheet may take its own name in another case, since the match is then the sheet itself.
    if (other != 0 && other != sheet) {
        setError(error, QStringLiteral("Já existe uma planilha com o nome \"%1\".").arg(name));
        return false;
    }
    m_sheets[sheet - 1].name = name;
    return true;
}

QString Workbook::freeSheetName() const {
    // Ends because the sheets are finite: some "PlanilhaN" up to sheetCount() + 1 is free.
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("Planilha%1").arg(n);
        if (sheetIndex(name) == 0)
            return name;
    }
}

int Workbook::addSheet(int after) {
    // Any `after` out of range, 0 and negatives included, appends. With 3 sheets, addSheet(1)
    // inserts at index 1 and returns 2; addSheet(0) returns 4.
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
    // Every refusal below returns before cells[k] is touched, so a refused value never leaves an
    // empty entry behind.
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        break;
    case QMetaType::QString:
        // Text longer than MaxTextLength is refused, not cut.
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
        // NaN and infinities are refused.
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
    // A null QString clears the cell like a null value; an empty but non-null string is stored as
    // empty text.
    if (value.isNull() && value.typeId() == QMetaType::QString)
        stored = QVariant();
    // Adds the cell when it is missing, keeping an existing format.
    Cell& cell = cells[k];
    cell.value = stored;
    // A date keeps the cell's own format when it has one, as the spreadsheet program does.
    if (!dateFormat.isEmpty() && !isDateFormat(cell.format))
        cell.format = dateFormat;
    // Clearing the value of a cell without format removes its entry, so usedExtent() and iteration
    // never see it.
    if (!cell.value.isValid() && cell.format.isEmpty())
        cells.remove(k);
    return true;
}

bool Workbook::setNumberFormat(int sheet, int row, int column, const QString& format) {
    // Formats longer than 255 characters are refused.
    if (!validCell(sheet, row, column) || format.size() > 255)
        return false;
    auto& cells = m_sheets[sheet - 1].cells;
    const quint64 k = key(row, column);
    // Clearing the format of a cell without value removes the cell; a cell that has a value keeps
    // it with an empty format.
    if (format.isEmpty() && !cells.value(k).value.isValid()) {
        cells.remove(k);
        return true;
    }
    // "General" is kept as the empty format, which shownLength() and isDateFormat() read as
    // general.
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
    // Format-only cells count with length 0; columns whose longest length is 0, and columns
    // without cells, keep whatever width they had.
    QMap<int, int> longest;
    for (auto it = s.cells.cbegin(); it != s.cells.cend(); ++it) {
        const int column = columnOf(it.key());
        longest[column] = std::max(longest.value(column), shownLength(it->value, it->format));
    }
    for (auto it = longest.cbegin(); it != longest.cend(); ++it)
        if (it.value() > 0)
            s.widths[it.key()] = fittedWidth(it.value());
}

double Workbook::columnWidth(int sheet, int column) const {
    if (sheet < 1 || sheet > sheetCount())
        return 0;
    return m_sheets.at(sheet - 1).widths.value(column);
}

Workbook::Extent Workbook::usedExtent(int sheet) const {
    // Format-only cells do not count: an empty sheet gives 0 and 0.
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
    // On a refusal `values` stays empty; the visitor never stops, so every row is appended.
    values.clear();
    return forEachUsedRow(
        sheet,
        [&values](int, const QList<QVariant>& row) {
            values.append(row);
            return true;
        },
        error, datesAsDateTime);
}

bool Workbook::usedAreaFits(const QString& name, const Extent& extent, qint64 valueCount, QString* error) {
    // Multiplied in 64 bits: 1048576 × 16384 is 2^34, past an int.
    const qint64 area = qint64(extent.lastRow) * extent.lastColumn;
    // Example: two values, at A1 and at row 1000, column 2000, give an area of 2,000,000, above
    // 1,000,000 + 2 × 64 and so refused; a full 3000 by 3000 grid (9,000,000 cells) passes both
    // limits.
    if (area > MaxUsedArea || area > FreeSparseArea + AreaPerValue * valueCount) {
        setError(error, QStringLiteral("A área usada da planilha \"%1\" (%2 linhas e %3 colunas) é grande demais.")
                            .arg(name)
                            .arg(extent.lastRow)
                            .arg(extent.lastColumn));
        return false;
    }
    return true;
}

bool Workbook::forEachUsedRow(int sheet, const std::function<bool(int row, const QList<QVariant>& values)>& visit,
                              QString* error, bool datesAsDateTime) const {
    if (sheet < 1 || sheet > sheetCount()) {
        setError(error, QStringLiteral("A planilha %1 não existe.").arg(sheet));
        return false;
    }
    const Extent extent = usedExtent(sheet);
    qint64 valueCount = 0;
    for (const Cell& cell : m_sheets.at(sheet - 1).cells)
        valueCount += cell.value.isValid() ? 1 : 0;
    if (!usedAreaFits(sheetName(sheet), extent, valueCount, error))
        return false;
    const Sheet& s = m_sheets.at(sheet - 1);
    // A sheet uses a handful of formats: each is judged once.
    QHash<QString, bool> dateFormats;
    const auto isDate = [&dateFormats](const QString& format) {
        auto it = dateFormats.constFind(format);
        if (it == dateFormats.constEnd())
            it = dateFormats.insert(format, isDateFormat(format));
        return *it;
    };
    // One row's values, emptied again after each visit. A row without cells is visited with nulls.
    QList<QVariant> values(extent.lastColumn);
    int row = 1;
    // `row` is shared with the loop below and holds the first row not yet visited, so each row is
    // visited exactly once, in order.
    const auto visitUpTo = [&](int upTo) {
        for (; row <= upTo; ++row) {
            if (!visit(row, values))
                return false;
            for (QVariant& v : values)
                v = QVariant();
        }
        return true;
    };
    for (auto it = s.cells.cbegin(); it != s.cells.cend(); ++it) {
        if (!it->value.isValid())
            continue;
        const int cellRow = rowOf(it.key());
        // When the visitor stops, the walk ends with true: stopping is not a failure.
        if (cellRow > row && !visitUpTo(cellRow - 1))
            return true;
        QVariant v = it->value;
        if (datesAsDateTime && v.typeId() == QMetaType::Double && isDate(it->format))
            v = fromSerial(v.toDouble(), m_date1904);
        // Columns are 1-based and the buffer 0-based; usedExtent() guarantees the index fits.
        values[columnOf(it.key()) - 1] = std::move(v);
    }
    // Visits the row of the last value and nothing after it; the visitor's answer no longer
    // matters here.
    visitUpTo(extent.lastRow);
    return true;
}

QDateTime Workbook::fromSerial(double serial, bool date1904) {
    // 2958466 is the last serial accepted; negatives, NaN and infinities give an invalid
    // QDateTime.
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466) // up to 9999-12-31
        return {};
    qint64 days = qint64(std::floor(serial));
    // Rounding can reach a whole day: 0.9999999999 rounds to 86400000 ms and carries into the next
    // day.
    qint64 ms = qRound64((serial - double(days)) * 86400000.0);
    if (ms >= 86400000) {
        ++days;
        ms -= 86400000;
    }
    QDate date = serialBase(date1904);
    // The 1900 system counts a 29 February 1900 (serial 60) that never was: serials before it are one day later.
    if (!date1904 && days >= 1 && days < 61)
        date = QDate(1899, 12, 31);
    // The time of day is built from milliseconds after midnight and the result is given in UTC.
    return QDateTime(date.addDays(days), QTime(0, 0).addMSecs(int(ms)), Qt::UTC);
}

// Only the date and the time of day are used, not the time zone.
double Workbook::toSerial(const QDateTime& dateTime) {
    const QDate date = dateTime.date();
    qint64 days = QDate(1899, 12, 30).daysTo(date);
    // Example: 1900-01-01 is 2 days after the base, minus 1 gives 1; 1900-03-01 gives 61; a time
    // of 12:00 adds 0.5.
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
            // An unclosed quote takes the rest of the format.
            i = end < 0 ? format.size() : end;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            // A backslash escapes, and '_' and '*' are followed by a padding or fill character;
            // each of these skips the next character.
            ++i;
        } else if (c == QLatin1Char('[')) {
            const qsizetype end = format.indexOf(QLatin1Char(']'), i + 1);
            const QString inner = format.mid(i + 1, (end < 0 ? format.size() : end) - i - 1).toLower();
            // Elapsed times such as "[h]", "[mm]" or "[ss]" stand as an 'h'; colours and
            // conditions such as "[Red]" or "[>100]" are dropped.
            if (!inner.isEmpty() &&
                (inner.count(QLatin1Char('h')) == inner.size() || inner.count(QLatin1Char('m')) == inner.size() ||
                 inner.count(QLatin1Char('s')) == inner.size()))
                plain += QLatin1Char('h');
            i = end < 0 ? format.size() : end;
        } else if (c == QLatin1Char(';')) {
            // Only the first section counts: "0;[Red]-0" is judged as "0".
            break;
        } else {
            plain += c.toLower();
        }
    }
    // The comparison runs on the lowered text, so "General" in any case and any text format with
    // '@' are never dates.
    if (plain == QLatin1String("general") || plain.contains(QLatin1Char('@')))
        return false;
    static const QRegularExpression dateCodes(QStringLiteral("[dmyhse]"));
    // "e" is the era year; a number format's exponent is "E+"/"E-".
    static const QRegularExpression exponent(QStringLiteral("e[+-]"));
    // Example: "0.00E+00" becomes "0.00" and holds no code, while "dd/mm/yyyy" keeps its d, m and
    // y.
    plain.remove(exponent);
    return plain.contains(dateCodes);
}
