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

    // The whole document at once.
    static bool check(QByteArrayView document, QString* error = nullptr);

private:
    template <typename Char> bool scan(const Char* text, qsizetype size);
    bool fail(const QString& message);

    enum class State { Text, Open, Bang, StartTag, Quote, EndTag, Comment, CData, Instruction, Declaration };
    State m_state = State::Text;
    QString m_bang; // what follows "<!" until it tells a comment, a CDATA section or a declaration apart
    char16_t m_quote = 0;
    char16_t m_previous = 0; // the last character that was not a blank, inside a tag
    int m_run = 0;           // "-", "]" or "?" just before a possible end of a comment, section or instruction
    int m_depth = 0;
    int m_attributes = 0;
    QString m_error;
};
