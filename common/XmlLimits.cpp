/*
 * Scans XML text for its tags alone, counting how deeply start tags nest and how many "=" signs
 * each start tag holds, and stops at the first bound passed. scan() is a state machine whose state
 * (the construct being read, depth, open quote, the text after "<!", a run of closing characters)
 * persists between feed() calls, so a tag may be split across pieces. Characters and bytes go
 * through the same templates, with at() reading one unit as a code. After each piece the line and
 * column advance, and fail() places an error from them plus its offset in the piece.
 */
#include "XmlLimits.h"

#include <type_traits>

namespace {

// A byte is read as unsigned, so 0xC3 becomes 195; UTF-8 is not decoded, as only ASCII characters
// are compared.
template <typename Char> char16_t at(const Char* text, qsizetype i) {
    if constexpr (std::is_same_v<Char, char>)
        return char16_t(static_cast<unsigned char>(text[i]));
    else
        return char16_t(text[i].unicode());
}

// Returns `size` when the character is absent, which ends the caller's loop.
template <typename Char> qsizetype find(const Char* text, qsizetype from, qsizetype size, char16_t c) {
    for (qsizetype i = from; i < size; ++i)
        if (at(text, i) == c)
            return i;
    return size;
}

// Blanks are passed over when remembering the last character of a tag, so "<br />" is still seen
// as self-closing.
bool blank(char16_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

template <typename Char> void XmlLimits::advance(const Char* text, qsizetype size, qint64& line, qint64& column) {
    // Counted apart from the scan so that the count runs without branches over the whole piece.
    qsizetype lines = 0;
    for (qsizetype i = 0; i < size; ++i)
        lines += at(text, i) == u'\n';
    if (lines == 0) {
        column += size;
        return;
    }
    line += lines;
    // There is at least one LF, so this backward search stops inside the piece.
    qsizetype last = size - 1;
    while (at(text, last) != u'\n')
        --last;
    // For "ab\ncd" the last LF is at 2 and the column becomes 5 - 1 - 2 = 2, the two characters
    // after it.
    column = size - 1 - last;
}

template <typename Char> bool XmlLimits::fail(const QString& message, const Char* text, qsizetype position) {
    m_error = message;
    m_errorLine = m_line;
    m_errorColumn = m_column;
    // One past `position`, so the offending character itself is counted: from column 0 with ">" at
    // index 3, the column becomes 4.
    advance(text, position + 1, m_errorLine, m_errorColumn);
    return false;
}

QString XmlLimits::errorWithPlace() const {
    if (m_error.isEmpty())
        return {};
    // The numbers are 0 only while no error was set, which this case excludes.
    return m_error + QStringLiteral(" (linha %1, coluna %2)").arg(m_errorLine).arg(m_errorColumn);
}

bool XmlLimits::feed(QStringView text) {
    return scan(text.data(), text.size());
}

bool XmlLimits::feed(QByteArrayView bytes) {
    return scan(bytes.data(), bytes.size());
}

// One limiter for one whole document; the message is always written when `error` is given, empty
// on success.
bool XmlLimits::check(QByteArrayView document, QString* error) {
    XmlLimits limits;
    const bool ok = limits.feed(document);
    if (error)
        *error = limits.errorWithPlace();
    return ok;
}

template <typename Char> bool XmlLimits::scan(const Char* text, qsizetype size) {
    // A passed bound makes every later piece fail without scanning.
    if (!m_error.isEmpty())
        return false;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = at(text, i);
        switch (m_state) {
        case State::Text:
            // Jumps to the next "<" or to the end; the loop's ++i then moves past it.
            i = find(text, i, size, u'<');
            if (i < size)
                m_state = State::Open;
            break;
        case State::Open:
            if (c == '/') {
                m_state = State::EndTag;
            } else if (c == '?') {
                m_state = State::Instruction;
                m_run = 0;
            } else if (c == '!') {
                m_state = State::Bang;
                m_bang.clear();
            } else {
                m_state = State::StartTag;
                m_attributes = 0;
                m_previous = c;
            }
            break;
        case State::Bang:
            // Characters are gathered until the text is, or no longer can be, the start of "--" or
            // "[CDATA[".
            m_bang += QChar(c);
            if (m_bang == QLatin1String("--")) {
                m_state = State::Comment;
                m_run = 0;
            } else if (m_bang == QLatin1String("[CDATA[")) {
                m_state = State::CData;
                m_run = 0;
            } else if (!QStringLiteral("--").startsWith(m_bang) && !QStringLiteral("[CDATA[").startsWith(m_bang)) {
                m_state = c == '>' ? State::Text : State::Declaration;
            }
            break;
        case State::StartTag:
            if (c == '"' || c == '\'') {
                m_quote = c;
                m_state = State::Quote;
            } else if (c == '=') {
                // Each "=" outside quotes counts as one attribute.
                if (++m_attributes > MaxAttributes)
                    return fail(QStringLiteral("O arquivo tem um elemento com mais de %1 atributos e foi recusado.")
                                    .arg(MaxAttributes),
                                text, i);
            } else if (c == '>') {
                m_state = State::Text;
                // A start tag whose last non-blank character is "/" opens no level and is not
                // counted.
                if (m_previous != '/' && ++m_depth > MaxDepth)
                    return fail(QStringLiteral("O arquivo tem elementos aninhados em mais de %1 níveis e foi "
                                               "recusado.")
                                    .arg(MaxDepth),
                                text, i);
            }
            if (!blank(c))
                m_previous = c;
            break;
        case State::Quote:
            i = find(text, i, size, m_quote);
            if (i < size) {
                m_state = State::StartTag;
                // The quote becomes the last character, so a "/" inside a value cannot mark the
                // tag as self-closing.
                m_previous = m_quote;
            }
            break;
        case State::EndTag:
            if (c == '>') {
                m_state = State::Text;
                // Held at 0 so unmatched end tags cannot let a later document nest beyond the
                // bound.
                if (m_depth > 0)
                    --m_depth;
            }
            break;
        case State::Comment:
        case State::CData: {
            const char16_t traco = m_state == State::Comment ? u'-' : u']';
            if (c == '>' && m_run >= 2)
                m_state = State::Text;
            // The run is checked before it is updated, so "-->" ends a comment and "]]>" a section
            // when the ">" arrives after two or more.
            m_run = c == traco ? m_run + 1 : 0;
            break;
        }
        case State::Instruction:
            if (c == '>' && m_run > 0)
                m_state = State::Text;
            // Only "?" immediately before ">" ends an instruction.
            m_run = c == '?' ? 1 : 0;
            break;
        case State::Declaration:
            // A declaration's internal subset holds its own tags; a document with one is refused by the readers.
            if (c == '>')
                m_state = State::Text;
            break;
        }
    }
    // Run only for a piece scanned whole, so the next piece starts at the right place.
    advance(text, size, m_line, m_column);
    return true;
}
