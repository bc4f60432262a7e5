#include "uCatalogoXml.h"

#include "ExpatParser.h"
#include "Windows1252.h"
#include "XmlLimits.h"
#include "XmlWellFormed.h"

#include <QFile>
#include <QHash>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

void defineErro(QString* erro, const QString& texto) {
    if (erro)
        *erro = texto;
}

// The files declare ISO-8859-1 but hold Windows-1252 bytes: the parser hands 0x80-0x9F over as control characters,
// which are turned back into the characters the program wrote (the two agree on every other byte).
QString comoWindows1252(const QString& texto) {
    bool controle = false;
    for (const QChar c : texto) {
        if (c.unicode() > 0xFF)
            return texto;
        controle = controle || (c.unicode() >= 0x80 && c.unicode() <= 0x9F);
    }
    return controle ? fromWindows1252(texto.toLatin1()) : texto;
}

// The parts of the document whose elements are read, each the first of its name under its parent.
enum Grupo { Cabecalho, Dados, Protocolo, Periodo, Declarante, Parametros, Lista, Produto, Grupos };

// The parts whose elements are kept (a text for each): they hold a bounded number of them.
constexpr bool GuardaElementos[Grupos] = {true, false, true, true, true, true, false, true};

constexpr int TamanhoBloco = 64 * 1024;
// The parser holds a piece of markup (a tag, a comment) whole until its end is read; a text it hands over as it
// goes. No transmission file has either longer than a few hundred characters (a product's longest value): past this
// many blocks without one of them ending, the document is refused before the run is held.
constexpr int BlocosPorTrecho = 16;
// The longest text kept of an element: the room every transmission file keeps for its receipt (whose number is kept
// whole for the archive copy's name), far beyond any other value. Past it the document is refused rather than held.
constexpr qsizetype MaximoValor = 64 * 1024;
// The most elements kept of the header's blocks (each of them) and of a product. The catalog's largest layout has 18
// fields and the header's blocks hold a dozen each: this leaves room for a hundred times as many, and a document past
// it (millions of elements, each a name and a text kept) is refused where it passes it, before it costs memory.
constexpr int MaximoElementos = 2048;

// How many UTF-16 units the UTF-8 text makes.
qsizetype unidadesUtf16(const char* texto, int tamanho) {
    qsizetype unidades = 0;
    for (int i = 0; i < tamanho; ++i) {
        const auto c = static_cast<unsigned char>(texto[i]);
        unidades += (c & 0xC0) != 0x80;
        unidades += c >= 0xF0;
    }
    return unidades;
}

bool igual(const XML_Char* nome, const char* literal) {
    return std::strcmp(nome, literal) == 0;
}

} // namespace

// expat reads the document; its handlers follow the parts above. The parser is suspended where the call that reads
// has what it asked for (the header, a product), and resumed by the next call.
struct LeitorMidia::Estado {
    explicit Estado(QIODevice& e);
    ~Estado() { XML_ParserFree(parser); }
    Estado(const Estado&) = delete;
    Estado& operator=(const Estado&) = delete;

    enum class Meta { Cabecalho, Produto, Fim };

    QIODevice& entrada;
    XML_Parser parser = nullptr;
    XmlLimits limites;
    Meta meta = Meta::Fim;
    bool suspenso = false;
    bool terminado = false; // the parser took the whole document
    bool evento = false;    // a tag, comment or text that is kept was handed over since the last block
    int blocosSemEvento = 0;
    qint64 lidos = 0;
    QString erro; // the document's failure: every later read gives it again
    bool raizFechada = false;
    int profundidade = 0;      // elements open
    bool raizArquivo = false;  // the root is `arquivo`
    int abertoEm[Grupos] = {}; // depth at which the first element of the group is open, 0 when it is not
    bool visto[Grupos] = {};   // the first element of the group was opened (and maybe closed)
    bool fechado[Grupos] = {};
    int elementos[Grupos] = {};      // elements opened right under the group's element
    std::vector<std::string> nomes;  // the names of the elements open, the root first
    QHash<QString, QString> valores; // "group/name" -> text, the first of each
    // The element whose text is being gathered (its depth, 0 for none), where it goes and its UTF-16 length.
    int capturaEm = 0;
    QString capturaChave;
    QByteArray captura;
    qsizetype capturaUnidades = 0;
    TProdutoMidia* produto = nullptr; // the product being read
    bool produtoPronto = false;

