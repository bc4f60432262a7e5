#include "uTabelasXml.h"

#include "Context.h"
#include "AtomicWrite.h"
#include "Cadencia.h"
#include "DataSet.h"
#include "FieldValue.h"
#include "FormatoBR.h"
#include "UserPort.h"
#include "Windows1252.h"
#include "XmlEscape.h"
#include "uDataModulo.h"
#include "uMensagens.h"
#include "uSistema.h"

#include <QIODevice>

#include <vector>

namespace {

const QDate DataZero(1899, 12, 30);

bool escreve(QIODevice& arquivo, const QString& linha) {
    QByteArray bytes = toWindows1252(linha);
    bytes += "\r\n";
    return writeAll(arquivo, bytes);
}

} // namespace

QString ConverteSimbolosParaXml(const QString& texto) {
    return XmlEscape::escaped(texto);
}

namespace {

// ValorParaXml of the stored value `v` of the field `f`.
QString valorParaXml(const FieldDef& f, const QVariant& v) {
    switch (f.type) {
    case FieldType::Float:
        return FormatoBR::formatNumber(v.isNull() ? 0.0 : v.toDouble(), QStringLiteral("0.00###"));
    case FieldType::Integer:
    case FieldType::LargeInt:
        return QString::number(v.isNull() ? 0 : v.toLongLong());
    case FieldType::Date:
        return FormatoBR::date(v.isNull() ? DataZero : v.toDate());
    case FieldType::DateTime:
        return FormatoBR::dateTime(v.isNull() ? QDateTime(DataZero, QTime(0, 0)) : v.toDateTime());
    default:
        return FieldValue::plainText(f.type, v);
    }
}

} // namespace

QString ValorParaXml(const DataSet& DataSet, int campo) {
    return valorParaXml(DataSet.field(campo), DataSet.value(campo));
}

QString RetornaColunas(const DataSet& DataSet, int Tipo, const QString& Separador) {
    if (Tipo != 1 && Tipo != 2 && Tipo != 3)
        return QString();
    QString resultado;
    for (int i = 0; i < DataSet.fieldCount(); ++i) {
        const FieldDef& f = DataSet.field(i);
        if (!f.visible)
            continue;
        if (Tipo == 1)
            resultado += f.name;
        else if (Tipo == 3)
            resultado += f.displayLabel();
        else if (f.type == FieldType::String)
            resultado += ConverteSimbolosParaXml(DataSet.text(f.name));
        else
            resultado += DataSet.text(f.name);
        resultado += Separador;
    }
    return resultado;
}

bool GravarTabelasParaXml(const Context& ctx, const QString& nmXmlDestino, bool, QString* erro) {
    if (erro)
        erro->clear();
    if (!ctx.dm)
        return false;
    // Scrambled data never replace the user's saved table.
    if (ctx.EmbaralhamentoExecutado)
        return true;
    return saveFile(
        nmXmlDestino, [&ctx](QIODevice& d, QString* e) { return GravarTabelasParaXml(ctx, d, e); }, erro);
}

