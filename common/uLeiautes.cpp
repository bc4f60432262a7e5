/*
 * Holds the layout catalog text in the Context and turns it into DOM node references.
 * CarregaLeiautes has two branches: one downloads the catalog to a temporary file, takes its bytes
 * into ctx.DocXmlLeiautes.texto and deletes the file; the other, once a text is held, looks up the
 * applied segment and sets NodeSegmentos, NodeEstruTab and the three name lists. Every reading
 * goes through DocumentoDoCatalogo, which parses each distinct text once through ParseCatalogo and
 * shares the resulting document, so all node references point into one tree. The readers at the
 * end work on any document or element and give null or empty results for missing nodes.
 */
#include "uLeiautes.h"

#include "Context.h"
#include "UserPort.h"
#include "XmlLimits.h"
#include "uRede.h"
#include "uSistema.h"

#include <QFile>
#include <QXmlStreamReader>

namespace {

const QString RaizCatalogo = QStringLiteral("leiautesKvt");

void defineErro(QString* erro, const QString& texto) {
    if (erro)
        *erro = texto;
}

QString MensagemDoctype() {
    return QStringLiteral("O arquivo de leiautes contém uma declaração DOCTYPE e foi recusado: definições de tipo de "
                          "documento e entidades externas não são aceitas.");
}

// The document element when it is `leiautesKvt`; the layouts and the segment list are looked up only under it.
QDomElement raizLeiautes(const QDomDocument& doc) {
    const QDomElement raiz = doc.documentElement();
    // A document with any other root gives a null element. Every child look-up on a null element
    // is null again, so callers get empty results instead of errors.
    return raiz.tagName() == RaizCatalogo ? raiz : QDomElement();
}

// The three lists of accepted names, children of the document element.
void defineListasDeNomes(Context& ctx, const QDomDocument& doc) {
    // Unlike the segment look-ups, the name lists are taken under whatever the document element
    // is, without the leiautesKvt check.
    const QDomElement elementoDocumento = doc.documentElement();
    ctx.nodeTagDadosDeclarantePossiveis =
        elementoDocumento.firstChildElement(QStringLiteral("tagNodeDadosDeclarantePossiveis"));
    ctx.nodeTagNomesDeclarantePossiveis =
        elementoDocumento.firstChildElement(QStringLiteral("tagNodeNomesDeclarantePossiveis"));
    ctx.nodeTagListaProdutosPossiveis =
        elementoDocumento.firstChildElement(QStringLiteral("tagNodeListaProdutosPossiveis"));
}

// The start-up reading of the held text: NodeSegmentos, the lists of accepted names (the bulk registration reads
// them before any segment was looked up) and, once per run, the segment list.
bool leituraInicial(Context& ctx, QString* erro) {
    QDomDocument doc;
    if (!DocumentoDoCatalogo(ctx, doc, erro))
        return false;
    ctx.NodeSegmentos = raizLeiautes(doc).firstChildElement(QStringLiteral("segmentos"));
    defineListasDeNomes(ctx, doc);
    // The list is filled only while it is empty, so a later reading keeps the list built from the
    // first text of the run until LimpaLeiautes empties it.
    if (ctx.ListaSegmentos.isEmpty())
        ctx.ListaSegmentos = SegmentosDoCatalogo(doc);
    return true;
}

} // namespace

QString MensagemErroCargaLeiautes() {
    return QStringLiteral(
        "Houve um erro ao tentar carregar os parâmetros do arquivo de leiautes!\n\nProvável intermitência de rede, VPN "
        "ativa ou bloqueios de segurança podem ter impedido a execução do download.\n\nSe persistir o problema execute "
        "uma instalação diretamente da página KRV a qual possui recurso para tentar outra alternativa.");
}

QString MensagemSemSegmentosNemLeiaute() {
    return QStringLiteral("Não foi possível carregar a lista de segmentos nem o leiaute da estrutura da tabela "
                          "correspondente ao segmento selecionado!");
}

QString MensagemSemSegmentos() {
    return QStringLiteral("Não foi possível carregar os itens de segmentos!");
}

