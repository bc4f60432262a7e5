#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class QIODevice;

#include <expat.h>

// One expat parser for source files: no DTD (a DOCTYPE stops it), no parameter or external entities, and the text
// taken in the encoding it is created with ("windows-1252", "ISO-8859-1" or "UTF-8"), whatever the document declares.
// Handlers receive this object as their data (context() gives the caller's) and get names, attributes and text in
// UTF-8. expat's handler of encodings it does not know, for the one such encoding source files use: Windows-1252.
int XMLCALL ExpatUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info);

// The encoding expat reads a Windows-1252 file in: "ISO-8859-1" when no byte from the device's position to its end
// lies in 0x80 to 0x9F, the only bytes in which the two differ (expat reads its own ISO-8859-1 several times faster
// than through the map of an encoding it does not know); "windows-1252" otherwise, also when the device fails.
const char* ExpatSingleByteEncoding(QIODevice& device);

// Appends a start tag as the expat handler received it, the attribute values in the digest form of XmlEscape.
void ExpatAppendStartTag(QByteArray& out, const XML_Char* name, const XML_Char** attributes);

class ExpatParser {
public:
    ExpatParser(const char* encoding, void* context);
    ~ExpatParser();
    ExpatParser(const ExpatParser&) = delete;
    ExpatParser& operator=(const ExpatParser&) = delete;

    XML_Parser parser() const { return m_parser; }
    void* context() const { return m_context; }
    // The caller's data of a handler's first argument.
    template <typename T> static T* context(void* handlerData) {
        return static_cast<T*>(static_cast<ExpatParser*>(handlerData)->m_context);
    }

    // The next piece of the document (`last`: the document ends with it); false once the parser failed or was
    // stopped.
    bool parse(QByteArrayView piece, bool last);
    // Stops the parse from inside a handler; parse() then returns false with stopped() true.
    void stop();
    bool stopped() const { return m_stopped; }
    bool doctype() const { return m_doctype; }

    // The parser's failure as "<text> (linha L, coluna C)", or the refusal of a DOCTYPE.
    QString error() const;

private:
    static void XMLCALL refuseDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int);

    XML_Parser m_parser = nullptr;
    void* m_context = nullptr;
    bool m_doctype = false;
    bool m_stopped = false;
};
