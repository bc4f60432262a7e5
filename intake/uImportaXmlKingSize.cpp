#include "uImportaXmlKingSize.h"

#include "Cadencia.h"
#include "Context.h"
#include "EsperaViva.h"
#include "DataSet.h"
#include "ExpatParser.h"
#include "UserPort.h"
#include "Windows1252.h"
#include "XmlEscape.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uDeclarantesXml.h"
#include "uFunString.h"
#include "uFuncoes.h"
#include "uGravaValorCampo.h"
#include "uHash.h"
#include "uImportaXml.h"
#include "uProcesso.h"
#include "uSistema.h"
#include "uValidaCamposTag.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <expat.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr qint64 TamanhoBloco = 1 << 20;

// The encoding the file is parsed in: UTF-8 when a byte-order mark or the declaration says so, else Windows-1252
// (the code page source files are written in), whatever else the declaration names.
const char* codificacaoDoArquivo(const QByteArray& inicio) {
    if (inicio.startsWith("\xEF\xBB\xBF"))
        return "UTF-8";
    const qsizetype fim = inicio.indexOf("?>");
    const QByteArray declaracao = inicio.left(fim < 0 ? 0 : fim).toLower();
    const qsizetype at = declaracao.indexOf("encoding");
    if (at >= 0 && declaracao.indexOf("utf-8", at) > at)
        return "UTF-8";
    return "windows-1252";
}

// First reading: well-formed, no DTD, and the header's integrity value (a transmission file has one).
struct Verificacao {
    int nivel = 0;
    bool emCabecalho = false;
    bool cabecalhoComFilhos = false;
    int nivelVerificador = 0; // inside the first verificador_integridade, its level; 0 elsewhere
    bool verificadorLido = false;
    QByteArray verificador;
};

void XMLCALL verificacaoInicio(void* dados, const XML_Char* nome, const XML_Char**) {
    auto* v = ExpatParser::context<Verificacao>(dados);
    ++v->nivel;
    if (v->nivel == 2)
        v->emCabecalho = std::strcmp(nome, "cabecalho") == 0;
    else if (v->nivel == 3 && v->emCabecalho) {
        v->cabecalhoComFilhos = true;
        if (!v->verificadorLido && std::strcmp(nome, "verificador_integridade") == 0)
            v->nivelVerificador = 3;
    }
}

void XMLCALL verificacaoFim(void* dados, const XML_Char*) {
    auto* v = ExpatParser::context<Verificacao>(dados);
    if (v->nivel == v->nivelVerificador) {
        v->nivelVerificador = 0;
        v->verificadorLido = !v->verificador.trimmed().isEmpty();
    }
    --v->nivel;
}

void XMLCALL verificacaoTexto(void* dados, const XML_Char* s, int n) {
    auto* v = ExpatParser::context<Verificacao>(dados);
    if (v->nivelVerificador)
        v->verificador.append(s, n);
}

// The file read in blocks with every CR and LF removed, as one running text of which only the part not yet
// consumed is held.
class TextoCorrido {
public:
    bool abre(const QString& caminho, QString& erro) {
        m_arquivo.setFileName(caminho);
        if (!m_arquivo.open(QIODevice::ReadOnly)) {
            erro = m_arquivo.errorString();
            return false;
        }
        return true;
    }
    // Reads one more block; false at the end of the file.
    bool mais() {
        if (m_arquivo.atEnd())
            return false;
        QByteArray bloco = m_arquivo.read(TamanhoBloco);
        if (bloco.isEmpty())
            return false;
        bloco.removeIf([](char c) { return c == '\r' || c == '\n'; });
        if (m_pos > m_texto.size() / 2) {
            m_texto.remove(0, m_pos);
            m_pos = 0;
        }
        m_texto += bloco;
        return true;
    }
    qint64 lidos() const { return m_arquivo.pos(); }

