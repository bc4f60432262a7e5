#include "uImportaXmlKingSize.h"

#include "Cadencia.h"
#include "Context.h"
#include "EsperaViva.h"
#include "DataSet.h"
#include "ExpatParser.h"
#include "LeituraEmPedacos.h"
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
#include "uLeiautes.h"
#include "uProcesso.h"
#include "uSistema.h"
#include "uValidaCamposTag.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <expat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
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
    XML_Parser analisador = nullptr;
};

void XMLCALL verificacaoTexto(void* dados, const XML_Char* s, int n);

void XMLCALL verificacaoInicio(void* dados, const XML_Char* nome, const XML_Char**) {
    auto* v = ExpatParser::context<Verificacao>(dados);
    ++v->nivel;
    if (v->nivel == 2)
        v->emCabecalho = std::strcmp(nome, "cabecalho") == 0;
    else if (v->nivel == 3 && v->emCabecalho) {
        v->cabecalhoComFilhos = true;
        if (!v->verificadorLido && std::strcmp(nome, "verificador_integridade") == 0) {
            v->nivelVerificador = 3;
            // Text is wanted only here: elsewhere (most of the file) expat is spared handing every stretch over.
            XML_SetCharacterDataHandler(v->analisador, verificacaoTexto);
        }
    }
}

void XMLCALL verificacaoFim(void* dados, const XML_Char*) {
    auto* v = ExpatParser::context<Verificacao>(dados);
    if (v->nivel == v->nivelVerificador) {
        v->nivelVerificador = 0;
        XML_SetCharacterDataHandler(v->analisador, nullptr);
        v->verificadorLido = !v->verificador.trimmed().isEmpty();
    }
    --v->nivel;
}

void XMLCALL verificacaoTexto(void* dados, const XML_Char* s, int n) {
    auto* v = ExpatParser::context<Verificacao>(dados);
    if (v->nivelVerificador)
        v->verificador.append(s, n);
}