    // Reads on until the meta is reached or the document ends: false, with `erro`, when it fails.
    bool avanca(Meta m);
    bool metaAtingida() const;
    bool falha(const QString& texto);
    // Stops the parser where it is, to go on from there at the next call.
    void suspende();
    QString nomeAberto(int nivel) const {
        return nivel >= 1 && size_t(nivel) <= nomes.size() ? QString::fromUtf8(nomes[size_t(nivel - 1)]) : QString();
    }
    void inicio(const XML_Char* nome);
    void fim();
    void texto(const XML_Char* s, int tamanho);
    void capta(const char* grupo, const XML_Char* nome);
    QString onde() const {
        return QStringLiteral("(linha %1, coluna %2)")
            .arg(XML_GetCurrentLineNumber(parser))
            .arg(XML_GetCurrentColumnNumber(parser) + 1);
    }
    bool cabecalhoCompleto() const {
        if (raizFechada || (profundidade >= 1 && !raizArquivo))
            return true;
        return fechado[Cabecalho] && (fechado[Dados] || (fechado[Declarante] && fechado[Parametros]));
    }

    static Estado& de(void* dados) { return *static_cast<Estado*>(dados); }
    static void XMLCALL aoIniciar(void* dados, const XML_Char* nome, const XML_Char**) {
        Estado& e = de(dados);
        e.evento = true;
        e.inicio(nome);
    }
    static void XMLCALL aoFechar(void* dados, const XML_Char*) {
        Estado& e = de(dados);
        e.evento = true;
        e.fim();
    }
    static void XMLCALL aoTexto(void* dados, const XML_Char* s, int tamanho) {
        Estado& e = de(dados);
        e.evento = true;
        e.texto(s, tamanho);
    }
    static void XMLCALL aoMarcar(void* dados, const XML_Char*, const XML_Char*) { de(dados).evento = true; }
    static void XMLCALL aoComentar(void* dados, const XML_Char*) { de(dados).evento = true; }
    static void XMLCALL aoMarcarSecao(void* dados) { de(dados).evento = true; }
    static void XMLCALL aoDoctype(void* dados, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        de(dados).falha(XmlWellFormed::mensagemDoctype());
    }
};

LeitorMidia::Estado::Estado(QIODevice& e) : entrada(e) {
    // The document's own declaration names its encoding; the one encoding expat lacks that the program's files may
    // name is Windows-1252.
    parser = XML_ParserCreate(nullptr);
    if (!parser)
        throw std::bad_alloc();
    XML_SetUnknownEncodingHandler(parser, ExpatUnknownEncoding, nullptr);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetUserData(parser, this);
    XML_SetStartDoctypeDeclHandler(parser, aoDoctype);
    XML_SetElementHandler(parser, aoIniciar, aoFechar);
    XML_SetCommentHandler(parser, aoComentar);
    XML_SetProcessingInstructionHandler(parser, aoMarcar);
    XML_SetCdataSectionHandler(parser, aoMarcarSecao, aoMarcarSecao);
}

bool LeitorMidia::Estado::falha(const QString& texto) {
    if (erro.isEmpty())
        erro = texto;
    XML_ParsingStatus status;
    XML_GetParsingStatus(parser, &status);
    if (status.parsing == XML_PARSING || status.parsing == XML_SUSPENDED)
        XML_StopParser(parser, XML_FALSE);
    return false;
}

void LeitorMidia::Estado::suspende() {
    XML_ParsingStatus status;
    XML_GetParsingStatus(parser, &status);
    if (status.parsing == XML_PARSING)
        XML_StopParser(parser, XML_TRUE);
}

bool LeitorMidia::Estado::metaAtingida() const {
    switch (meta) {
    case Meta::Cabecalho:
        return cabecalhoCompleto();
    case Meta::Produto:
        return produtoPronto || fechado[Lista] || (fechado[Dados] && !visto[Lista]);
    case Meta::Fim:
        break;
    }
    return false;
}