    // The first "<dadosDeclarante>" ... "</dadosDeclarante>" of the file, from its start; "" when there is none.
    QByteArray grupoDeclarante() {
        static const QByteArray abre("<dadosDeclarante>");
        static const QByteArray fecha("</dadosDeclarante>");
        qsizetype inicio = -1;
        for (;;) {
            if (inicio < 0) {
                inicio = m_texto.indexOf(abre, m_pos);
                if (inicio < 0)
                    m_pos = qMax<qsizetype>(m_pos, m_texto.size() - abre.size());
            }
            if (inicio >= 0) {
                const qsizetype fim = m_texto.indexOf(fecha, inicio + abre.size());
                if (fim >= 0)
                    return m_texto.mid(inicio, fim + fecha.size() - inicio);
            }
            const qsizetype base = m_pos;
            if (!mais())
                return QByteArray();
            if (inicio >= 0)
                inicio -= base - m_pos; // the held text may have moved to the front
        }
    }

    // The next product, appended to `destino`: from a "<produto" followed by a blank or ">" to the end of the next
    // "</produto>". False when there is none; `incompleto` then tells that one began and the file ended before its end
    // tag.
    bool proximoProduto(QByteArray& destino, bool& incompleto) {
        static const QByteArray abre("<produto");
        static const QByteArray fecha("</produto>");
        incompleto = false;
        qsizetype inicio = -1;
        for (;;) {
            while (inicio < 0) {
                const qsizetype at = m_texto.indexOf(abre, m_pos);
                if (at < 0 || at + abre.size() >= m_texto.size()) {
                    m_pos = at < 0 ? qMax<qsizetype>(m_pos, m_texto.size() - abre.size()) : at;
                    break;
                }
                const char seguinte = m_texto.at(at + abre.size());
                if (seguinte == '>' || seguinte == ' ' || seguinte == '\t')
                    inicio = at;
                else
                    m_pos = at + 1;
            }
            if (inicio >= 0) {
                const qsizetype fim = m_texto.indexOf(fecha, inicio + abre.size());
                if (fim >= 0) {
                    XmlEscape::appendVerbatim(destino,
                                              QByteArrayView(m_texto).sliced(inicio, fim + fecha.size() - inicio));
                    m_pos = fim + fecha.size();
                    return true;
                }
                m_pos = inicio;
            }
            if (!mais()) {
                incompleto = inicio >= 0;
                return false;
            }
            inicio = -1; // searched again from m_pos, which the block may have moved
        }
    }

private:
    QFile m_arquivo;
    QByteArray m_texto;
    qsizetype m_pos = 0;
};

// A batch of products parsed as one small document: <geral><listaProdutos> products </listaProdutos></geral>. The
// batch is reused from one to the next, its products' storage with it: the first `usados` are this batch's.
struct Lote {
    TagsDeProdutoXml* tags = nullptr; // those of the thread that parses it
    std::vector<ProdutoXml> produtos;
    size_t usados = 0;
    int nivel = 0;
    QByteArray texto;      // of the current product's current child
    QByteArray ultimoNome; // the element name of the last product, and its text
    QString ultimoNomeTexto;

    void recomeca() {
        usados = 0;
        nivel = 0;
    }
};

void XMLCALL loteInicio(void* dados, const XML_Char* nome, const XML_Char** atributos) {
    auto* l = ExpatParser::context<Lote>(dados);
    ++l->nivel;
    if (l->nivel < 3)
        return;
    if (l->nivel == 3) {
        if (l->usados == l->produtos.size())
            l->produtos.emplace_back();
        ProdutoXml& p = l->produtos[l->usados++];
        if (l->ultimoNome.isNull() || std::strcmp(l->ultimoNome.constData(), nome) != 0) {
            l->ultimoNome = QByteArray(nome);
            l->ultimoNomeTexto = QString::fromUtf8(nome);
        }
        p.nome = l->ultimoNomeTexto;
        p.forma.truncate(0);
        p.filhos.clear();
        p.digerido = false;
    } else if (l->nivel == 4) {
        ProdutoXml& p = l->produtos[l->usados - 1];
        p.filhos.push_back(l->tags->filho(nome, p.filhos.size()));
        l->texto.truncate(0);
    }
    ExpatAppendStartTag(l->produtos[l->usados - 1].forma, nome, atributos);
}

