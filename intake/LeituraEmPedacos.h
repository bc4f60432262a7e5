#pragma once

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

#include <expat.h>

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

class Cadencia;
class ExpatParser;
class QFile;

// The reading of an XML source spread over threads. The product list, nearly all of a source, is cut just before
// product start tags into pieces of about PedacoDaLista bytes, and worker threads read each piece as the content of
// an element of its own, with an expat parser of its own; meanwhile the calling thread reads the rest of the file,
// the list left empty, with whatever handlers it needs. A cut falls only before a '<', so no tag, reference or text
// stretch is split: pieces that each read whole as an element's content read whole one after the other, so when
// every piece and the rest read cleanly, the document is well-formed and the rest's reading has seen every element
// outside the list exactly as a reading from start to end would. A piece that does not read (a cut that fell inside
// a comment, a CDATA section, a processing instruction or a product, or a fault of the file) makes the reading
// fail; the caller then reads the file from start to end, which finds and words the fault as always.

inline constexpr qint64 PedacoDaLista = 128 * 1024;

// Stretches of a file, each from its first byte's offset to the offset past its last.
using TrechosDoArquivo = std::vector<std::pair<qint64, qint64>>;

// Feeds the stretches `trechos` of `arquivo` one after the other to `analisador` as one document that ends with the
// last, in blocks, calling `entreBlocos` after each. False when the file cannot be read or the parser failed or was
// stopped.
bool AlimentaTrechos(ExpatParser& analisador, QFile& arquivo, const TrechosDoArquivo& trechos,
                     const std::function<void()>& entreBlocos);

struct PedacoDeLista {
    qint64 inicio = -1;
    qint64 fim = -1;
    bool lido = false;
    std::vector<qint64> produtos; // where each product's start tag stands in the file, when they are marked
};

// How the list is read.
struct LeituraEmPedacos {
    const char* codificacao = nullptr; // expat's encoding for the file
    QStringList nomesLista;            // the names the list may have, as a child of the root
    int trabalhadores = 1;             // at most, and never more than there are pieces
    qint64 pedaco = PedacoDaLista;
    // A start tag in the pieces that fails the reading when this answers true (`nivel`: 3 for a product); nullptr
    // when the pieces' tags need no look.
    bool (*recusaInicio)(const XML_Char* nome, const XML_Char** atributos, int nivel) = nullptr;
    bool marcaProdutos = false;               // each piece keeps where its products start
    Cadencia* cadencia = nullptr;             // on the run's thread: the window gets its turns while this thread waits
    const std::atomic<bool>* parar = nullptr; // set when the reading is no longer wanted
};

// What the reading found of the list.
struct ListaEmPedacos {
    QByteArray nome;                    // as the file writes it
    qint64 conteudo = -1;               // where its content starts
    qint64 fim = -1;                    // where its end tag starts
    std::vector<PedacoDeLista> pedacos; // in the file's order, each ending where the next starts
};

// Reads `caminho` as `como` tells: the list's pieces on worker threads and, on this thread, the rest of the file
// through `leResto`, which gets the open file and the stretches that make the rest (all but the list's content) and
// tells whether they read cleanly. True when the rest and every piece read cleanly; false also when the file has no
// such list, when its end tag is not near the file's end, or when the reading was stopped.
bool LeListaEmPedacos(const QString& caminho, const LeituraEmPedacos& como,
                      const std::function<bool(QFile&, const TrechosDoArquivo&)>& leResto, ListaEmPedacos& lista);
