/*
 * Turns a "|"-separated text file into the product lines of a transmission body. The title line is
 * matched against the price table's visible fields once, giving one element name, or none, per
 * column. Each data line then becomes a product block holding one CDATA element per matched
 * column. The path overload only opens the file and hands it to the stream overload.
 */
#include "uProdutosCSV.h"

#include "Context.h"
#include "DataSet.h"
#include "UserPort.h"
#include "uCarregaTexto.h"

#include <QFile>

namespace {

// The value inside CDATA sections: "]]>" closes one section after "]]" and opens the next before ">".
QString secaoCData(const QString& valor) {
    QString limpo;
    limpo.reserve(valor.size());
    for (QChar c : valor) {
        const char16_t u = c.unicode();
        // Tab, line feed, carriage return and every unit from 0x20 up are kept, except 0xFFFE and
        // 0xFFFF. Surrogate halves pass through, so pairs stay whole.
        const bool aceito = u == 0x09 || u == 0x0A || u == 0x0D || (u >= 0x20 && u != 0xFFFE && u != 0xFFFF);
        limpo += aceito ? c : QChar(u'?');
    }
    // Example: "a]]>b" becomes "<![CDATA[a]]]]><![CDATA[>b]]>", which reads back as "a]]>b".
    limpo.replace(QStringLiteral("]]>"), QStringLiteral("]]]]><![CDATA[>"));
    return QStringLiteral("<![CDATA[") + limpo + QStringLiteral("]]>");
}

void define(QString* erro, const QString& texto) {
    if (erro)
        *erro = texto;
}

} // namespace

bool RetornaDadosXML_CSV(const Context& ctx, QIODevice& origem, const DataSet& dados, QStringList& produtos,
                         QString* erro) {
    QStringList linhas;
    if (!LeLinhasDeTexto(origem, linhas, erro))
        return false;
    if (linhas.first().trimmed().isEmpty()) {
        define(erro, QStringLiteral("O arquivo não tem a linha de títulos das colunas!"));
        return false;
    }
    // The element of each column of the file, "" for a column that names no visible field.
    QStringList elementos;
    bool algum = false;
    // An unmatched column still gets an entry (""), so element positions stay aligned with the
    // value positions of each line.
    for (const QString& titulo : SeparaValores(linhas.first(), u'|')) {
        const int campo = dados.fieldIndex(titulo.trimmed());
        const bool usado = campo >= 0 && dados.field(campo).visible;
        elementos << (usado ? dados.field(campo).name.toLower() : QString());
        algum = algum || usado;
    }
    if (!algum) {
        define(erro, QStringLiteral("Nenhuma coluna do arquivo corresponde a um campo visível da tabela!"));
        return false;
    }
    ctx.usuario().status(QStringLiteral("Gerando base XML. Aguarde..."));
    for (int i = 1; i < linhas.size(); ++i) {
        if (linhas.at(i).trimmed().isEmpty())
            continue;
        const QStringList valores = SeparaValores(linhas.at(i), u'|');
        produtos << QStringLiteral(" <produto>");
        // A line with fewer values gives empty sections for the missing ones; values beyond the
        // last title are ignored.
        for (int c = 0; c < elementos.size(); ++c)
            if (!elementos.at(c).isEmpty())
                produtos << QStringLiteral("   <") + elementos.at(c) + u'>' +
                                secaoCData(c < valores.size() ? valores.at(c) : QString()) + QStringLiteral("</") +
                                elementos.at(c) + u'>';
        produtos << QStringLiteral(" </produto>");
    }
    ctx.usuario().status(QStringLiteral("Concluído"));
    return true;
}

bool RetornaDadosXML_CSV(const Context& ctx, const QString& caminho, const DataSet& dados, QStringList& produtos,
                         QString* erro) {
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        define(erro, QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(caminho, arquivo.errorString()));
        return false;
    }
    return RetornaDadosXML_CSV(ctx, arquivo, dados, produtos, erro);
}
