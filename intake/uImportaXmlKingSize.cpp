#include "uImportaXmlKingSize.h"

#include "Context.h"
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

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <expat.h>

#include <cstring>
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

struct Analisador;

// What every parse hands its handlers: the parser's owner first, then the reading's own state.
struct Contexto {
    Analisador* analisador = nullptr;
};

void XMLCALL recusaDoctype(void* dados, const XML_Char*, const XML_Char*, const XML_Char*, int);

// One expat parser with no DTD: a DOCTYPE stops it with `doctype` set.
struct Analisador {
    XML_Parser parser = nullptr;
    bool doctype = false;

    Analisador(const char* codificacao, Contexto* contexto) {
        parser = XML_ParserCreate(codificacao);
        XML_SetUnknownEncodingHandler(parser, ExpatUnknownEncoding, nullptr);
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetStartDoctypeDeclHandler(parser, recusaDoctype);
        contexto->analisador = this;
        XML_SetUserData(parser, contexto);
    }
    ~Analisador() { XML_ParserFree(parser); }
    Analisador(const Analisador&) = delete;
    Analisador& operator=(const Analisador&) = delete;

    bool analisa(const char* dados, qint64 n, bool ultimo) {
        // expat takes an int length: a very large piece goes in parts.
        qint64 pos = 0;
        do {
            const qint64 parte = qMin<qint64>(n - pos, 1 << 30);
            const bool fim = ultimo && pos + parte == n;
            if (XML_Parse(parser, dados + pos, int(parte), fim ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
                return false;
            pos += parte;
        } while (pos < n);
        return true;
    }

    QString erro() const {
        if (doctype)
            return QStringLiteral("O arquivo-fonte contém uma declaração DOCTYPE e foi recusado: definições de tipo "
                                  "de documento e entidades externas não são aceitas.");
        return QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser))) +
               QStringLiteral(" (linha %1, coluna %2)")
                   .arg(XML_GetCurrentLineNumber(parser))
                   .arg(XML_GetCurrentColumnNumber(parser) + 1);
    }
};

void XMLCALL recusaDoctype(void* dados, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    Analisador* a = static_cast<Contexto*>(dados)->analisador;
    a->doctype = true;
    XML_StopParser(a->parser, XML_FALSE);
}

template <typename T> T* contexto(void* dados) {
    return static_cast<T*>(static_cast<Contexto*>(dados));
}

// First reading: well-formed, no DTD, and the header's integrity value (a transmission file has one).
struct Verificacao : Contexto {
    int nivel = 0;
    bool emCabecalho = false;
    bool cabecalhoComFilhos = false;
    int nivelVerificador = 0; // inside the first verificador_integridade, its level; 0 elsewhere
    bool verificadorLido = false;
    QByteArray verificador;
};

void XMLCALL verificacaoInicio(void* dados, const XML_Char* nome, const XML_Char**) {
    auto* v = contexto<Verificacao>(dados);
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
    auto* v = contexto<Verificacao>(dados);
    if (v->nivel == v->nivelVerificador) {
        v->nivelVerificador = 0;
        v->verificadorLido = !v->verificador.trimmed().isEmpty();
    }
    --v->nivel;
}

void XMLCALL verificacaoTexto(void* dados, const XML_Char* s, int n) {
    auto* v = contexto<Verificacao>(dados);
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
struct Lote : Contexto {
    explicit Lote(TagsDeProdutoXml& t) : tags(t) {}
    TagsDeProdutoXml& tags;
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
    auto* l = contexto<Lote>(dados);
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
    } else if (l->nivel == 4) {
        ProdutoXml& p = l->produtos[l->usados - 1];
        p.filhos.push_back(l->tags.filho(nome, p.filhos.size()));
        l->texto.truncate(0);
    }
    ExpatAppendStartTag(l->produtos[l->usados - 1].forma, nome, atributos);
}

void XMLCALL loteFim(void* dados, const XML_Char* nome) {
    auto* l = contexto<Lote>(dados);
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
    auto* l = contexto<Lote>(dados);
    if (l->nivel < 4)
        return; // blanks between products and between a product's elements
    XmlEscape::appendVerbatim(l->texto, QByteArrayView(s, n));
    XmlEscape::appendDigestForm(l->produtos[l->usados - 1].forma, QByteArrayView(s, n));
}

