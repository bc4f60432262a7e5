#include "uCatalogoXml.h"

#include "Windows1252.h"
#include "XmlWellFormed.h"
#include "XmlLimits.h"

#include <QFile>
#include <QXmlStreamReader>

namespace {

void defineErro(QString* erro, const QString& texto) {
    if (erro)
        *erro = texto;
}

// The files declare ISO-8859-1 but hold Windows-1252 bytes: the parser hands 0x80-0x9F over as control characters,
// which are turned back into the characters the program wrote.
QString comoWindows1252(const QString& texto) {
    for (const QChar c : texto)
        if (c.unicode() > 0xFF)
            return texto;
    return fromWindows1252(texto.toLatin1());
}

QString texto(const QDomElement& pai, const char* nome, int tamanho = 0) {
    const QString valor = TextoElementoMidia(pai.firstChildElement(QLatin1String(nome)));
    return tamanho > 0 ? valor.left(tamanho) : valor;
}

} // namespace

QString TextoElementoMidia(const QDomElement& elemento) {
    return comoWindows1252(elemento.text());
}

bool CarregaXmlMidia(const QByteArray& bytes, QDomDocument& doc, QString* erro) {
    QString limite;
    if (!XmlLimits::check(bytes, &limite)) {
        defineErro(erro, limite);
        return false;
    }
    // Only the prolog can hold a DOCTYPE; a scan up to the first element refuses it before the document is built.
    QXmlStreamReader prologo(bytes);
    while (!prologo.atEnd()) {
        const QXmlStreamReader::TokenType tipo = prologo.readNext();
        if (tipo == QXmlStreamReader::DTD) {
            defineErro(erro, XmlWellFormed::mensagemDoctype());
            return false;
        }
        if (tipo == QXmlStreamReader::StartElement || tipo == QXmlStreamReader::Invalid)
            break;
    }
    QDomDocument novo;
    QString mensagem;
    int linha = 0;
    int coluna = 0;
    if (!novo.setContent(bytes, &mensagem, &linha, &coluna)) {
        defineErro(erro, QStringLiteral("%1 (linha %2, coluna %3)").arg(mensagem).arg(linha).arg(coluna));
        return false;
    }
    doc = novo;
    return true;
}

bool CarregaArquivoXmlMidia(const QString& arquivo, QDomDocument& doc, QString* erro) {
    QFile entrada(arquivo);
    if (!entrada.open(QIODevice::ReadOnly)) {
        defineErro(erro, entrada.errorString());
        return false;
    }
    return CarregaXmlMidia(entrada.readAll(), doc, erro);
}

bool RetornaCatalogoXml(const QDomDocument& DocXML, TCatalogoXml& catalogo, QString* erro) {
    const QDomElement arquivo =
        DocXML.documentElement().tagName() == QLatin1String("arquivo") ? DocXML.documentElement() : QDomElement();
    const QDomElement cabecalho = arquivo.firstChildElement(QStringLiteral("cabecalho"));
    const QDomElement dados = arquivo.firstChildElement(QStringLiteral("dados"));
    const QDomElement declarante = dados.firstChildElement(QStringLiteral("dadosDeclarante"));
    const QDomElement parametros = dados.firstChildElement(QStringLiteral("parametrosGerais"));
    const QDomElement protocolo = cabecalho.firstChildElement(QStringLiteral("protocolo"));
    const QDomElement periodo = cabecalho.firstChildElement(QStringLiteral("periodo_referencia"));

    const QString quantidade = texto(parametros, "quantidadeProdutos");
    int operacoes = 0;
    if (!quantidade.isEmpty()) {
        bool ok = false;
        operacoes = quantidade.toInt(&ok);
        if (!ok) {
            defineErro(erro, QStringLiteral("'%1' não é um valor inteiro válido (quantidadeProdutos)").arg(quantidade));
            return false;
        }
    }

    TCatalogoXml lido;
    lido.FL_ARQTESTE = texto(declarante, "ambiente").contains(QLatin1String("SEM VALOR"));
    lido.DT_PROTOCOLO = texto(protocolo, "data", 10);
    lido.HR_PROTOCOLO = texto(protocolo, "hora", 10);
    lido.NR_PROTOCOLO = texto(protocolo, "numero", 20);
    lido.DS_VERSAO_GERADOR = texto(cabecalho, "versao_programa_gerador", 10);
    lido.CD_SHA1 = texto(cabecalho, "verificador_integridade", 40);
    lido.DT_INICIAL = texto(periodo, "data_inicial");
    lido.DT_FINAL = texto(periodo, "data_final");
    lido.XNOME = (texto(declarante, "xnome") + texto(declarante, "razaosocial")).trimmed().left(80);
    lido.IEST = texto(declarante, "iest", 13);
    lido.CNPJ = texto(declarante, "cnpj", 14);
    lido.DS_SEGMENTO = texto(declarante, "ds_segmento", 100);
    lido.CD_SEGMENTO = texto(declarante, "cd_segmento", 2);
    lido.CD_SEGMENTO_APLICADO = texto(declarante, "cd_segmento_aplicado", 2);
    lido.NM_ARQUIVO = texto(parametros, "nomeEnvio", 60);
    lido.DT_GERACAO_XML = texto(parametros, "dataGeracaoXml", 20);
    lido.DS_VERSAO_DADOS = texto(parametros, "versaoDados", 10);
    lido.CD_FONTE_MD5 = texto(parametros, "cdFonteHashMD5", 32);
    lido.DS_FONTE_EXT = texto(parametros, "dsFonteExt", 5);
    lido.QT_OPERACOES = operacoes;
    catalogo = lido;
    return true;
}

void LimpaCatalogo(TCatalogoXml& catalogo) {
    catalogo.FL_ARQTESTE = false;
    catalogo.IEST.clear();
    catalogo.CNPJ.clear();
    catalogo.XNOME.clear();
    catalogo.DS_AMBIENTE.clear();
    catalogo.NM_ARQUIVO.clear();
}
