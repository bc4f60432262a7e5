#include "uCatalogoXml.h"

#include "Windows1252.h"
#include "XmlLimits.h"
#include "XmlWellFormed.h"

#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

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

constexpr qsizetype TamanhoBloco = 64 * 1024;
// The parser holds a text, or a piece of markup, whole until its end is read. No transmission file has one longer
// than a few hundred characters (a product's longest value): past this many blocks without the end of one, the
// document is refused before the run is held.
constexpr int BlocosPorTrecho = 16;
// The longest text kept of an element: the room every transmission file keeps for its receipt (whose number is kept
// whole for the archive copy's name), far beyond any other value. Past it the document is refused rather than held.
constexpr qsizetype MaximoValor = 64 * 1024;

} // namespace

struct LeitorMidia::Estado {
    explicit Estado(QIODevice& e) : entrada(e) { xml.setNamespaceProcessing(false); }

    QIODevice& entrada;
    QXmlStreamReader xml;
    XmlLimits limites;
    QByteArray bloco;
    int blocosSemToken = 0; // blocks fed since the parser last gave a token
    bool fimEntrada = false;
    qint64 lidos = 0;
    bool raizFechada = false;
    int profundidade = 0;      // elements open
    bool raizArquivo = false;  // the root is `arquivo`
    int abertoEm[Grupos] = {}; // depth at which the first element of the group is open, 0 when it is not
    bool visto[Grupos] = {};   // the first element of the group was opened (and maybe closed)
    bool fechado[Grupos] = {};
    QHash<QString, QString> valores; // "group/name" -> text, the first of each
    // The element whose text is being gathered (its depth, 0 for none) and where it goes.
    int capturaEm = 0;
    QString capturaChave;
    QString captura;
    TProdutoMidia* produto = nullptr; // the product being read
    bool produtoPronto = false;

    bool alimenta(QString& erro);
    // The next token, reading more input as needed; false at the end of the document (erro empty) or on a failure.
    bool proximo(QString& erro);
    void inicio();
    void fim();
    QString onde() const {
        return QStringLiteral("(linha %1, coluna %2)").arg(xml.lineNumber()).arg(xml.columnNumber());
    }
    bool cabecalhoCompleto() const {
        if (raizFechada || (profundidade >= 1 && !raizArquivo))
            return true;
        return fechado[Cabecalho] && (fechado[Dados] || (fechado[Declarante] && fechado[Parametros]));
    }
};

bool LeitorMidia::Estado::alimenta(QString& erro) {
    if (bloco.isEmpty())
        bloco.resize(TamanhoBloco);
    const qint64 lidos = entrada.read(bloco.data(), bloco.size());
    if (lidos < 0) {
        erro = entrada.errorString();
        return false;
    }
    if (lidos == 0) {
        fimEntrada = true;
        return true;
    }
    this->lidos += lidos;
    const QByteArrayView pedaco(bloco.constData(), lidos);
    if (!limites.feed(pedaco)) {
        erro = limites.errorWithPlace();
        return false;
    }
    xml.addData(QByteArray(pedaco.data(), pedaco.size()));
    return true;
}

bool LeitorMidia::Estado::proximo(QString& erro) {
    for (;;) {
        const QXmlStreamReader::TokenType tipo = xml.readNext();
        if (tipo == QXmlStreamReader::Invalid) {
            if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError) {
                if (!fimEntrada) {
                    if (++blocosSemToken > BlocosPorTrecho) {
                        erro = QStringLiteral("Trecho de texto ou marcação com mais de %1 bytes %2")
                                   .arg(BlocosPorTrecho * TamanhoBloco)
                                   .arg(onde());
                        return false;
                    }
                    if (!alimenta(erro))
                        return false;
                    continue;
                }
                // Input over: after the root's end that is the document's end.
                if (raizFechada)
                    return false;
            }
            erro = xml.errorString() + QLatin1Char(' ') + onde();
            return false;
        }
        blocosSemToken = 0;
        if (tipo == QXmlStreamReader::DTD) {
            erro = XmlWellFormed::mensagemDoctype();
            return false;
        }
        if (tipo == QXmlStreamReader::EndDocument)
            return false;
        if (tipo == QXmlStreamReader::StartElement)
            inicio();
        else if (tipo == QXmlStreamReader::EndElement)
            fim();
        else if (tipo == QXmlStreamReader::Characters && capturaEm > 0) {
            if (captura.size() + xml.text().size() > MaximoValor) {
                erro = QStringLiteral("Valor do elemento <%1> com mais de %2 caracteres %3")
                           .arg(capturaChave.isEmpty() ? produto->last().nome
                                                       : capturaChave.mid(capturaChave.indexOf(QLatin1Char('/')) + 1))
                           .arg(MaximoValor)
                           .arg(onde());
                return false;
            }
            captura += xml.text();
        }
        return true;
    }
}

