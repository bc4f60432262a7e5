#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Bounds on the shape of an XML document that no file of this program comes near: elements nested deeper than
// MaxDepth or an element with more than MaxAttributes attributes make a parser spend time that grows with the
// square of the count (or recurse that deep). The text is scanned for tags before any parser sees it, piece by piece
// as it arrives, so a hostile document is refused before it costs anything.
class XmlLimits {
public:
    static constexpr int MaxDepth = 256;
    static constexpr int MaxAttributes = 256;

    // Scans the next piece of the document; false once a bound is passed (and for every later piece).
    bool feed(QStringView text);
    bool feed(QByteArrayView bytes);
    // The user's message for the bound that was passed; empty while none was.
    const QString& error() const { return m_error; }
    // Where the bound was passed: the line (from 1; lines end with LF) and the column (from 1, in the characters fed,
    // or bytes when bytes were fed) of the ">" of the start tag one level too deep, or of the "=" of the attribute
    // one too many; 0 while no bound was passed.
    qint64 line() const { return m_errorLine; }
    qint64 column() const { return m_errorColumn; }
    // error() followed by " (linha L, coluna C)", as the readers name the place of a fault; empty while none.
    QString errorWithPlace() const;

    // The whole document at once; `error` receives errorWithPlace().
    static bool check(QByteArrayView document, QString* error = nullptr);

private:
    template <typename Char> bool scan(const Char* text, qsizetype size);
    // Moves the line and column past the first `size` characters of `text`.
    template <typename Char> static void advance(const Char* text, qsizetype size, qint64& line, qint64& column);
    template <typename Char> bool fail(const QString& message, const Char* text, qsizetype position);

    enum class State { Text, Open, Bang, StartTag, Quote, EndTag, Comment, CData, Instruction, Declaration };
    State m_state = State::Text;
    QString m_bang; // what follows "<!" until it tells a comment, a CDATA section or a declaration apart
    char16_t m_quote = 0;
    char16_t m_previous = 0; // the last character that was not a blank, inside a tag
    int m_run = 0;           // "-", "]" or "?" just before a possible end of a comment, section or instruction
    int m_depth = 0;
    int m_attributes = 0;
    qint64 m_line = 1;   // where the next piece begins
    qint64 m_column = 0; // characters of the line before the next piece
    qint64 m_errorLine = 0;
    qint64 m_errorColumn = 0;
    QString m_error;
};