void XMLCALL loteFim(void* dados, const XML_Char* nome) {
    auto* l = ExpatParser::context<Lote>(dados);
    if (l->nivel >= 3) {
        ProdutoXml& p = l->produtos[l->usados - 1];
        XmlEscape::appendVerbatim(p.forma, "</");
        XmlEscape::appendVerbatim(p.forma, nome);
        XmlEscape::appendVerbatim(p.forma, ">");
        // The child's text, nested elements' texts included, decoded once at its end.
        if (l->nivel == 4)
            p.filhos.back().texto = QString::fromUtf8(l->texto);
    }
    --l->nivel;
}

void XMLCALL loteTexto(void* dados, const XML_Char* s, int n) {
    auto* l = ExpatParser::context<Lote>(dados);
    if (l->nivel < 4)
        return; // blanks between products and between a product's elements
    XmlEscape::appendVerbatim(l->texto, QByteArrayView(s, n));
    XmlEscape::appendDigestForm(l->produtos[l->usados - 1].forma, QByteArrayView(s, n));
}

QString decodifica(const QByteArray& bytes, const char* codificacao) {
    return qstrcmp(codificacao, "UTF-8") == 0 ? QString::fromUtf8(bytes) : fromWindows1252(bytes);
}

// What the first reading found.
struct ResultadoVerificacao {
    bool ok = false;
    QString erro;
    bool arquivoDeMidia = false; // a header with children, its integrity value filled in
};

// The first reading, whole: well-formed, no DTD, not a transmission file. It sees only the file.
ResultadoVerificacao verifica(const QString& caminho, const char* codificacao) {
    ResultadoVerificacao r;
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        r.erro = arquivo.errorString();
        return r;
    }
    Verificacao v;
    ExpatParser analisador(codificacao, &v);
    XML_SetElementHandler(analisador.parser(), verificacaoInicio, verificacaoFim);
    XML_SetCharacterDataHandler(analisador.parser(), verificacaoTexto);
    QByteArray bloco(TamanhoBloco, Qt::Uninitialized);
    bool ok = true;
    while (ok) {
        const qint64 lidos = arquivo.read(bloco.data(), bloco.size());
        if (lidos <= 0)
            break;
        ok = analisador.parse(QByteArrayView(bloco.constData(), lidos), false);
    }
    if (ok)
        ok = analisador.parse({}, true);
    r.ok = ok;
    if (!ok)
        r.erro = analisador.error();
    r.arquivoDeMidia = v.cabecalhoComFilhos && v.verificadorLido;
    return r;
}

// Waits for `pronto` while the window is kept alive at the run's cadence.
template <typename Pronto> void esperaVivo(std::mutex& trava, std::condition_variable& sinal, Run& run, Pronto pronto) {
    std::unique_lock<std::mutex> t(trava);
    EsperaComJanelaViva(t, sinal, run.cadencia, pronto);
}

// The batches of the file, cut and parsed ahead of the run on worker threads, so that the run's own thread only
// checks and stores products. The workers see the file and a copy of the table's fields, nothing of the run: cutting
// goes in the file's order under one lock, parsing of different batches side by side, each into one of a ring of
// slots that the run gives back when it is done with that batch.
class LotesAdiante {
public:
    // What cutting and parsing one batch gave.
    struct Fatia {
        int numero = -1;
        bool pronto = false;
        int quantos = 0;         // products cut
        bool fim = false;        // the file holds no further product
        bool incompleto = false; // ... and ends inside one
        qint64 lidos = 0;        // bytes of the file read when the batch was cut
        bool analisado = false;  // the batch parsed
        QString erro;            // the parser's failure
        QByteArray corpo;
        Lote lote;
    };