QString decodifica(const QByteArray& bytes, const char* codificacao) {
    return qstrcmp(codificacao, "UTF-8") == 0 ? QString::fromUtf8(bytes) : fromWindows1252(bytes);
}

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
        if (qstrcmp(codificacao, "windows-1252") == 0) {
            codificacao = ExpatSingleByteEncoding(arquivo);
            if (!arquivo.seek(0))
                return erroDeLeitura(arquivo.errorString());
        }
        Verificacao v;
        Analisador analisador(codificacao, &v);
        XML_SetElementHandler(analisador.parser, verificacaoInicio, verificacaoFim);
        XML_SetCharacterDataHandler(analisador.parser, verificacaoTexto);
        QByteArray bloco;
        bool ok = true;
        while (ok && !arquivo.atEnd()) {
            bloco = arquivo.read(TamanhoBloco);
            if (bloco.isEmpty())
                break;
            ok = analisador.analisa(bloco.constData(), bloco.size(), false);
            // Between blocks the window is painted and its timers run; the user's clicks and keys wait.
            if (QCoreApplication::instance())
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        if (ok)
            ok = analisador.analisa("", 0, true);
        if (!ok)
            return erroDeLeitura(analisador.erro());
        if (v.cabecalhoComFilhos && v.verificadorLido) {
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
    DataSet& dados = ctx.dm->cdsDados;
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
    TextoCorrido produtos;
    if (!produtos.abre(ArquivoFonte, erroAbertura))
        return encerra(erroDeLeitura(erroAbertura));
    const QByteArray cabecaLote = QByteArray("<?xml version=\"1.0\"?><geral><listaProdutos>");
    const QByteArray caudaLote = QByteArray("</listaProdutos></geral>");
    GravacaoProdutosXml gravacao;
    TagsDeProdutoXml tags(dados);
    Lote lote(tags);
    gravacao.indiceMd5 = dados.fieldIndex(QStringLiteral("CD_MD5"));
    ImportOutcome r;
    int numero = 0;
    bool cancelado = false;
    bool fim = false;
    bool incompleto = false;
    QByteArray corpo;
    while (!fim && !cancelado) {
        // The next batch.
        corpo.truncate(0); // its storage kept from batch to batch
        XmlEscape::appendVerbatim(corpo, cabecaLote);
        int quantos = 0;
        while (quantos < ProdutosPorLote) {
            if (!produtos.proximoProduto(corpo, incompleto)) {
                fim = true;
                break;
            }
            ++quantos;
        }
        if (quantos == 0)
            break;
        XmlEscape::appendVerbatim(corpo, caudaLote);
        ctx.usuario().progress(int(qMin<qint64>(produtos.lidos(), maximo)), maximo);

        // Parsed as one small document.
        lote.recomeca();
        {
            Analisador analisador(codificacao, &lote);
            XML_SetElementHandler(analisador.parser, loteInicio, loteFim);
            XML_SetCharacterDataHandler(analisador.parser, loteTexto);
            if (!analisador.analisa(corpo.constData(), corpo.size(), true)) {
                r.erroLeitura = analisador.erro();
                r.mensagem = QStringLiteral("Ocorreu um erro ao ler a estrutura xml!\n\nGentileza contatar o suporte "
                                            "enviando o arquivo objeto desta importação para análise.");
                r.icone = UserPort::Icon::Error;
                run.Cancelado = true;
                processo.interrompido = true;
                cancelado = true;
                break;
            }
        }
        // Errors of an earlier batch end the run here.
        if (processo.erros > 0)
            break;
        ctx.usuario().status(QStringLiteral("Importando dados de ") + nome + "...");

        // Each product of the batch.
        for (size_t k = 0; k < lote.usados; ++k) {
            const ProdutoXml& p = lote.produtos[k];
            ++numero;
            if (InterrompeSePedido(run)) {
                cancelado = true;
                break;
            }
            if (GravaProdutoXml(ctx, run, p, numero, gravacao, true) == DestinoProduto::Pare)
                break;
        }
        // Errors of this batch end the run before the next one is cut.
        if (processo.erros > 0)
            break;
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