bool LeitorMidia::Estado::avanca(Meta m) {
    if (!erro.isEmpty())
        return false;
    meta = m;
    while (!terminado && !metaAtingida()) {
        XML_Status status;
        if (suspenso) {
            suspenso = false;
            status = XML_ResumeParser(parser);
        } else {
            // Text the reader keeps is handed over as it comes; anything else long enough to span this many blocks
            // is held by the parser until its end.
            blocosSemEvento = evento ? 0 : blocosSemEvento + 1;
            evento = false;
            if (blocosSemEvento > BlocosPorTrecho) {
                const QString elemento = nomeAberto(profundidade);
                return falha(
                    QStringLiteral("Trecho de texto ou marcação %1com mais de %2 bytes %3")
                        .arg(elemento.isEmpty() ? QString() : QStringLiteral("do elemento <%1> ").arg(elemento))
                        .arg(BlocosPorTrecho * TamanhoBloco)
                        .arg(onde()));
            }
            // The input is read straight into the parser's buffer.
            void* bloco = XML_GetBuffer(parser, TamanhoBloco);
            if (!bloco)
                return falha(QStringLiteral("Memória insuficiente para ler o arquivo."));
            const qint64 n = entrada.read(static_cast<char*>(bloco), TamanhoBloco);
            if (n < 0)
                return falha(entrada.errorString());
            lidos += n;
            if (!limites.feed(QByteArrayView(static_cast<const char*>(bloco), n)))
                return falha(limites.errorWithPlace());
            status = XML_ParseBuffer(parser, int(n), n == 0 ? XML_TRUE : XML_FALSE);
        }
        if (status == XML_STATUS_ERROR) {
            if (erro.isEmpty())
                erro = QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser))) + QLatin1Char(' ') + onde();
            return false;
        }
        if (status == XML_STATUS_SUSPENDED) {
            suspenso = true;
            continue;
        }
        XML_ParsingStatus estado;
        XML_GetParsingStatus(parser, &estado);
        terminado = estado.parsing == XML_FINISHED;
    }
    return true;
}

void LeitorMidia::Estado::capta(const char* grupo, const XML_Char* nome) {
    const QString chave = QLatin1String(grupo) + QLatin1Char('/') + QString::fromUtf8(nome);
    if (valores.contains(chave))
        return;
    capturaEm = profundidade;
    capturaChave = chave;
    captura.clear();
    capturaUnidades = 0;
    XML_SetCharacterDataHandler(parser, aoTexto);
}

void LeitorMidia::Estado::inicio(const XML_Char* nome) {
    ++profundidade;
    if (nomes.size() < size_t(profundidade))
        nomes.emplace_back();
    nomes[size_t(profundidade - 1)].assign(nome);
    if (capturaEm > 0)
        return; // an element inside one whose whole text is gathered
    for (int g = 0; g < Grupos; ++g)
        if (GuardaElementos[g] && abertoEm[g] == profundidade - 1 && ++elementos[g] > MaximoElementos) {
            falha(QStringLiteral("Elemento <%1> com mais de %2 elementos %3")
                      .arg(nomeAberto(profundidade - 1))
                      .arg(MaximoElementos)
                      .arg(onde()));
            return;
        }
    const auto abre = [this](Grupo g) {
        if (visto[g])
            return false;
        visto[g] = true;
        abertoEm[g] = profundidade;
        elementos[g] = 0;
        return true;
    };
    switch (profundidade) {
    case 1:
        raizArquivo = igual(nome, "arquivo");
        break;
    case 2:
        if (!raizArquivo)
            break;
        if (igual(nome, "cabecalho"))
            abre(Cabecalho);
        else if (igual(nome, "dados"))
            abre(Dados);
        break;
    case 3:
        if (abertoEm[Cabecalho] == 2) {
            if (igual(nome, "protocolo"))
                abre(Protocolo);
            else if (igual(nome, "periodo_referencia"))
                abre(Periodo);
            else if (igual(nome, "versao_programa_gerador") || igual(nome, "verificador_integridade"))
                capta("cabecalho", nome);
        } else if (abertoEm[Dados] == 2) {
            if (igual(nome, "dadosDeclarante"))
                abre(Declarante);
            else if (igual(nome, "parametrosGerais"))
                abre(Parametros);
            else if (igual(nome, "listaProdutos"))
                abre(Lista);
        }
        break;
    case 4:
        if (abertoEm[Protocolo] == 3)
            capta("protocolo", nome);
        else if (abertoEm[Periodo] == 3)
            capta("periodo", nome);
        else if (abertoEm[Declarante] == 3)
            capta("declarante", nome);
        else if (abertoEm[Parametros] == 3)
            capta("parametros", nome);
        else if (abertoEm[Lista] == 3 && produto) {
            abertoEm[Produto] = 4;
            elementos[Produto] = 0;
            produto->clear();
        }
        break;
    case 5:
        if (abertoEm[Produto] == 4 && produto) {
            produto->append({QString::fromUtf8(nome), QString()});
            capturaEm = profundidade;
            capturaChave.clear();
            captura.clear();
            capturaUnidades = 0;
            XML_SetCharacterDataHandler(parser, aoTexto);
        }
        break;
    default:
        break;
    }
    if (meta == Meta::Cabecalho && cabecalhoCompleto())
        suspende();
}