    static constexpr int Fatias = 4;
    static constexpr int Trabalhadores = 2;

    LotesAdiante(const QString& caminho, const char* codificacao, const DataSet& dados) : m_codificacao(codificacao) {
        // The field list does not change during the run; a copy of it is all the workers look tags up in.
        for (const FieldDef& f : dados.fields())
            m_campos.addField(f);
        if (!m_texto.abre(caminho, m_erroAbertura))
            return;
        for (int i = 0; i < Trabalhadores; ++i)
            m_threads.emplace_back([this] { trabalha(); });
    }
    ~LotesAdiante() {
        {
            std::lock_guard<std::mutex> t(m_trava);
            m_parar = true;
        }
        m_sinal.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }
    LotesAdiante(const LotesAdiante&) = delete;
    LotesAdiante& operator=(const LotesAdiante&) = delete;

    const QString& erroAbertura() const { return m_erroAbertura; }

    // Batch `n` (from 0, in order), once cut and parsed; the window is kept alive meanwhile.
    const Fatia& espera(int n, Run& run) {
        Fatia& f = m_fatias[n % Fatias];
        esperaVivo(m_trava, m_sinal, run, [&] { return f.numero == n && f.pronto; });
        return f;
    }
    // The run is done with batch `n`: its slot takes batch n + Fatias.
    void libera(int n) {
        {
            std::lock_guard<std::mutex> t(m_trava);
            m_liberados = n + 1;
        }
        m_sinal.notify_all();
    }

private:
    void trabalha() {
        TagsDeProdutoXml tags(m_campos);
        DigestosCurtos digestos;
        const QByteArray cabecaLote("<?xml version=\"1.0\"?><geral><listaProdutos>");
        const QByteArray caudaLote("</listaProdutos></geral>");
        for (;;) {
            Fatia* f = nullptr;
            {
                std::unique_lock<std::mutex> corte(m_trava_corte);
                if (m_cortesAcabaram)
                    return;
                const int n = m_proximo;
                {
                    std::unique_lock<std::mutex> t(m_trava);
                    m_sinal.wait(t, [&] { return m_parar || n < m_liberados + Fatias; });
                    if (m_parar)
                        return;
                    // The slot is this worker's until it is marked ready: the run reads it only then.
                    f = &m_fatias[n % Fatias];
                    f->numero = n;
                    f->pronto = false;
                }
                ++m_proximo;
                f->corpo.truncate(0); // its storage kept from batch to batch
                XmlEscape::appendVerbatim(f->corpo, cabecaLote);
                f->quantos = 0;
                f->fim = false;
                while (f->quantos < ProdutosPorLote) {
                    if (!m_texto.proximoProduto(f->corpo, f->incompleto)) {
                        f->fim = true;
                        break;
                    }
                    ++f->quantos;
                }
                f->lidos = m_texto.lidos();
                m_cortesAcabaram = f->fim;
            }
            if (f->quantos > 0) {
                XmlEscape::appendVerbatim(f->corpo, caudaLote);
                f->lote.recomeca();
                f->lote.tags = &tags;
                ExpatParser analisador(m_codificacao, &f->lote);
                XML_SetElementHandler(analisador.parser(), loteInicio, loteFim);
                XML_SetCharacterDataHandler(analisador.parser(), loteTexto);
                f->analisado = analisador.parse(f->corpo, true);
                f->erro = f->analisado ? QString() : analisador.error();
                // The products' digests, which storing would otherwise take on the run's thread.
                for (size_t k = 0; f->analisado && k < f->lote.usados; ++k) {
                    ProdutoXml& p = f->lote.produtos[k];
                    digestos.sha1(p.forma, p.sha1);
                    p.md5 = digestos.md5TextoUtf8(p.forma);
                    p.digerido = true;
                }
            }
            {
                std::lock_guard<std::mutex> t(m_trava);
                f->pronto = true;
            }
            m_sinal.notify_all();
        }
    }