// Takes every CR and LF out of the `n` bytes at `texto`, in place; the length left. Lines are long, so the breaks
// are found by memchr and the stretches between them moved whole.
qsizetype semQuebrasDeLinha(char* texto, qsizetype n) {
    const char* const fim = texto + n;
    const auto acha = [fim](const char* de, char c) {
        const void* at = std::memchr(de, c, size_t(fim - de));
        return at ? static_cast<const char*>(at) : fim;
    };
    const char* cr = acha(texto, '\r');
    const char* lf = acha(texto, '\n');
    const char* origem = std::min(cr, lf);
    char* destino = texto + (origem - texto);
    while (origem < fim) {
        ++origem; // past the break
        if (cr < origem)
            cr = acha(origem, '\r');
        if (lf < origem)
            lf = acha(origem, '\n');
        const char* proxima = std::min(cr, lf);
        std::memmove(destino, origem, size_t(proxima - origem));
        destino += proxima - origem;
        origem = proxima;
    }
    return destino - texto;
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
        if (m_pos > m_texto.size() / 2) {
            m_texto.remove(0, m_pos);
            m_pos = 0;
        }
        // The block is read straight behind the text held, and its line breaks are taken out there.
        const qsizetype antes = m_texto.size();
        m_texto.resize(antes + TamanhoBloco);
        const qint64 lidos = m_arquivo.read(m_texto.data() + antes, TamanhoBloco);
        m_texto.truncate(antes + (lidos > 0 ? semQuebrasDeLinha(m_texto.data() + antes, lidos) : 0));
        return lidos > 0;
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

// The encoding expat reads the open `arquivo` in, `inicio` its first bytes: a Windows-1252 file without the bytes in
// which it differs from ISO-8859-1 is read in the latter, which expat reads faster.
const char* codificacaoParaLer(QFile& arquivo, const QByteArray& inicio) {
    const char* codificacao = codificacaoDoArquivo(inicio);
    return qstrcmp(codificacao, "windows-1252") == 0 ? ExpatSingleByteEncoding(arquivo) : codificacao;
}

bool emUtf16(const QByteArray& inicio) {
    return inicio.startsWith("\xFF\xFE") || inicio.startsWith("\xFE\xFF");
}

QString decodifica(const QByteArray& bytes, const char* codificacao) {
    return qstrcmp(codificacao, "UTF-8") == 0 ? QString::fromUtf8(bytes) : fromWindows1252(bytes);
}

// Workers of the check's pieces. Beside them, while the check runs, the batch workers cut, parse and digest the first
// batches, which soon fill the few places ahead and leave most processors to the check; more pieces side by side than
// this do not end it sooner.
int trabalhadoresDaVerificacao() {
    return qBound(1, QThread::idealThreadCount() - 3, 5);
}

// The first reading, whole: well-formed, no DTD, not a transmission file. It sees only the file.
ResultadoVerificacao verificaDoInicioAoFim(const QString& caminho, const char* codificacao,
                                           const std::atomic<bool>* parar) {
    ResultadoVerificacao r;
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        r.erro = arquivo.errorString();
        return r;
    }
    Verificacao v;
    ExpatParser analisador(codificacao, &v);
    v.analisador = analisador.parser();
    XML_SetElementHandler(analisador.parser(), verificacaoInicio, verificacaoFim); // text: see verificacaoInicio
    QByteArray bloco(TamanhoBloco, Qt::Uninitialized);
    bool ok = true;
    while (ok) {
        const qint64 lidos = arquivo.read(bloco.data(), bloco.size());
        if (lidos <= 0 || (parar && *parar))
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

// The first reading spread over threads (LeituraEmPedacos.h): the product list's pieces on workers, the rest of the
// file here through the same handlers as the reading from start to end, which sees every element they look at: the
// header lies outside the list. False when the pieces cannot tell (the file then goes to the reading from start to
// end, which words whatever is wrong exactly as always); `r` then holds nothing to keep.
bool verificaEmPedacos(const QString& caminho, const char* codificacao, const QStringList& nomesLista,
                       const std::atomic<bool>* parar, ResultadoVerificacao& r) {
    LeituraEmPedacos como;
    como.codificacao = codificacao;
    como.nomesLista = nomesLista;
    como.trabalhadores = trabalhadoresDaVerificacao();
    como.parar = parar;
    Verificacao v;
    const auto leResto = [&](QFile& arquivo, const TrechosDoArquivo& trechos) {
        ExpatParser analisador(codificacao, &v);
        v.analisador = analisador.parser();
        XML_SetElementHandler(analisador.parser(), verificacaoInicio, verificacaoFim); // text: see verificacaoInicio
        return AlimentaTrechos(analisador, arquivo, trechos, [] {});
    };
    ListaEmPedacos lista;
    // A header read as the list would hide its integrity value in the pieces.
    if (!LeListaEmPedacos(caminho, como, leResto, lista) || lista.nome == "cabecalho")
        return false;
    r = ResultadoVerificacao();
    r.ok = true;
    r.arquivoDeMidia = v.cabecalhoComFilhos && v.verificadorLido;
    return true;
}

} // namespace

ResultadoVerificacao VerificaXmlKingSize(const QString& caminho, const char* codificacao, const QStringList& nomesLista,
                                         bool emPedacos, const std::atomic<bool>* parar) {
    ResultadoVerificacao r;
    if (emPedacos && verificaEmPedacos(caminho, codificacao, nomesLista, parar, r)) {
        r.porPedacos = true;
        return r;
    }
    return verificaDoInicioAoFim(caminho, codificacao, parar);
}

namespace {

// The batches of the file, cut, parsed and checked ahead of the run on worker threads, so that the run's own thread
// only stores products in the order of the file (ExameDeProdutos.h). Cutting goes in the file's order under one
// lock; parsing and checking of different batches go side by side. The workers see the file, a copy of the table's
// fields and what the checks read of the context, nothing of the run.
class LotesAdiante {
public:
    // A batch as cut from the running text: besides its products, how far the file was read, whether the file holds
    // no product after it (and ends inside one), and the parser's text when it did not parse.
    struct Lote : LoteDeProdutos {
        qint64 lidos = 0;
        bool fim = false;
        bool incompleto = false;
        QString erro;
    };

    // Up to four workers beside the run's thread and the whole-file check; a batch for each, one being stored and one
    // ready: each batch in flight holds its products twice (as read, and as checked values) beside the table.
    static int trabalhadores() { return qBound(1, QThread::idealThreadCount() - 2, 4); }

    // `examina`: the workers check the products too; otherwise they only cut and parse.
    LotesAdiante(const Context& ctx, const QString& caminho, const char* codificacao, const DataSet& dados,
                 int separadorDecimais, bool examina)
        : m_ctx(ctx), m_codificacao(codificacao), m_separadorDecimais(separadorDecimais), m_examina(examina),
          m_esteira(trabalhadores() + 2, Esteira<Lote>::SemFim) {
        // The field list does not change during the run; a copy of it is all the workers look tags up in.
        for (const FieldDef& f : dados.fields())
            m_campos.addField(f);
        m_indiceMd5 = dados.fieldIndex(QStringLiteral("CD_MD5"));
        if (!m_texto.abre(caminho, m_erroAbertura))
            return;
        for (int i = trabalhadores(); i > 0; --i)
            m_threads.emplace_back([this] { trabalha(); });
    }
    ~LotesAdiante() {
        {
            const std::lock_guard trava(m_travaExame);
            m_parar = true;
        }
        m_sinalExame.notify_all();
        m_esteira.para();
        for (std::thread& t : m_threads)
            t.join();
    }
    LotesAdiante(const LotesAdiante&) = delete;
    LotesAdiante& operator=(const LotesAdiante&) = delete;

    const QString& erroAbertura() const { return m_erroAbertura; }

    // The run prepared what the checks read of the context: the workers may check products from now on; until then
    // they only cut, parse and digest.
    void liberaExame() {
        {
            const std::lock_guard trava(m_travaExame);
            m_exameLiberado = true;
        }
        m_sinalExame.notify_all();
    }

    // The next batch in the file's order, once cut, parsed and checked; the window is kept alive meanwhile.
    Lote* proximo(Run& run) { return m_esteira.proximo(run.cadencia); }
    // The run is done with `lote`: it takes a later batch.
    void devolve(Lote* lote) { m_esteira.devolve(lote); }

private:
    // Waits until the checks may start; false when the run stopped first.
    bool esperaExame() {
        std::unique_lock trava(m_travaExame);
        m_sinalExame.wait(trava, [this] { return m_exameLiberado || m_parar; });
        return !m_parar;
    }

    void trabalha() {
        LeituraDeProdutos leitura{TagsDeProdutoXml(m_campos)};
        ExaminadorDeProdutos exame(m_campos.fields(), m_separadorDecimais);
        const QByteArray cabecaLote("<?xml version=\"1.0\"?><geral><listaProdutos>");
        const QByteArray caudaLote("</listaProdutos></geral>");
        QByteArray corpo;
        for (;;) {
            Lote* l = nullptr;
            int primeiro = 0;
            {
                // Batches are taken and cut under one lock, so their order is the file's.
                const std::lock_guard corte(m_trava_corte);
                if (m_cortesAcabaram)
                    return;
                l = m_esteira.aLer();
                if (!l)
                    return;
                corpo.truncate(0); // its storage kept from batch to batch
                XmlEscape::appendVerbatim(corpo, cabecaLote);
                int quantos = 0;
                l->fim = false;
                while (quantos < ProdutosPorLote) {
                    if (!m_texto.proximoProduto(corpo, l->incompleto)) {
                        l->fim = true;
                        break;
                    }
                    ++quantos;
                }
                l->lidos = m_texto.lidos();
                primeiro = m_cortados + 1;
                m_cortados += quantos;
                if (l->fim) {
                    m_cortesAcabaram = true;
                    m_esteira.ultimo(l->ordem);
                }
                if (quantos == 0) {
                    m_esteira.examinado(l);
                    continue;
                }
            }
            XmlEscape::appendVerbatim(corpo, caudaLote);
            ExpatParser analisador(m_codificacao, &leitura);
            leitura.comeca(analisador, l, 0); // <geral> is 1, <listaProdutos> 2, its products 3
            l->falho = !analisador.parse(corpo, true);
            l->erro = l->falho ? analisador.error() : QString();
            if (!l->falho && m_examina) {
                exame.digere(*l);
                // The checks read the context, which the run prepares once the file passed its check.
                if (!esperaExame())
                    return;
                exame.examina(m_ctx, *l, primeiro, m_indiceMd5, true);
            }
            m_esteira.examinado(l);
        }
    }

    const Context& m_ctx;
    const char* m_codificacao;
    int m_separadorDecimais;
    bool m_examina;
    DataSet m_campos;
    int m_indiceMd5 = -1;
    TextoCorrido m_texto;
    QString m_erroAbertura;
    Esteira<Lote> m_esteira;
    // Cutting: the text read so far and the products cut.
    std::mutex m_trava_corte;
    int m_cortados = 0;
    bool m_cortesAcabaram = false;
    // The checks' start.
    std::mutex m_travaExame;
    std::condition_variable m_sinalExame;
    bool m_exameLiberado = false;
    bool m_parar = false;
    std::vector<std::thread> m_threads;
};

// The check done ahead of `arquivo`, waited for with the window alive; nullptr when there was none for this file,
// when the file changed since, or when it could not tell the encoding.
const VerificacaoFeita* tomaAntecipada(VerificacaoAntecipadaXmlKingSize* antecipada, const QString& arquivo,
                                       Cadencia& cadencia) {
    if (!antecipada || antecipada->arquivo() != arquivo)
        return nullptr;
    const VerificacaoFeita* feita = antecipada->toma(cadencia);
    return feita && feita->codificacao ? feita : nullptr;
}

} // namespace

ImportOutcome ImportaTabelasDoXmlKingSize(Context& ctx, Run& run, const QString& ArquivoFonte, bool examinaAdiante,
                                          bool verificaEmPedacos, VerificacaoAntecipadaXmlKingSize* antecipada) {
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
    // The check done ahead of the run, when it checked this very file, unchanged since.
    const VerificacaoFeita* feita = nullptr;
    {
        QFile arquivo(ArquivoFonte);
        if (!arquivo.open(QIODevice::ReadOnly))
            return erroDeLeitura(arquivo.errorString());
        const QByteArray inicio = arquivo.peek(512);
        if (emUtf16(inicio))
            return erroDeLeitura(QStringLiteral("O arquivo-fonte ") + nome +
                                 QStringLiteral(" está gravado em UTF-16. Grave-o na codificação ISO-8859-1 "
                                                "(Windows-1252) ou UTF-8 e importe-o novamente."));
        feita = tomaAntecipada(antecipada, ArquivoFonte, run.cadencia);
        codificacao = feita ? feita->codificacao : codificacaoParaLer(arquivo, inicio);
    }
    const QStringList nomesLista = NomesPossiveis(ctx.nodeTagListaProdutosPossiveis);
    DataSet& dados = ctx.dm->cdsDados;
    // While the file is checked, the first batches are already cut, parsed and digested; the run takes them only once
    // the check passed.
    std::optional<LotesAdiante> adiante;
    adiante.emplace(ctx, ArquivoFonte, codificacao, dados, run.SeparadorDecimais, examinaAdiante);
    {
        std::mutex trava;
        std::condition_variable sinal;
        bool pronto = feita != nullptr;
        ResultadoVerificacao v = feita ? feita->resultado : ResultadoVerificacao();
        std::optional<std::thread> verificacao;
        if (!feita)
            verificacao.emplace([&] {
                ResultadoVerificacao achado =
                    VerificaXmlKingSize(ArquivoFonte, codificacao, nomesLista, verificaEmPedacos);
                {
                    std::lock_guard<std::mutex> t(trava);
                    v = std::move(achado);
                    pronto = true;
                }
                sinal.notify_all();
            });
        {
            std::unique_lock<std::mutex> t(trava);
            EsperaComJanelaViva(t, sinal, run.cadencia, [&] { return pronto; });
        }
        if (verificacao)
            verificacao->join();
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
    // What the checks read of the context is settled now; their answers of the layout are filled here, so that the
    // workers only read them.
    PreparaGravaValorCampoConcorrente(ctx);
    if (examinaAdiante)
        adiante->liberaExame();
    dados.disableControls();
    dados.emptyDataSet();
    const int maximo = int(qMin<qint64>(tamanho, INT_MAX));
    ctx.usuario().progress(0, maximo);
    auto encerra = [&](ImportOutcome r) {
        adiante.reset();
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
    if (!adiante->erroAbertura().isEmpty())
        return encerra(erroDeLeitura(adiante->erroAbertura()));
    GravacaoProdutosXml gravacao;
    gravacao.indiceMd5 = dados.fieldIndex(QStringLiteral("CD_MD5"));
    ImportOutcome r;
    int numero = 0;
    bool cancelado = false;
    bool incompleto = false;
    while (!cancelado) {
        // The next batch.
        LotesAdiante::Lote* lote = adiante->proximo(run);
        if (!lote)
            break;
        incompleto = lote->incompleto;
        if (!lote->falho && lote->usados == 0)
            break;
        ctx.usuario().progress(int(qMin<qint64>(lote->lidos, maximo)), maximo);

        // Parsed as one small document.
        if (lote->falho) {
            r.erroLeitura = lote->erro;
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

        // Each product of the batch, as the workers checked it.
        for (size_t k = 0; k < lote->usados; ++k) {
            ++numero;
            if (InterrompeSePedido(run)) {
                cancelado = true;
                break;
            }
            const ProdutoXml& p = lote->produtos[k];
            const DestinoProduto destino =
                examinaAdiante ? GravaProdutoExaminado(ctx, run, p, lote->exames[k], numero, gravacao, true)
                               : GravaProdutoXml(ctx, run, p, numero, gravacao, true);
            if (destino == DestinoProduto::Pare)
                break;
        }
        // Errors of this batch end the run before the next one is cut.
        if (processo.erros > 0 || lote->fim)
            break;
        adiante->devolve(lote);
    }
    adiante.reset(); // the workers stop and their batches go before the table is ordered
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
    return ImportaTabelasDoXmlKingSize(ctx, run, arquivo, m_examinaAdiante, m_verificaEmPedacos, m_antecipada.get());
}

void ImportadorXmlKingSize::antecipaLeitura(const Context& ctx, const QString& arquivo) {
    m_antecipada.reset();
    if (xFileSize(arquivo) <= 0)
        return;
    const QStringList nomesLista = NomesPossiveis(ctx.nodeTagListaProdutosPossiveis);
    m_antecipada = std::make_unique<VerificacaoAntecipadaXmlKingSize>(
        arquivo, [arquivo, nomesLista, emPedacos = m_verificaEmPedacos](const std::atomic<bool>& parar) {
            VerificacaoFeita feita;
            QFile f(arquivo);
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray inicio = f.peek(512);
                if (!emUtf16(inicio))
                    feita.codificacao = codificacaoParaLer(f, inicio);
            }
            if (feita.codificacao)
                feita.resultado = VerificaXmlKingSize(arquivo, feita.codificacao, nomesLista, emPedacos, &parar);
            return feita;
        });
}