bool GravarTabelasParaXml(const Context& ctx, QIODevice& arquivo, QString* erro) {
    if (erro)
        erro->clear();
    if (!ctx.dm)
        return false;
    DataSet& dados = ctx.dm->cdsDados;
    DataSet& declarantes = ctx.dm->cdsDeclarantes;
    dados.disableControls();
    dados.setFiltered(false);
    pMsgPanel(ctx, QStringLiteral("Gerando tabelas para tipo XML..."));

    const auto falha = [&]() {
        if (erro)
            *erro = writeFailure(arquivo);
        dados.enableControls();
        return false;
    };

    if (dados.isActive()) {
        // The product index replaces every index definition of the table.
        IndexDef indice;
        indice.name = QStringLiteral("indexProduto");
        if (dados.hasField(QStringLiteral("CPROD")))
            indice.fields << QStringLiteral("CPROD");
        dados.clearIndexes();
        dados.addIndex(indice);
        dados.setIndexName(indice.name);
    }

    bool ok = escreve(arquivo, QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")) &&
              escreve(arquivo, QStringLiteral("<orvelim>"));
    dados.first();

    QString declarante = QStringLiteral("    <dadosDeclarante>");
    for (int i = 0; i < declarantes.fieldCount(); ++i) {
        const FieldDef& f = declarantes.field(i);
        if (!f.visible)
            continue;
        const QString tag = f.name.toLower();
        const QString valor = declarantes.isActive() ? declarantes.text(f.name) : QString();
        declarante += QLatin1Char('<') + tag + QLatin1Char('>') + XmlEscape::escaped(valor) + QStringLiteral("</") +
                      tag + QLatin1Char('>');
    }
    declarante += QStringLiteral("    </dadosDeclarante>");

    const int linhas = dados.isActive() ? dados.recordCount() : 0;
    ok = ok && escreve(arquivo, declarante) && escreve(arquivo, QStringLiteral("<periodo>")) &&
         escreve(arquivo, QStringLiteral("  <inicio>") + FormatoBR::date(ctx.Periodo.IniMes.date()) +
                              QStringLiteral("</inicio>")) &&
         escreve(arquivo,
                 QStringLiteral("  <fim>") + FormatoBR::date(ctx.Periodo.FimMes.date()) + QStringLiteral("</fim>"));
    if (ok && linhas == 0)
        ok = escreve(arquivo, QStringLiteral("  <operacoes>SEM INFORMAÇÃO</operacoes>"));
    ok = ok && escreve(arquivo, QStringLiteral("</periodo>")) && escreve(arquivo, QStringLiteral("<listaProdutos>"));

    Cadencia cadencia(&ctx);
    cadencia.progresso(0, linhas);
    // Each row goes straight into Windows-1252 bytes, its tags worked out once for all the rows; the bytes are
    // written in large pieces, and the window is kept alive while they are.
    const int campos = dados.fieldCount();
    std::vector<QByteArray> abreTag(static_cast<size_t>(campos)), fechaTag(static_cast<size_t>(campos));
    std::vector<bool> texto(static_cast<size_t>(campos));
    for (int i = 0; i < campos; ++i) {
        const QByteArray tag = toWindows1252(dados.field(i).name.toLower());
        abreTag[size_t(i)] = '<' + tag + '>';
        fechaTag[size_t(i)] = "</" + tag + '>';
        texto[size_t(i)] = dados.field(i).type == FieldType::String;
    }
    // Pieces of a quarter megabyte: as few writes as it takes, and little memory beside the table.
    constexpr qsizetype Pedaco = 256 * 1024;
    QByteArray bloco;
    bloco.reserve(Pedaco + 64 * 1024);
    int numero = 0;
    const QVariant nulo;
    // The rows are read in place, in the order first() and next() would visit them.
    dados.first();
    for (int linha = 0; ok && linha < linhas; ++linha) {
        const QVariantList& valores = dados.rowValuesAt(linha);
        cadencia.progresso(++numero, linhas);
        XmlEscape::appendVerbatim(bloco, "  <produto>");
        for (int i = 0; i < campos; ++i) {
            XmlEscape::appendVerbatim(bloco, abreTag[size_t(i)]);
            const QVariant& v = i < valores.size() ? valores.at(i) : nulo;
            // A text value is the stored text itself ("" when empty), as ValorParaXml gives it.
            if (texto[size_t(i)] && v.typeId() == QMetaType::QString)
                XmlEscape::appendWindows1252(bloco, *static_cast<const QString*>(v.constData()));
            else if (texto[size_t(i)])
                XmlEscape::appendWindows1252(bloco, v.toString());
            else
                XmlEscape::appendWindows1252(bloco, valorParaXml(dados.field(i), v));
            XmlEscape::appendVerbatim(bloco, fechaTag[size_t(i)]);
        }
        XmlEscape::appendVerbatim(bloco, "  </produto>\r\n");
        if (bloco.size() >= Pedaco) {
            ok = writeAll(arquivo, bloco);
            bloco.clear();
        }
        cadencia.turno();
    }
    cadencia.mostraUltimo();
    ok = ok && writeAll(arquivo, bloco);
    ok = ok && escreve(arquivo, QStringLiteral("</listaProdutos>")) && escreve(arquivo, QStringLiteral("</orvelim>"));
    if (!ok)
        return falha();
    dados.first();
    dados.enableControls();
    return true;
}

void GravaDadosApurados(const Context& ctx) {
    // The target name Parametros.Arquivo_Csv is set by no operation, and scrambled data are never saved.
    if (ctx.Parametros.Arquivo_Csv.isEmpty() || ctx.EmbaralhamentoExecutado)
        return;
}
