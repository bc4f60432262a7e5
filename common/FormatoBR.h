#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

struct FieldDef;

// Numbers and dates the Brazilian Portuguese way, whatever the machine's locale: decimal comma,
// "." between thousands, dates dd/MM/yyyy, times hh:mm:ss (24 h).
namespace FormatoBR {

// Fixed decimals, e.g. number(1234.5, 2) == "1.234,50"; number(1234.5, 2, false) == "1234,50".
QString number(double value, int decimals, bool thousands = true);
// The shortest text that reads back as the value, decimal comma, no thousands ("12,5", "3", "-0,001").
QString general(double value);
// Reads "1.234,56", "1234,56", "-12", "+0,5"; "." only between groups of three digits. Blanks around are
// ignored. Returns 0 with *ok false for anything else.
double fromNumberText(const QString& text, bool* ok = nullptr);

QString date(const QDate& date);             // dd/MM/yyyy, "" when invalid
QString dateTime(const QDateTime& dateTime); // dd/MM/yyyy hh:mm:ss, "" when invalid
QString time(const QTime& time);             // hh:mm:ss
// Reads a date and time written day-first, as the Brazilian regional settings read it: "d/m/yyyy" or "d/m/yy"
// (one or two digits for day and month; a two-digit year within fifty years of the current one), optionally
// followed by a blank and "h:m" or "h:m:s"; surrounding blanks are ignored. Invalid for anything else.
QDateTime fromDateTimeText(const QString& text);

// Applies a numeric display code such as "#,###,##0.00", "#,##0" or "#,##0.#": "," anywhere in the
// integer part asks for thousands separators, each "0" after "." is a fixed decimal, each "#" after "."
// an optional one. Text other than the code's digits and separators is kept in front and behind.
QString formatNumber(double value, const QString& code);
// Applies a date or time display code written the classic way: d, m (month; minutes right after h),
// n (minutes), y, h, s, z; other characters are kept as they are. E.g. "dd/mm/yyyy", "dd/mm/yyyy hh:nn".
QString formatDateTime(const QDateTime& value, const QString& code);

// A numeric display code taken apart once, for laying out many values straight into bytes: write() gives the
// Windows-1252 bytes of formatNumber(value, code) without building the texts in between.
class NumberCode {
public:
    explicit NumberCode(const QString& code);
    // The room write() may need at `out`.
    qsizetype maxBytes() const { return m_before.size() + m_after.size() + DigitRoom; }
    // Writes the value at `out` and returns the end of what it wrote; nullptr, with nothing meant, for a value the
    // byte form does not take (not a finite number, or a code without digits): formatNumber() then gives its text.
    char* write(double value, char* out) const;

private:
    // The largest double written in full with 15 decimals, its sign, separators and comma.
    static constexpr qsizetype DigitRoom = 448;
    QByteArray m_before, m_after; // what stands around the digits of the code
    bool m_digits = false;        // the code holds a run of digits and separators
    bool m_thousands = false;
    bool m_zeroInteger = false; // a zero integer part is shown
    int m_decimals = 0;
    int m_optional = 0;
};

// Writes a date as dd/mm/yyyy, and a date and time as dd/mm/yyyy hh:mm:ss, at `out` (10 or 19 bytes); an invalid
// value writes nothing. The end of what was written, or nullptr for a year outside 1 to 9999 (date() and dateTime()
// then give the text).
char* writeDate(const QDate& date, char* out);
char* writeDateTime(const QDateTime& dateTime, char* out);

// The text a grid or an export shows for a value of the field: its display format when it has one,
// otherwise the plain text (see DataSet::text()).
QString fieldText(const FieldDef& field, const QVariant& value);

} // namespace FormatoBR
