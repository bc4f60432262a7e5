#pragma once

#include "DataSet.h"
#include "EsperaViva.h"
#include "uHash.h"
#include "uProcesso.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// What both XML importers do with a product once it is read: its checks, its storage as a row of the price table,
// and the machinery by which worker threads check products ahead into tables of their own while the run's thread
// stores them in the order of the file, with the same report lines, rows and stop point as a single pass.

class ExpatParser;
class Cadencia;
struct Context;
struct Run;

inline constexpr int LimiteInconsistencias = 1000;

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
    // The most children a product had so far.
    size_t quantos() const { return m_porPosicao.size(); }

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

// Checking products on worker threads: a worker reads a batch of products and checks each one over a table and a
// report of its own (values and error lines kept aside); the run's thread stores the products in the order of the
// file, deciding the duplicates and the error limit exactly as a single pass would, and keeps the window alive while
// it waits. A fixed set of batches circulates between the threads, so the workers never run more than those batches
// ahead and their storage is reused. The workers touch neither the run nor the table nor anything of the context
// but what they read: the segment, the layout's answers (filled by PreparaGravaValorCampoConcorrente before they
// start) and the file.

// What a worker found in one product: the report's commands in order, how many are error lines, the record's values
// and what became of the product; a product with the error limit in reach is stored again here instead.
struct ExameDeProduto {
    std::vector<std::pair<int, QString>> comandos;
    int erros = 0;
    StoredRecord registro; // the row, laid out already
    DestinoProduto destino = DestinoProduto::Gravado;
};

struct LoteDeProdutos {
    std::vector<ProdutoXml> produtos;
    std::vector<ExameDeProduto> exames;
    size_t usados = 0;
    qint64 ordem = 0;   // its place in the file's order of batches
    bool falho = false; // it did not read as expected
};

// The batches' round between the workers and the run's thread. The number of batches is known from the start, or,
// for a reader that cuts them as it goes, given once the last is known (ultimo).
template <typename Lote> class Esteira {
public:
    static constexpr qint64 SemFim = std::numeric_limits<qint64>::max();

    Esteira(int lotes, qint64 fatias) : m_lotes(size_t(lotes)), m_fatias(fatias) {
        for (Lote& l : m_lotes)
            m_livres.push_back(&l);
    }

    // Workers' side: an empty batch for the next stretch; nullptr when there is none left or the run stopped.
    Lote* aLer() {
        std::unique_lock trava(m_mutex);
        m_mudou.wait(trava, [this] { return m_parado || m_proxima >= m_fatias || !m_livres.empty(); });
        if (m_parado || m_proxima >= m_fatias)
            return nullptr;
        Lote* l = m_livres.front();
        m_livres.pop_front();
        l->usados = 0;
        l->falho = false;
        l->ordem = m_proxima++;
        return l;
    }
    void examinado(Lote* l) {
        {
            const std::lock_guard trava(m_mutex);
            m_examinados.push_back(l);
        }
        m_mudou.notify_all();
    }
    // Workers' side: batch `ordem` is the last one.
    void ultimo(qint64 ordem) {
        {
            const std::lock_guard trava(m_mutex);
            m_fatias = ordem + 1;
        }
        m_mudou.notify_all();
    }

    // Storing side: the batch of the next stretch in the order of the file, the window kept alive at `cadencia`'s
    // pace while it is awaited; nullptr after the last.
    Lote* proximo(Cadencia& cadencia) {
        std::unique_lock trava(m_mutex);
        Lote* l = nullptr;
        EsperaComJanelaViva(trava, m_mudou, cadencia, [&] {
            if (m_armazenadas >= m_fatias)
                return true;
            for (auto it = m_examinados.begin(); it != m_examinados.end(); ++it) {
                if ((*it)->ordem == m_armazenadas) {
                    l = *it;
                    m_examinados.erase(it);
                    ++m_armazenadas;
                    return true;
                }
            }
            return false;
        });
        return l;
    }
    void devolve(Lote* l) {
        {
            const std::lock_guard trava(m_mutex);
            m_livres.push_back(l);
        }
        m_mudou.notify_all();
    }
    // Stops the workers: what they read or check further is not stored.
    void para() {
        {
            const std::lock_guard trava(m_mutex);
            m_parado = true;
        }
        m_mudou.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_mudou;
    std::vector<Lote> m_lotes;
    std::deque<Lote*> m_livres;
    std::vector<Lote*> m_examinados;
    qint64 m_fatias = 0;
    qint64 m_proxima = 0;
    qint64 m_armazenadas = 0;
    bool m_parado = false;
};

using EsteiraDeLotes = Esteira<LoteDeProdutos>;

// A worker's reading of one stretch of products with expat: each product into the batch.
struct LeituraDeProdutos {
    explicit LeituraDeProdutos(const TagsDeProdutoXml& t) : tags(t) {}
    // Sets `analisador`'s handlers to read into `destino`, the products being the elements at level 3 when the
    // element the parser starts in is at level `nivelInicial`.
    void comeca(ExpatParser& analisador, LoteDeProdutos* destino, int nivelInicial);

    TagsDeProdutoXml tags;
    ExpatParser* analisador = nullptr;
    LoteDeProdutos* lote = nullptr;
    int nivel = 0;
    ProdutoXml* produto = nullptr;
    size_t filhos = 0;        // children of the current product so far
    QByteArray texto;         // of the product's current child
    QByteArray nomeDoProduto; // the element name p.nome was made from
    QString nomeDoProdutoTexto;
};

// A worker's checks: each product of a batch digested and checked over the worker's own table of the price table's
// fields and its own report.
class ExaminadorDeProdutos {
public:
    ExaminadorDeProdutos(const QList<FieldDef>& campos, int separadorDecimais);
    ~ExaminadorDeProdutos();
    ExaminadorDeProdutos(const ExaminadorDeProdutos&) = delete;
    ExaminadorDeProdutos& operator=(const ExaminadorDeProdutos&) = delete;

    // The digests of the first lote.usados products of `lote`: what needs nothing of the context.
    void digere(LoteDeProdutos& lote);
    // The first lote.usados products of `lote`, numbered from `primeiro`, digested unless they are already.
    void examina(const Context& ctx, LoteDeProdutos& lote, int primeiro, int indiceMd5, bool emLotes);

private:
    void digere(ProdutoXml& p);

    DataSet m_rascunho;
    DigestosCurtos m_digestos;
    TProcesso m_processo;
    std::unique_ptr<Run> m_run;
};

// Stores product `numero` as checked by a worker: the duplicate decided here, then the worker's lines and record,
// which are what GravaProdutoXml would have written and stored, as long as the error limit stays out of reach.
DestinoProduto GravaProdutoExaminado(Context& ctx, Run& run, const ProdutoXml& p, ExameDeProduto& exame, int numero,
                                     GravacaoProdutosXml& gravacao, bool emLotes);
