#pragma once

#include <QByteArrayView>
#include <QString>

#include <initializer_list>

// Well-formedness checks of this program's XML by expat, which reads several times faster than Qt's stream reader
// and builds no document. No DTD and no external entity is ever read; a DOCTYPE is refused.
namespace XmlWellFormed {

// The refusal of a document that holds a DOCTYPE, as the checks below and the program's other XML readers give it.
QString mensagemDoctype();

// The document made of `pedacos`, in order, as if they were one run. False with the parser's message (and line and
// column) or the DOCTYPE refusal in `erro`.
bool document(std::initializer_list<QByteArrayView> pedacos, QString* erro = nullptr);

// A run of element content in ISO-8859-1 (elements, text, references), as it would stand between an element's start
// and end tags: true when placing it there keeps a well-formed document well-formed. So the parts of a long list can
// be checked one by one, on several cores, and the document around them without them.
bool content(QByteArrayView conteudo, QString* erro = nullptr);

// A stretch of a text's bytes, from `inicio` up to `fim` (not included), known to be well-formed content: a run of
// parts that content() passed, side by side, each beginning with a blank or "<" and ending with a line end. Empty when
// nothing is known.
struct Trecho {
    qsizetype inicio = 0;
    qsizetype fim = 0;
    bool vazio() const { return fim <= inicio; }
};

} // namespace XmlWellFormed