QString MensagemSemLeiaute() {
    return QStringLiteral("Não foi possível carregar o leiaute da estrutura da tabela para o segmento selecionado!");
}

QString MensagemRodapeLeiautes() {
    return QStringLiteral(
        "Provável problema de conexão com a internet\n\nSe persistir o problema contate o suporte pelo "
        "canal \"Fale Conosco\", anexando um \"print\" desta janela de mensagem");
}

bool ParseCatalogo(const QByteArray& texto, QDomDocument& doc, QString* erro) {
    doc = QDomDocument();
    QString limite;
    // The size limits are checked before any parser sees the text; a text over them is refused
    // with XmlLimits' own message.
    if (!XmlLimits::check(texto, &limite)) {
        defineErro(erro, limite);
        return false;
    }
    // A DTD can only stand before the document element: look at the prolog first, so that no declaration or
    // entity of a refused document is ever processed.
    QXmlStreamReader prologo(texto);
    while (!prologo.atEnd()) {
        const QXmlStreamReader::TokenType token = prologo.readNext();
        if (token == QXmlStreamReader::DTD) {
            defineErro(erro, MensagemDoctype());
            return false;
        }
        // An Invalid token ends the scan without an error of its own: the full parse below reports
        // the same fault with its line and column.
        if (token == QXmlStreamReader::StartElement || token == QXmlStreamReader::Invalid)
            break;
    }

    QString mensagem;
    int linha = 0;
    int coluna = 0;
    // Namespace processing is off, so elements are matched by their full tag text, as every
    // look-up in this file does.
    if (!doc.setContent(texto, false, &mensagem, &linha, &coluna)) {
        // Resetting the document again keeps a half-built tree from reaching the caller.
        doc = QDomDocument();
        defineErro(erro,
                   QStringLiteral("O arquivo de leiautes não é um documento XML válido: %1 (linha %2, coluna %3).")
                       .arg(mensagem)
                       .arg(linha)
                       .arg(coluna));
        return false;
    }
    return true;
}

bool DocumentoDoCatalogo(Context& ctx, QDomDocument& doc, QString* erro) {
    TDocXmlLeiautes& catalogo = ctx.DocXmlLeiautes;
    // Every import looks the segment up and rebuilds the price table from the catalog: reading the same text into a
    // document each time costs more than the rest of a small import.
    if (!catalogo.documento.isNull() && !catalogo.textoDoDocumento.isNull() &&
        catalogo.textoDoDocumento == catalogo.texto) {
        // The null checks keep the never-parsed state, where both texts are null and so equal,
        // from handing back an empty document. QDomDocument copies share one tree, so `doc` and
        // the held document are the same nodes the context's references point into.
        doc = catalogo.documento;
        return true;
    }
    if (!ParseCatalogo(catalogo.texto, doc, erro))
        return false;
    // The document is held only after a successful parse, so a failing text leaves the previous
    // document and its references in place.
    catalogo.documento = doc;
    catalogo.textoDoDocumento = catalogo.texto;
    return true;
}

bool CarregaCatalogoDeTexto(Context& ctx, const QByteArray& texto, QString* erro) {
    ctx.DocXmlLeiautes.texto = texto;
    // The flag is set before parsing, so a text that fails to parse still counts as downloaded.
    // The next look-up parses it again instead of downloading.
    ctx.DocXmlLeiautes.Tag = 1;
    return leituraInicial(ctx, erro);
}

QString MensagemSemCatalogo() {
    return QStringLiteral("O arquivo de leiautes (kvt_qz_leiautes.xml) não foi carregado: sem ele não é possível "
                          "reconhecer nos arquivos o grupo de dados do declarante nem a lista de produtos.\n\n"
                          "Verifique a conexão com a internet e tente novamente.");
}

