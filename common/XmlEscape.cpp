#include "XmlEscape.h"

#include "Windows1252.h"

#include <array>
#include <cstring>

namespace {

// What each character below 256 becomes; nullptr where it stays itself.
struct Escaping {
    std::array<const char*, 256> replacement{};
    bool nonCharacters = false; // U+FFFE and U+FFFF become "?"
};

Escaping valueEscaping() {
    Escaping e;
    for (int c = 0; c < 0x20; ++c)
        e.replacement[size_t(c)] = "?";
    e.replacement['\t'] = "&#9;";
    e.replacement['\n'] = "&#10;";
    e.replacement['\r'] = "&#13;";
    e.replacement['&'] = "&amp;";
    e.replacement['<'] = "&lt;";
    e.replacement['>'] = "&gt;";
    e.replacement['"'] = "&quot;";
    e.replacement['\''] = "&apos;";
    e.nonCharacters = true;
    return e;
}

Escaping digestEscaping() {
    Escaping e;
    e.replacement['&'] = "&amp;";
    e.replacement['<'] = "&lt;";
    e.replacement['>'] = "&gt;";
    e.replacement['"'] = "&quot;";
    return e;
}

const Escaping ForValues = valueEscaping();
const Escaping ForDigest = digestEscaping();

const char* replacementOf(const Escaping& e, char16_t u) {
    if (u < 0x100)
        return e.replacement[u];
    return e.nonCharacters && (u == 0xFFFE || u == 0xFFFF) ? "?" : nullptr;
}

// Runs of characters that stay are appended whole.
void appendEscaped(QString& out, QStringView text, const Escaping& e) {
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char* r = replacementOf(e, text[i].unicode());
        if (!r)
            continue;
        out += text.sliced(start, i - start);
        out += QLatin1String(r);
        start = i + 1;
    }
    out += text.sliced(start);
}

} // namespace

void XmlEscape::append(QString& out, QStringView text) {
    appendEscaped(out, text, ForValues);
}

QString XmlEscape::escaped(QStringView text) {
    QString out;
    out.reserve(text.size() + 16);
    appendEscaped(out, text, ForValues);
    return out;
}

void XmlEscape::appendDigestForm(QString& out, QStringView text) {
    appendEscaped(out, text, ForDigest);
}

void XmlEscape::appendDigestForm(QByteArray& out, QByteArrayView utf8) {
    // The four characters it replaces are ASCII, so no byte of a longer UTF-8 sequence is ever one of them.
    const qsizetype start = out.size();
    out.resize(start + utf8.size() * 6); // "&quot;" is the longest a byte becomes
    char* p = out.data() + start;
    for (const char b : utf8) {
        if (const char* r = ForDigest.replacement[static_cast<unsigned char>(b)]) {
            const size_t n = std::strlen(r);
            std::memcpy(p, r, n);
            p += n;
        } else {
            *p++ = b;
        }
    }
    out.truncate(p - out.constData());
}

namespace {

// How each character below 256 is written as a value's Windows-1252 byte: itself (0), its replacement (1), or by the
// general way (2) for 0x7F to 0x9F, whose Windows-1252 bytes are not their codes.
struct ByteWriting {
    std::array<unsigned char, 256> kind{};
    std::array<unsigned char, 256> length{};
};

ByteWriting byteWriting() {
    ByteWriting w;
    for (int c = 0; c < 256; ++c) {
        if (const char* r = ForValues.replacement[size_t(c)]) {
            w.kind[size_t(c)] = 1;
            w.length[size_t(c)] = static_cast<unsigned char>(std::strlen(r));
        } else if (c >= 0x7F && c < 0xA0) {
            w.kind[size_t(c)] = 2;
        }
    }
    return w;
}

const ByteWriting ForBytes = byteWriting();

} // namespace

char* XmlEscape::writeWindows1252(char* out, QStringView text) {
    char* p = out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Below 0x80 and from 0xA0 to 0xFF a character's Windows-1252 byte is its own code.
        const unsigned kind = u < 0x100 ? ForBytes.kind[u] : 2;
        if (kind == 0) {
            *p++ = char(u);
        } else if (kind == 1) {
            std::memcpy(p, ForValues.replacement[u], ForBytes.length[u]);
            p += ForBytes.length[u];
        } else {
            // A character the code page places elsewhere, or outside it: the whole value the general way.
            const QByteArray bytes = toWindows1252(XmlEscape::escaped(text));
            std::memcpy(out, bytes.constData(), size_t(bytes.size()));
            return out + bytes.size();
        }
    }
    return p;
}

void XmlEscape::appendWindows1252(QByteArray& out, QStringView text) {
    const qsizetype start = out.size();
    out.resize(start + text.size() * 6);
    char* const end = writeWindows1252(out.data() + start, text);
    out.truncate(end - out.constData());
}