void LeitorMidia::Estado::texto(const XML_Char* s, int tamanho) {
    capturaUnidades += unidadesUtf16(s, tamanho);
    if (capturaUnidades > MaximoValor) {
        falha(QStringLiteral("Valor do elemento <%1> com mais de %2 caracteres %3")
                  .arg(nomeAberto(capturaEm))
                  .arg(MaximoValor)
                  .arg(onde()));
        return;
    }
    captura.append(s, tamanho);
}

void LeitorMidia::Estado::fim() {
    if (capturaEm == profundidade) {
        capturaEm = 0;
        XML_SetCharacterDataHandler(parser, nullptr);
        const QString valor = comoWindows1252(QString::fromUtf8(captura));
        if (!capturaChave.isEmpty())
            valores.insert(capturaChave, valor);
        else if (produto && !produto->isEmpty())
            produto->last().valor = valor;
    }
    for (int g = 0; g < Grupos; ++g)
        if (abertoEm[g] == profundidade) {
            abertoEm[g] = 0;
            fechado[g] = true;
            if (g == Produto) {
                visto[Produto] = false;
                fechado[Produto] = false;
                produtoPronto = produto != nullptr;
            }
        }
    --profundidade;
    if (profundidade == 0)
        raizFechada = true;
    // What was asked for is read: the parser stops here until the next call.
    if (meta != Meta::Fim && metaAtingida())
        suspende();
}

LeitorMidia::LeitorMidia(QIODevice& entrada) : m_estado(new Estado(entrada)) {}

LeitorMidia::~LeitorMidia() {
    delete m_estado;
}

qint64 LeitorMidia::bytesLidos() const {
    return m_estado->lidos;
}