bool CarregaListasDeNomes(Context& ctx, QString* erro) {
    defineErro(erro, QString());
    if (ctx.DocXmlLeiautes.texto.isEmpty()) {
        defineErro(erro, MensagemSemCatalogo());
        return false;
    }
    // A catalog already read at start-up or by a look-up has set these lists. A text held but not
    // yet read, such as one taken by a look-up's download, leaves them null and is read here.
    if (!ctx.nodeTagDadosDeclarantePossiveis.isNull() || !ctx.nodeTagListaProdutosPossiveis.isNull())
        return true;
    return leituraInicial(ctx, erro);
}

void LimpaLeiautes(Context& ctx) {
    ctx.DocXmlLeiautes = TDocXmlLeiautes();
    ctx.ListaSegmentos.clear();
    ctx.NodeSegmentos = QDomElement();
    ctx.NodeEstruTab = QDomElement();
    ctx.nodeTagDadosDeclarantePossiveis = QDomElement();
    ctx.nodeTagNomesDeclarantePossiveis = QDomElement();
    ctx.nodeTagListaProdutosPossiveis = QDomElement();
}

bool CarregaLeiautes(Context& ctx, bool cargaInicial, const QString& segmentoAplicado, QString* erro) {
    defineErro(erro, QString());

    // The download branch runs for activation ("--") or when no download has completed in this run
    // (Tag 0).
    if (segmentoAplicado == QLatin1String("--") || ctx.DocXmlLeiautes.Tag == 0) {
        // Download. The held text and the node references stay as they are until a new text arrives.
        const QString arquivo = ctx.DirCorrente + QLatin1String(ArquivoLeiautes);
        // The old file is removed first so that a failed download cannot leave an earlier catalog
        // to be read below.
        if (QFile::exists(arquivo))
            QFile::remove(arquivo);

        QString erroDownload;
        ctx.DocXmlLeiautes.Tag = DownloadArquivo(ctx, EnderecoSitePrincipal(ctx) + QLatin1String(CaminhoLeiautesNoSite),
                                                 arquivo, &erroDownload, LimiteArquivoDoSite)
                                     ? 1
                                     : 0;
        // At start-up the user must learn why the segment choice stays empty; a later look-up stays quiet and
        // simply tries again.
        if (ctx.DocXmlLeiautes.Tag == 0 && cargaInicial)
            defineErro(erro, MensagemErroCargaLeiautes() + QStringLiteral("\n\n") + erroDownload);

        // The file is read whenever it exists, whatever DownloadArquivo returned. Its bytes become
        // the held text while Tag keeps the download's outcome.
        if (QFile::exists(arquivo)) {
            QFile f(arquivo);
            if (f.open(QIODevice::ReadOnly)) {
                ctx.DocXmlLeiautes.texto = f.readAll();
                f.close();
                // Only the start-up download is parsed at once. A look-up's download just holds
                // the text for the next look-up or for CarregaListasDeNomes.
                if (cargaInicial)
                    leituraInicial(ctx, erro);
            } else {
                ctx.DocXmlLeiautes.Tag = 0;
                defineErro(erro, QStringLiteral("Não foi possível ler o arquivo de leiautes baixado (%1): %2")
                                     .arg(arquivo, f.errorString()));
            }
            // The file is deleted after reading, so the catalog lives only in memory.
            QFile::remove(arquivo);
        } else {
            ctx.DocXmlLeiautes.Tag = 0;
        }
        // This branch always returns false, because it sets no layout reference.
        return false;
    }

    // Segment look-up on the held text.
    QDomDocument doc;
    QString erroParse;
    // A local error text lets the result below tell a parse failure apart even when the caller
    // passes no `erro`.
    if (DocumentoDoCatalogo(ctx, doc, &erroParse)) {
        const QDomElement raiz = raizLeiautes(doc);
        ctx.NodeSegmentos = raiz.firstChildElement(QStringLiteral("segmentos"));
        // Example: segmentoAplicado "P1" resolves leiautesKvt/segmento_P1/estruturaTabela. A
        // missing segment leaves NodeEstruTab null, which makes temColunas false below.
        ctx.NodeEstruTab = EstruturaTabela(doc, segmentoAplicado);
        defineListasDeNomes(ctx, doc);
    } else {
        // A refused DOCTYPE says why; any other unreadable text gets the office's message alone.
        QString texto = MensagemErroCargaLeiautes();
        // The test compares message texts: only the DOCTYPE refusal is added to the shown message,
        // while limit and syntax messages go to `erro` alone.
        if (erroParse == MensagemDoctype())
            texto += QStringLiteral("\n\n") + erroParse;
        ctx.usuario().message(texto, UserPort::Icon::Error);
        defineErro(erro, erroParse);
    }

    // After a parse failure these test the list and the references left by earlier readings, since
    // this call did not change them.
    const bool temSegmentos = !ctx.ListaSegmentos.isEmpty();
    const bool temColunas = !ColunasDoLeiaute(ctx.NodeEstruTab).isEmpty();
    QString mensagem;
    if (!temSegmentos && !temColunas)
        mensagem = MensagemSemSegmentosNemLeiaute();
    else if (!temSegmentos)
        mensagem = MensagemSemSegmentos();
    else if (!temColunas)
        mensagem = MensagemSemLeiaute();
    if (!mensagem.isEmpty())
        ctx.usuario().message(mensagem + QStringLiteral("\n\n") + MensagemRodapeLeiautes(), UserPort::Icon::Warning);

    return erroParse.isEmpty() && temSegmentos && temColunas;
}

