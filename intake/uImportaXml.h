#pragma once

#include "Importer.h"
#include "uHash.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstring>
#include <utility>
#include <vector>

// The XML source importer: reads one XML source file (below 10,000,000 bytes) into the price table dm->cdsDados.
// The file is parsed as a stream, without DTD processing: a document that declares a DOCTYPE is refused before
// anything in it is resolved. Transmission files are refused; the declarant group is checked against the
// declarant current in the register; the first product must carry every tag of the layout; every value passes
// through GravaValorCampo; duplicated products (same exact text) are reported and skipped; the run stops at 1000
// errors.

class DataSet;

inline constexpr int LimiteInconsistencias = 1000;

// Entry as for every Importer. Successful when the run wrote no error line and was not cancelled; a file that
// cannot be read or parsed gives the reader's text as message and as erroLeitura.
ImportOutcome ImportaTabelasDoXml(Context& ctx, Run& run, const QString& ArquivoFonte);

// The XML format below TamanhoMaximoXmlDocumento bytes.
class ImportadorXml : public Importer {
public:
    ImportOutcome importa(Context& ctx, Run& run, const QString& arquivo) override;
};

// One child element of a product: its name, its text (nested texts included) and the price-table field it names
// (upper-case name, -1 when the table has none).
struct ElementoXml {
    QString nome;
    QString texto;
    QString campo;
    int indice = -1;
};

// One product as read from a source: its element's name, its children and its text form (in UTF-8), from which its
// digests are taken.
// A reader that works on a thread of its own may take the product's digests there (`digerido`): the SHA-1 of the
// text form and the row's MD5 text, which storing then uses instead of taking them again.
struct ProdutoXml {
    QString nome;
    std::vector<ElementoXml> filhos;
    QByteArray forma;
    bool digerido = false;
    unsigned char sha1[DigestosCurtos::TamanhoSha1] = {};
    QString md5;
};

// The children's tags of the products of one run, each looked up once: name, field and field index of each tag
// name, and the tag met at each position of a product before, since products repeat their children's order.
// The table's field names are copied when it is made, so that it may serve a reader on another thread while the
// table takes rows.
class TagsDeProdutoXml {
public:
    explicit TagsDeProdutoXml(const DataSet& dados);
    // The child `nome` (UTF-8, as expat gives it) at `posicao` among its product's children, its text empty.
    const ElementoXml& filho(const char* nome, size_t posicao);

private:
    QStringList m_campos; // the table's field names, by index
    QHash<QByteArray, ElementoXml> m_porNome;
    std::vector<std::pair<QByteArray, ElementoXml>> m_porPosicao;
};

enum class DestinoProduto { Gravado, Pulado, Pare };

// What storing the products of one run keeps from one product to the next: the SHA-1 of every product's exact text
// form seen so far (a duplicate is the same exact text), the digest contexts, and the field of each row's digest.
struct GravacaoProdutosXml {
    struct Chave {
        unsigned char sha1[DigestosCurtos::TamanhoSha1];
        friend bool operator==(const Chave& a, const Chave& b) {
            return std::memcmp(a.sha1, b.sha1, sizeof a.sha1) == 0;
        }
        friend size_t qHash(const Chave& c, size_t semente = 0) {
            size_t h = 0;
            std::memcpy(&h, c.sha1, sizeof h); // a digest's bytes are evenly spread already
            return h ^ semente;
        }
    };
    QSet<Chave> vistos;
    DigestosCurtos digestos;
    int indiceMd5 = -1; // CD_MD5 of the price table; -1 when it has none
};

// Checks product `numero` (the tag presence check on the first) and, unless it is a duplicate (its exact text is in
// `gravacao.vistos`) or of the wrong segment, stores it as a new row of ctx.dm->cdsDados, each value through
// GravaValorCampo. Pare when the table refused the row or the error limit was reached. `emLotes`: the large-source
// reader's item label and its error line at the limit.
DestinoProduto GravaProdutoXml(Context& ctx, Run& run, const ProdutoXml& p, int numero, GravacaoProdutosXml& gravacao,
                               bool emLotes);

// Closing of an XML import that got past the loading: the error count into the register row's QT_ERROS, the price
// table indexed, on its first row and its controls enabled again.
void FechamentoImportacaoXml(Context& ctx, Run& run);

// The refusal of a transmission file placed among the sources.
QString MensagemArquivoDeMidia();
