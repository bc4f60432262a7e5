#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <vector>

// A spreadsheet workbook held in memory, read from the XLSX format by XlsxReader and written to it by XlsxWriter.
// Sheets, rows and columns are numbered from 1.
//
// Values are texts (QString), numbers (double or integer types), booleans, dates (QDate, QDateTime) or nothing (null
// QVariant). A date is kept as what the file holds: a serial number of the 1900 date system with a date number
// format; value() gives that number and isDate() tells it is one, usedValues() can turn it into a QDateTime.
class Workbook {
public:
    static constexpr int MaxRows = 1048576;
    static constexpr int MaxColumns = 16384;
    static constexpr int MaxTextLength = 32767; // characters of a text cell

    struct Extent {
        int lastRow = 0; // 0 when the sheet holds no value
        int lastColumn = 0;
    };

    // A new workbook with one worksheet, "Planilha1".
    Workbook();

    // Name and version of the library that writes the files, shown where a caption names the spreadsheet program.
    static QString engineName();

    // Replaces the contents with the workbook in `path` (XlsxReader::read). False with `error` set when the file is
    // not an XLSX workbook, is damaged, or exceeds the reader's limits; the contents are then those of a new workbook.
    bool open(const QString& path, QString* error = nullptr);
    // Writes the workbook in the XLSX format (XlsxWriter::write), replacing `path` only when the whole file was
    // written.
    bool saveAs(const QString& path, QString* error = nullptr) const;

    int sheetCount() const { return int(m_sheets.size()); }
    QStringList sheetNames() const;
    QString sheetName(int sheet) const;
    // The number of the sheet with that name (compared without regard to case), 0 when there is none.
    int sheetIndex(const QString& name) const;
    // False with `error` set for a name the format refuses (empty, longer than 31 characters, holding one of
    // []:*?/\ , starting or ending with an apostrophe) or one that another sheet already has.
    bool setSheetName(int sheet, const QString& name, QString* error = nullptr);
    // Adds a sheet after sheet `after` (0: at the end) and returns its number. It gets the first free name
    // "PlanilhaN".
    int addSheet(int after = 0);

    // False when the sheet, row or column is out of range or the value's type is not supported. A null value
    // clears the cell's value and keeps its number format.
    bool setValue(int sheet, int row, int column, const QVariant& value);
    // An empty format is the general one. Codes are the invariant ones ("#,##0.00", "@", "[Blue]0;[Red]-0").
    bool setNumberFormat(int sheet, int row, int column, const QString& format);

    QVariant value(int sheet, int row, int column) const;
    QString numberFormat(int sheet, int row, int column) const;
    bool isDate(int sheet, int row, int column) const;

    // Sets each column's width from the longest value shown in it (an approximation of the spreadsheet's own).
    void autoFitColumns(int sheet);
    // The width set for a column, 0 when none was set.
    double columnWidth(int sheet, int column) const;

    // The last row and the last column that hold a value.
    Extent usedExtent(int sheet) const;
    // The values of the rectangle from A1 to the used extent, row by row; missing cells are null. Dates become
    // QDateTime when `datesAsDateTime`. False with `error` set when the rectangle is too large to hold (over ten
    // million values, or far larger than the values it holds).
    bool usedValues(int sheet, QList<QList<QVariant>>& values, QString* error = nullptr,
                    bool datesAsDateTime = true) const;
    // The same values one row at a time, holding no more than one row: `visit` gets each row's number (from 1) and
    // values, every row from 1 to the last used one in order, and returns false to end the walk there. False with
    // `error` set, before any row, where usedValues() refuses the sheet.
    bool forEachUsedRow(int sheet, const std::function<bool(int row, const QList<QVariant>& values)>& visit,
                        QString* error = nullptr, bool datesAsDateTime = true) const;

    // Serial numbers of the 1900 date system (1 = 1900-01-01, with the system's fictitious 1900-02-29 as 60).
    static QDateTime fromSerial(double serial, bool date1904 = false);
    static double toSerial(const QDateTime& dateTime);
    // True when the number format shows a date or a time.
    static bool isDateFormat(const QString& format);
    // The formats a date and a date-time value get in a cell without a date format of its own.
    static QString defaultDateFormat();
    static QString defaultDateTimeFormat();
    // The length of the text a cell shows for a stored value (text, boolean, or number as value() gives it) with a
    // number format, which autoFitColumns() fits the column to; `dateFormat` is isDateFormat(format), for a caller
    // that knows it. fittedWidth() is the width of a column whose longest text is `length` long (0: none is set).
    static int shownLength(const QVariant& value, const QString& format);
    static int shownLength(const QVariant& value, const QString& format, bool dateFormat);
    static double fittedWidth(int length);

private:
    friend class XlsxReader;
    friend class XlsxRowReader;
    friend class XlsxWriter;

    struct Cell {
        QVariant value;
        QString format;
    };
    // The cells of a sheet by key (row << 16 | column), iterated row by row and in a row column by column. Cells
    // nearly always come in that order: each row holds its cells in one array that the next one is appended to, and a
    // sheet holds one node a row instead of one a cell.
    class Cells {
    public:
        using Row = std::vector<std::pair<int, Cell>>;
        class const_iterator {
        public:
            const_iterator() = default;
            quint64 key() const { return Workbook::key(m_row->first, m_row->second[m_index].first); }
            const Cell& operator*() const { return m_row->second[m_index].second; }
            const Cell* operator->() const { return &m_row->second[m_index].second; }
            const_iterator& operator++() {
                if (++m_index == m_row->second.size()) {
                    ++m_row;
                    m_index = 0;
                }
                return *this;
            }
            bool operator==(const const_iterator& other) const {
                return m_row == other.m_row && m_index == other.m_index;
            }
            bool operator!=(const const_iterator& other) const { return !(*this == other); }

        private:
            friend class Cells;
            const_iterator(std::map<int, Row>::const_iterator row) : m_row(row) {}
            std::map<int, Row>::const_iterator m_row;
            size_t m_index = 0;
        };

        const_iterator cbegin() const { return const_iterator(m_rows.cbegin()); }
        const_iterator cend() const { return const_iterator(m_rows.cend()); }
        const_iterator begin() const { return cbegin(); }
        const_iterator end() const { return cend(); }
        // The cell at `k`, an empty one when there is none.
        Cell value(quint64 k) const;
        // The cell at `k`, added empty when there is none.
        Cell& operator[](quint64 k);
        // Sets the cell at `k`; quickest for a key after every other.
        void insert(quint64 k, Cell cell);
        void remove(quint64 k);
        void clear() { m_rows.clear(); }

    private:
        static Cell& cellOf(Row& row, int column);
        std::map<int, Row> m_rows;
    };
    struct Sheet {
        QString name;
        Cells cells;
        QMap<int, double> widths;
    };
    static quint64 key(int row, int column) { return (quint64(row) << 16) | quint64(column); }
    static int rowOf(quint64 k) { return int(k >> 16); }
    static int columnOf(quint64 k) { return int(k & 0xFFFF); }
    bool validCell(int sheet, int row, int column) const;
    // False with `error` set when the used rectangle `extent` of the sheet `name`, holding `valueCount` values, is
    // too large to hand out (the refusal of usedValues()).
    static bool usedAreaFits(const QString& name, const Extent& extent, qint64 valueCount, QString* error);
    QString freeSheetName() const;

    QList<Sheet> m_sheets;
    bool m_date1904 = false;
};