QStringList SegmentosDoCatalogo(const QDomDocument& doc) {
    QStringList lista;
    const QDomElement segmentos = raizLeiautes(doc).firstChildElement(QStringLiteral("segmentos"));
    // Example: children with the texts "Bebidas", "#Teste" and "Carnes" give the list "Bebidas",
    // "Carnes". Each entry is the element's whole text, descendants included.
    for (QDomElement e = segmentos.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString texto = e.text();
        if (!texto.startsWith(QLatin1Char('#')))
            lista.append(texto);
    }
    return lista;
}

QDomElement ElementoSegmento(const QDomDocument& doc, const QString& codigo) {
    // An empty code returns null instead of looking up the bare "segmento_".
    if (codigo.isEmpty())
        return {};
    return raizLeiautes(doc).firstChildElement(QStringLiteral("segmento_") + codigo);
}

QDomElement EstruturaTabela(const QDomDocument& doc, const QString& codigoAplicado) {
    return ElementoSegmento(doc, codigoAplicado).firstChildElement(QStringLiteral("estruturaTabela"));
}

QList<QDomElement> ColunasDoLeiaute(const QDomElement& estruturaTabela) {
    QList<QDomElement> colunas;
    for (QDomElement e = estruturaTabela.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        colunas.append(e);
    return colunas;
}

QDomElement ColunaDoLeiaute(const QDomElement& estruturaTabela, const QString& nome) {
    // An empty name returns null because firstChildElement with an empty tag returns the first
    // child element of any name.
    if (nome.isEmpty())
        return {};
    return estruturaTabela.firstChildElement(nome);
}

QString PropriedadeColuna(const QDomElement& coluna, const QString& propriedade) {
    // For the same reason as in ColunaDoLeiaute, an empty property name must not reach
    // firstChildElement.
    if (propriedade.isEmpty())
        return {};
    return coluna.firstChildElement(propriedade).text();
}

QString CampoChaveDoSegmento(const QDomDocument& doc, const QString& codigoSegmento) {
    // A missing segment or element gives empty text, since text() of a null element is empty.
    return ElementoSegmento(doc, codigoSegmento).firstChildElement(QStringLiteral("campoChave")).text();
}

QString CampoIndexDoSegmento(const QDomDocument& doc, const QString& codigoSegmento) {
    return ElementoSegmento(doc, codigoSegmento).firstChildElement(QStringLiteral("campoIndex")).text();
}

QStringList NomesPossiveis(const QDomElement& lista) {
    QStringList nomes;
    // Texts are taken as they stand, with no trimming, so blanks and repeated names are kept.
    for (QDomElement e = lista.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        nomes.append(e.text());
    return nomes;
}
