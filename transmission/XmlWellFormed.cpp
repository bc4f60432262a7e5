#include "XmlWellFormed.h"

#include <QtGlobal>

#include <expat.h>

namespace {

void defineErro(QString* erro, const QString& texto) {
    if (erro)
        *erro = texto;
}

struct EstadoExpat {
    XML_Parser parser = nullptr;
    bool doctype = false;
};

void XMLCALL InicioDoctype(void* dados, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* estado = static_cast<EstadoExpat*>(dados);
    estado->doctype = true;
    XML_StopParser(estado->parser, XML_FALSE);
}

// Parses `pedacos` in order with a parser made for `codificacao` (null: the document's own declaration decides).
bool analisa(const char* codificacao, std::initializer_list<QByteArrayView> pedacos, QString* erro) {
    EstadoExpat estado;
    estado.parser = XML_ParserCreate(codificacao);
    if (!estado.parser) {
        defineErro(erro, QStringLiteral("Memória insuficiente para verificar o XML."));
        return false;
    }
    XML_SetUserData(estado.parser, &estado);
    XML_SetStartDoctypeDeclHandler(estado.parser, InicioDoctype);
    XML_SetParamEntityParsing(estado.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    bool ok = true;
    // expat copies what it is given into a buffer of its own before it parses: pieces of 64 KiB keep that buffer
    // small and in the cache, where a whole file would be copied once more into fresh memory.
    constexpr qsizetype Pedaco = 64 * 1024;
    const QByteArrayView* ultimoPedaco = pedacos.end() - 1;
    for (const QByteArrayView* p = pedacos.begin(); ok && p != pedacos.end(); ++p) {
        for (qsizetype pos = 0; ok && pos <= p->size(); pos += Pedaco) {
            const qsizetype n = qMin(Pedaco, p->size() - pos);
            const bool ultimo = p == ultimoPedaco && pos + n >= p->size();
            ok = XML_Parse(estado.parser, p->data() + pos, int(n), ultimo ? XML_TRUE : XML_FALSE) == XML_STATUS_OK;
            if (pos + n >= p->size())
                break;
        }
    }
    if (estado.doctype) {
        defineErro(erro, XmlWellFormed::mensagemDoctype());
        ok = false;
    } else if (!ok) {
        defineErro(erro, QStringLiteral("%1 (linha %2, coluna %3)")
                             .arg(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(estado.parser))))
                             .arg(XML_GetCurrentLineNumber(estado.parser))
                             .arg(XML_GetCurrentColumnNumber(estado.parser) + 1));
    }
    XML_ParserFree(estado.parser);
    return ok;
}

} // namespace

QString XmlWellFormed::mensagemDoctype() {
    return QStringLiteral("O arquivo contém uma declaração DOCTYPE e foi recusado: definições de tipo de documento e "
                          "entidades externas não são aceitas.");
}

bool XmlWellFormed::document(std::initializer_list<QByteArrayView> pedacos, QString* erro) {
    return analisa(nullptr, pedacos, erro);
}

bool XmlWellFormed::content(QByteArrayView conteudo, QString* erro) {
    // Content is well-formed where an element's content may stand exactly when it makes a document as the whole
    // content of a root element. Without a DTD only the predefined entities exist, here as in the document; and the
    // encoding is the one the transmission file declares.
    return analisa("ISO-8859-1", {QByteArrayView("<x>"), conteudo, QByteArrayView("</x>")}, erro);
}