void LeitorMidia::Estado::inicio() {
    ++profundidade;
    if (capturaEm > 0)
        return; // an element inside one whose whole text is gathered
    const QStringView nome = xml.name();
    const auto abre = [this](Grupo g) {
        if (visto[g])
            return false;
        visto[g] = true;
        abertoEm[g] = profundidade;
        return true;
    };
    const auto capta = [this, nome](const char* grupo) {
        const QString chave = QLatin1String(grupo) + QLatin1Char('/') + nome.toString();
        if (valores.contains(chave))
            return;
        capturaEm = profundidade;
        capturaChave = chave;
        captura.clear();
    };
    switch (profundidade) {
    case 1:
        raizArquivo = nome == QLatin1String("arquivo");
        return;
    case 2:
        if (!raizArquivo)
            return;
        if (nome == QLatin1String("cabecalho"))
            abre(Cabecalho);
        else if (nome == QLatin1String("dados"))
            abre(Dados);
        return;
    case 3:
        if (abertoEm[Cabecalho] == 2) {
            if (nome == QLatin1String("protocolo"))
                abre(Protocolo);
            else if (nome == QLatin1String("periodo_referencia"))
                abre(Periodo);
            else if (nome == QLatin1String("versao_programa_gerador") ||
                     nome == QLatin1String("verificador_integridade"))
                capta("cabecalho");
        } else if (abertoEm[Dados] == 2) {
            if (nome == QLatin1String("dadosDeclarante"))
                abre(Declarante);
            else if (nome == QLatin1String("parametrosGerais"))
                abre(Parametros);
            else if (nome == QLatin1String("listaProdutos"))
                abre(Lista);
        }
        return;
    case 4:
        if (abertoEm[Protocolo] == 3)
            capta("protocolo");
        else if (abertoEm[Periodo] == 3)
            capta("periodo");
        else if (abertoEm[Declarante] == 3)
            capta("declarante");
        else if (abertoEm[Parametros] == 3)
            capta("parametros");
        else if (abertoEm[Lista] == 3 && produto) {
            abertoEm[Produto] = 4;
            produto->clear();
        }
        return;
    case 5:
        if (abertoEm[Produto] == 4) {
            produto->append({nome.toString(), QString()});
            capturaEm = profundidade;
            capturaChave.clear();
            captura.clear();
        }
        return;
    default:
        return;
    }
}

void LeitorMidia::Estado::fim() {
    if (capturaEm == profundidade) {
        capturaEm = 0;
        if (capturaChave.isEmpty())
            produto->last().valor = comoWindows1252(captura);
        else
            valores.insert(capturaChave, comoWindows1252(captura));
    }
    for (int g = 0; g < Grupos; ++g)
        if (abertoEm[g] == profundidade) {
            abertoEm[g] = 0;
            fechado[g] = true;
            if (g == Produto) {
                visto[Produto] = false;
                fechado[Produto] = false;
                produtoPronto = true;
            }
        }
    --profundidade;
    if (profundidade == 0)
        raizFechada = true;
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
    while (!e.cabecalhoCompleto()) {
        if (!e.proximo(m_erro)) {
            if (!m_erro.isEmpty()) {
                m_falhaDeLeitura = true;
                return false;
            }
            break;
        }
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
    bool ok = true;
    while (ok && !e.produtoPronto && !e.fechado[Lista] && !(e.fechado[Dados] && !e.visto[Lista]))
        ok = e.proximo(m_erro);
    m_falhaDeLeitura = m_falhaDeLeitura || !m_erro.isEmpty();
    e.produto = nullptr;
    return e.produtoPronto;
}

bool LeitorMidia::leAteOFim() {
    Estado& e = *m_estado;
    while (e.proximo(m_erro)) {
    }
    m_falhaDeLeitura = m_falhaDeLeitura || !m_erro.isEmpty();
    return m_erro.isEmpty();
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