bool LeitorMidia::leCabecalho(TCabecalhoMidia& cabecalho) {
    Estado& e = *m_estado;
    if (!e.avanca(Estado::Meta::Cabecalho)) {
        m_erro = e.erro;
        m_falhaDeLeitura = true;
        return false;
    }
    const auto texto = [&e](const char* chave, int tamanho = 0) {
        const QString valor = e.valores.value(QLatin1String(chave));
        return tamanho > 0 ? valor.left(tamanho) : valor;
    };
    const QString quantidade = texto("parametros/quantidadeProdutos");
    int operacoes = 0;
    if (!quantidade.isEmpty()) {
        bool ok = false;
        operacoes = quantidade.toInt(&ok);
        if (!ok) {
            m_erro = QStringLiteral("'%1' não é um valor inteiro válido (quantidadeProdutos)").arg(quantidade);
            return false;
        }
    }
    TCabecalhoMidia lido;
    TCatalogoXml& c = lido.catalogo;
    c.FL_ARQTESTE = texto("declarante/ambiente").contains(QLatin1String("SEM VALOR"));
    c.DT_PROTOCOLO = texto("protocolo/data", 10);
    c.HR_PROTOCOLO = texto("protocolo/hora", 10);
    c.NR_PROTOCOLO = texto("protocolo/numero", 20);
    c.DS_VERSAO_GERADOR = texto("cabecalho/versao_programa_gerador", 10);
    c.CD_SHA1 = texto("cabecalho/verificador_integridade", 40);
    c.DT_INICIAL = texto("periodo/data_inicial");
    c.DT_FINAL = texto("periodo/data_final");
    c.XNOME = (texto("declarante/xnome") + texto("declarante/razaosocial")).trimmed().left(80);
    c.IEST = texto("declarante/iest", 13);
    c.CNPJ = texto("declarante/cnpj", 14);
    c.DS_SEGMENTO = texto("declarante/ds_segmento", 100);
    c.CD_SEGMENTO = texto("declarante/cd_segmento", 2);
    c.CD_SEGMENTO_APLICADO = texto("declarante/cd_segmento_aplicado", 2);
    c.NM_ARQUIVO = texto("parametros/nomeEnvio", 60);
    c.DT_GERACAO_XML = texto("parametros/dataGeracaoXml", 20);
    c.DS_VERSAO_DADOS = texto("parametros/versaoDados", 10);
    c.CD_FONTE_MD5 = texto("parametros/cdFonteHashMD5", 32);
    c.DS_FONTE_EXT = texto("parametros/dsFonteExt", 5);
    c.QT_OPERACOES = operacoes;
    lido.dataProtocolo = texto("protocolo/data");
    lido.horaProtocolo = texto("protocolo/hora");
    lido.numeroProtocolo = texto("protocolo/numero");
    lido.verificador = texto("cabecalho/verificador_integridade");
    lido.raizArquivo = e.raizArquivo;
    cabecalho = lido;
    return true;
}

bool LeitorMidia::proximoProduto(TProdutoMidia& produto) {
    Estado& e = *m_estado;
    e.produto = &produto;
    e.produtoPronto = false;
    const bool ok = e.avanca(Estado::Meta::Produto);
    e.produto = nullptr;
    if (!ok) {
        m_erro = e.erro;
        m_falhaDeLeitura = true;
        return false;
    }
    return e.produtoPronto;
}

bool LeitorMidia::leAteOFim() {
    Estado& e = *m_estado;
    if (!e.avanca(Estado::Meta::Fim)) {
        m_erro = e.erro;
        m_falhaDeLeitura = true;
        return false;
    }
    return true;
}

namespace {

template <typename Leitura>
bool leArquivo(const QString& arquivo, TCabecalhoMidia& cabecalho, QString* erro, Leitura&& leitura) {
    QFile entrada(arquivo);
    if (!entrada.open(QIODevice::ReadOnly)) {
        defineErro(erro, entrada.errorString());
        return false;
    }
    LeitorMidia leitor(entrada);
    if (!leitura(leitor, cabecalho)) {
        defineErro(erro, leitor.erro());
        return false;
    }
    return true;
}

} // namespace

bool LeCabecalhoArquivoMidia(const QString& arquivo, TCabecalhoMidia& cabecalho, QString* erro) {
    return leArquivo(arquivo, cabecalho, erro,
                     [](LeitorMidia& leitor, TCabecalhoMidia& c) { return leitor.leCabecalho(c); });
}

bool ConfereArquivoMidia(const QString& arquivo, TCabecalhoMidia& cabecalho, QString* erro) {
    return leArquivo(arquivo, cabecalho, erro, [](LeitorMidia& leitor, TCabecalhoMidia& c) {
        return leitor.leCabecalho(c) && leitor.leAteOFim();
    });
}

void LimpaCatalogo(TCatalogoXml& catalogo) {
    catalogo.FL_ARQTESTE = false;
    catalogo.IEST.clear();
    catalogo.CNPJ.clear();
    catalogo.XNOME.clear();
    catalogo.DS_AMBIENTE.clear();
    catalogo.NM_ARQUIVO.clear();
}
