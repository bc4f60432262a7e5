/*
 * Wraps one expat parser that hands itself to every handler, beside the caller's context, and
 * refuses any DOCTYPE. Free helpers sit beside it: the Windows-1252 map expat asks for when
 * created with that name, a scan choosing ISO-8859-1 or Windows-1252, and the copying of a start
 * tag into bytes. Handlers are set on parser(), parse() feeds the pieces, and error() words a
 * failure afterwards.
 */
#include "ExpatParser.h"

#include "Windows1252.h"
#include "XmlEscape.h"

#include <QIODevice>
#include <QtGlobal>

// Windows-1252: one byte, one character.
int XMLCALL ExpatUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
    // Matched ignoring case; any other unknown name makes expat refuse the encoding.
    if (qstricmp(name, "windows-1252") != 0)
        return XML_STATUS_ERROR;
    for (int i = 0; i < 256; ++i) {
        const char c = char(i);
        const QString s = i < 0x80 ? QString(QChar(i)) : fromWindows1252(QByteArrayView(&c, 1));
        // A byte that fromWindows1252 turns into nothing maps to its own value.
        info->map[i] = s.isEmpty() ? i : int(s.at(0).unicode());
    }
    // Each byte is one whole character given by map, so expat needs no converter.
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

// The block is bytesAvailable()+1 bounded to 4 KiB..256 KiB: with 100000 bytes left it is 100001,
// read whole, and the next read returns 0. The device is left wherever the scan stopped.
const char* ExpatSingleByteEncoding(QIODevice& device) {
    // A small file is read in one block of its own size.
    QByteArray bloco(qsizetype(qBound(qint64(4096), device.bytesAvailable() + 1, qint64(256 * 1024))),
                     Qt::Uninitialized);
    for (;;) {
        const qint64 lidos = device.read(bloco.data(), bloco.size());
        if (lidos < 0)
            return "windows-1252";
        if (lidos == 0)
            return "ISO-8859-1";
        // Through a plain pointer, so that the loop is vectorised (the block's operator[] would check for sharing at
        // every byte).
        const auto* bytes = reinterpret_cast<const unsigned char*>(bloco.constData());
        unsigned char acima = 0;
        for (qint64 i = 0; i < lidos; ++i)
            acima |= static_cast<unsigned char>((bytes[i] & 0xE0) == 0x80);
        if (acima)
            return "windows-1252";
    }
}

void ExpatAppendStartTag(QByteArray& out, const XML_Char* name, const XML_Char** attributes) {
    XmlEscape::appendVerbatim(out, "<");
    XmlEscape::appendVerbatim(out, name);
    // expat's attributes come as name, value pairs ending in a null name.
    for (int i = 0; attributes[i]; i += 2) {
        XmlEscape::appendVerbatim(out, " ");
        XmlEscape::appendVerbatim(out, attributes[i]);
        XmlEscape::appendVerbatim(out, "=\"");
        XmlEscape::appendDigestForm(out, QByteArrayView(attributes[i + 1]));
        XmlEscape::appendVerbatim(out, "\"");
    }
    XmlEscape::appendVerbatim(out, ">");
}

ExpatParser::ExpatParser(const char* encoding, void* context) : m_context(context) {
    m_parser = XML_ParserCreate(encoding);
    // Set before any parse, so "windows-1252" reaches the map above.
    XML_SetUnknownEncodingHandler(m_parser, ExpatUnknownEncoding, nullptr);
    XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetStartDoctypeDeclHandler(m_parser, refuseDoctype);
    // This is what context<T>() expects of a handler's data.
    XML_SetUserData(m_parser, this);
}

ExpatParser::~ExpatParser() {
    XML_ParserFree(m_parser);
}

void XMLCALL ExpatParser::refuseDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* self = static_cast<ExpatParser*>(data);
    // Set before stop(), so error() words the refusal.
    self->m_doctype = true;
    self->stop();
}

bool ExpatParser::parse(QByteArrayView piece, bool last) {
    qsizetype pos = 0;
    bool ok = true;
    // expat takes an int length: a very large piece goes in parts.
    do {
        // 2^30 fits an int: a 3 GiB last piece makes three calls, only the third final. An empty
        // piece still makes one call, so an empty last piece ends the document.
        const qsizetype part = qMin<qsizetype>(piece.size() - pos, 1 << 30);
        const bool end = last && pos + part == piece.size();
        ok = XML_Parse(m_parser, piece.data() + pos, int(part), end ? XML_TRUE : XML_FALSE) == XML_STATUS_OK;
        pos += part;
    } while (ok && pos < piece.size());
    return ok && !m_stopped;
}

void ExpatParser::stop() {
    m_stopped = true;
    XML_StopParser(m_parser, XML_FALSE);
}

QString ExpatParser::error() const {
    if (m_doctype)
        return QStringLiteral("O arquivo-fonte contém uma declaração DOCTYPE e foi recusado: definições de tipo de "
                              "documento e entidades externas não são aceitas.");
    return QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(m_parser))) +
           QStringLiteral(" (linha %1, coluna %2)")
               .arg(XML_GetCurrentLineNumber(m_parser))
               .arg(XML_GetCurrentColumnNumber(m_parser) + 1);
}