    const char* m_codificacao;
    DataSet m_campos;
    TextoCorrido m_texto;
    QString m_erroAbertura;
    Fatia m_fatias[Fatias];
    // Cutting: the text read so far and the next batch's number.
    std::mutex m_trava_corte;
    int m_proximo = 0;
    bool m_cortesAcabaram = false;
    // The slots' hand-over between the workers and the run.
    std::mutex m_trava;
    std::condition_variable m_sinal;
    int m_liberados = 0;
    bool m_parar = false;
    std::vector<std::thread> m_threads;
};

} // namespace

ImportOutcome ImportaTabelasDoXmlKingSize(Context& ctx, Run& run, const QString& ArquivoFonte) {
    TProcesso& processo = run.Processo;
    const qint64 tamanho = xFileSize(ArquivoFonte);
    if (tamanho <= 0)
        return {};
    const QString nome = QFileInfo(ArquivoFonte).fileName();
    auto erroDeLeitura = [&ctx](const QString& texto) {
        ctx.usuario().status({});
        ImportOutcome r;
        r.mensagem = texto;
        r.erroLeitura = texto;
        r.icone = UserPort::Icon::Error;
        return r;
    };

    // The whole file, streamed: well-formed, no DTD, not a transmission file.
    ctx.usuario().status(QStringLiteral("Carregando arquivo ") + ArquivoFonte + "...");
    const char* codificacao = "windows-1252";
    {
        QFile arquivo(ArquivoFonte);
        if (!arquivo.open(QIODevice::ReadOnly))
            return erroDeLeitura(arquivo.errorString());
        const QByteArray inicio = arquivo.peek(512);
        if (inicio.startsWith("\xFF\xFE") || inicio.startsWith("\xFE\xFF"))
            return erroDeLeitura(QStringLiteral("O arquivo-fonte ") + nome +
                                 QStringLiteral(" está gravado em UTF-16. Grave-o na codificação ISO-8859-1 "
                                                "(Windows-1252) ou UTF-8 e importe-o novamente."));
        codificacao = codificacaoDoArquivo(inicio);
        if (qstrcmp(codificacao, "windows-1252") == 0)
            codificacao = ExpatSingleByteEncoding(arquivo);
    }
    DataSet& dados = ctx.dm->cdsDados;
    // While the file is checked, the first batches are already cut and parsed; the run takes them only once the
    // check passed.
    LotesAdiante adiante(ArquivoFonte, codificacao, dados);
    {
        std::mutex trava;
        std::condition_variable sinal;
        bool pronto = false;
        ResultadoVerificacao v;
        std::thread verificacao([&] {
            ResultadoVerificacao achado = verifica(ArquivoFonte, codificacao);
            {
                std::lock_guard<std::mutex> t(trava);
                v = std::move(achado);
                pronto = true;
            }
            sinal.notify_all();
        });
        esperaVivo(trava, sinal, run, [&] { return pronto; });
        verificacao.join();
        if (!v.ok)
            return erroDeLeitura(v.erro);
        if (v.arquivoDeMidia) {
            ctx.usuario().status({});
            ImportOutcome r;
            r.mensagem = MensagemArquivoDeMidia();
            return r;
        }
    }
    ctx.usuario().status({});

    // Preparation, once for the whole file.
    ctx.ConsiderarProcedimentoDados = false;
    RetornaParametrosCadastro(ctx, ctx.ParametrosCadastro);
    GeraNomesDestinoXml(ctx, ctx.ArquivoDeOrigemDosDadosSelecionado);
    dados.disableControls();
    dados.emptyDataSet();
    const int maximo = int(qMin<qint64>(tamanho, INT_MAX));
    ctx.usuario().progress(0, maximo);
    auto encerra = [&](ImportOutcome r) {
        FechamentoImportacaoXml(ctx, run);
        return r;
    };

    // The declarant group, checked against the register row.
    TextoCorrido texto;
    QString erroAbertura;
    if (!texto.abre(ArquivoFonte, erroAbertura))
        return encerra(erroDeLeitura(erroAbertura));
    const QByteArray grupo = texto.grupoDeclarante();
    if (!grupo.isEmpty()) {
        const QString documento = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><geral>") +
                                  decodifica(grupo, codificacao) + QStringLiteral("</geral>");
        const QStringList achados = ValidaDeclarante(ctx, documento);
        for (const QString& a : achados)
            ComandaProcesso(cpErro, processo, a);
        if (!achados.isEmpty()) {
            run.Cancelado = true;
            return encerra({});
        }
    } else {
        ComandaProcesso(cpErro, processo,
                        QStringLiteral("Elementos <dadosDeclarante> não encontrados no arquivo. Verificar se existe e "
                                       "se foi iniciado como <dadosDeclarante> e finalizado como </dadosDeclarante>"));
    }
    if (processo.erros > 0)
        return encerra({});

    // Batches of products, read again from the start of the file.
    if (!adiante.erroAbertura().isEmpty())
        return encerra(erroDeLeitura(adiante.erroAbertura()));
    GravacaoProdutosXml gravacao;
    gravacao.indiceMd5 = dados.fieldIndex(QStringLiteral("CD_MD5"));
    ImportOutcome r;
    int numero = 0;
    bool cancelado = false;
    bool incompleto = false;
    for (int n = 0; !cancelado; ++n) {
        // The next batch.
        const LotesAdiante::Fatia& lote = adiante.espera(n, run);
        incompleto = lote.incompleto;
        if (lote.quantos == 0)
            break;
        ctx.usuario().progress(int(qMin<qint64>(lote.lidos, maximo)), maximo);

        // Parsed as one small document.
        if (!lote.analisado) {
            r.erroLeitura = lote.erro;
            r.mensagem = QStringLiteral("Ocorreu um erro ao ler a estrutura xml!\n\nGentileza contatar o suporte "
                                        "enviando o arquivo objeto desta importação para análise.");
            r.icone = UserPort::Icon::Error;
            run.Cancelado = true;
            processo.interrompido = true;
            cancelado = true;
            break;
        }
        // Errors of an earlier batch end the run here.
        if (processo.erros > 0)
            break;
        ctx.usuario().status(QStringLiteral("Importando dados de ") + nome + "...");

        // Each product of the batch.
        for (size_t k = 0; k < lote.lote.usados; ++k) {
            const ProdutoXml& p = lote.lote.produtos[k];
            ++numero;
            if (InterrompeSePedido(run)) {
                cancelado = true;
                break;
            }
            if (GravaProdutoXml(ctx, run, p, numero, gravacao, true) == DestinoProduto::Pare)
                break;
        }
        // Errors of this batch end the run before the next one is cut.
        if (processo.erros > 0 || lote.fim)
            break;
        adiante.libera(n);
    }
    // A file that ends inside a product: the products before it were read; the rest is reported, not dropped in
    // silence.
    if (incompleto && !cancelado)
        ComandaProcesso(cpErro, processo,
                        QStringLiteral("Elemento <produto> após o item ") + QString::number(numero) +
                            QStringLiteral(" iniciado mas não finalizado com </produto>: o arquivo-fonte termina "
                                           "antes do fim deste item, que não foi importado."));

    ctx.usuario().status(QStringLiteral("Aguarde..."));
    FechamentoImportacaoXml(ctx, run);
    ctx.usuario().status({});
    r.sucesso = processo.erros == 0 && !cancelado && !processo.interrompido;
    return r;
}

ImportOutcome ImportadorXmlKingSize::importa(Context& ctx, Run& run, const QString& arquivo) {
    return ImportaTabelasDoXmlKingSize(ctx, run, arquivo);
}
