/*
 * Builds the price table's columns, single index and hint rows from the column elements of a
 * layout catalog, and writes a description of the built columns into a process report.
 * ConstroiTabelaDoLeiaute checks each column's type (TipoColunaDoLeiaute), text size
 * (TamanhoColunaTexto) and display width, and keeps the result in a Coluna. Only when every column
 * has passed does it add the fields, the hidden CD_MD5 column and the hint rows.
 * PreparaDataSetDados reads the held catalog and runs that build. It then stores the segment's key
 * and index fields in the context and makes the index; a failure at that step clears the table and
 * the hints again. AcrescentaMetadadosAoProcessoAtivo describes whatever fields cdsDados holds
 * when it is called.
 */
#include "uDadosLeiaute.h"

#include "Context.h"

#include "DataSet.h"
#include "UserPort.h"
#include "uDataModulo.h"
#include "uFunString.h"
#include "uFuncoes.h"
#include "uLeiautes.h"
#include "uMensagens.h"
#include "uProcesso.h"
#include "uSistema.h"

#include <QDomDocument>
#include <QSet>

namespace {

// Lets every function here take an optional error text; a null pointer drops the message.
void defineErro(QString* erro, const QString& texto) {
    if (erro)
        *erro = texto;
}

// A whole number of zero or more, blanks around allowed.
bool numeroInteiro(const QString& texto, int& valor) {
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return false;
    // isDigit also accepts digits of other scripts, so the extra bound keeps only '0' to '9'; a
    // sign or a decimal point refuses the text.
    for (const QChar c : t)
        if (!c.isDigit() || c.unicode() > '9')
            return false;
    bool ok = false;
    // toInt still fails when the digits overflow an int, e.g. "99999999999", and valor is then 0.
    valor = t.toInt(&ok);
    return ok;
}

bool tipoDeTexto(const QString& tipo) {
    // contains looks for a substring of "CN", so "C", "N" and "CN" are text but "NC" is not; the
    // isEmpty test is needed because every string contains the empty one.
    return !tipo.isEmpty() && QStringLiteral("CN").contains(tipo);
}

} // namespace

// The match is exact and case-sensitive, so "f" is refused; on false tipoCampo is left as it was.
bool TipoColunaDoLeiaute(const QString& tipo, FieldType& tipoCampo) {
    if (tipo == QLatin1String("F"))
        tipoCampo = FieldType::Float;
    else if (tipoDeTexto(tipo))
        tipoCampo = FieldType::String;
    else if (tipo == QLatin1String("I"))
        tipoCampo = FieldType::Integer;
    else if (tipo == QLatin1String("D"))
        tipoCampo = FieldType::Date;
    else if (tipo == QLatin1String("DH"))
        tipoCampo = FieldType::DateTime;
    else
        return false;
    return true;
}

namespace {

// One checked column, held until the whole layout has passed: its element, the field ready for
// addField, and the hint that becomes a row once the table exists.
struct Coluna {
    QDomElement elemento;
    FieldDef campo;
    QString hint;
};

} // namespace

QString RetornaUltimaOcorrenciaAposParam(const QString& texto, const QString& Param) {
    if (Param.isEmpty())
        return texto;
    QString resto = texto;
    // remove deletes every occurrence of the prefix, not only the leading one, so each pass
    // shortens the text and the loop ends; "2,8,14" loses "2,", then "8,", leaving "14".
    for (int pos = resto.indexOf(Param, 0, Qt::CaseInsensitive); pos >= 0;
         pos = resto.indexOf(Param, 0, Qt::CaseInsensitive)) {
        const QString inicio = resto.left(pos + Param.size());
        resto.remove(inicio, Qt::CaseInsensitive);
    }
    // "5-" leaves nothing after its last separator, which becomes "0".
    return resto.isEmpty() ? QStringLiteral("0") : resto;
}

bool TamanhoColunaTexto(const QString& tamanhosPossiveis, int& tamanho, QString* erro) {
    const QString t = tamanhosPossiveis.trimmed();
    tamanho = 0;
    if (t.isEmpty())
        return true;
    // The range is tested before the list, so "1-5,8" counts as a range whose upper end "5,8" is
    // not a number, giving 0.
    if (t.contains(QLatin1Char('-'))) {
        // Upper end of the range; one that is not a number ("0-N") leaves the column unbounded.
        int valor = 0;
        if (numeroInteiro(t.mid(t.lastIndexOf(QLatin1Char('-')) + 1), valor))
            tamanho = valor;
        return true;
    }
    if (t.contains(QLatin1Char(','))) {
        // An empty item, as in "8,,14", refuses the whole list; otherwise the largest item wins
        // whatever its place.
        for (const QString& item : t.split(QLatin1Char(','))) {
            int valor = 0;
            if (!numeroInteiro(item, valor)) {
                defineErro(erro, QStringLiteral("a lista de tamanhos \"%1\" tem um item que não é um número").arg(t));
                return false;
            }
            tamanho = qMax(tamanho, valor);
        }
        return true;
    }
    int valor = 0;
    if (!numeroInteiro(t, valor)) {
        defineErro(erro, QStringLiteral("o tamanho \"%1\" não é um número").arg(t));
        return false;
    }
    tamanho = valor;
    return true;
}

bool ConstroiTabelaDoLeiaute(DataSet& tabela, const QDomElement& estruturaTabela, DataSet* hints, bool larguraProduto,
                             QString* erro) {
    defineErro(erro, QString());
    tabela.setReadOnly(false);
    LimpaDataSet(tabela);
    tabela.clearIndexes();
    if (hints && hints->isActive())
        hints->emptyDataSet();

    // Every column is checked before the first one is defined, so an unusable layout leaves no half-built table.
    QList<Coluna> colunas;
    QSet<QString> nomes;
    for (const QDomElement& e : ColunasDoLeiaute(estruturaTabela)) {
        Coluna c;
        c.elemento = e;
        // Upper-cased, so "cProd" and "CPROD" count as the same name below.
        c.campo.name = e.tagName().toUpper();
        const QString tipo = PropriedadeColuna(e, QStringLiteral("tipo"));
        const auto recusa = [&](const QString& motivo) {
            defineErro(erro, QStringLiteral("Leiaute da tabela inválido: coluna %1 - %2.").arg(e.tagName(), motivo));
            return false;
        };
        if (!TipoColunaDoLeiaute(tipo, c.campo.type))
            return recusa(tipo.isEmpty() ? QStringLiteral("tipo não informado")
                                         : QStringLiteral("tipo \"%1\" desconhecido").arg(tipo));
        // Only text columns read a size; the other types keep the FieldDef's own size.
        if (c.campo.type == FieldType::String) {
            QString motivo;
            if (!TamanhoColunaTexto(PropriedadeColuna(e, QStringLiteral("tamanhosPossiveis")), c.campo.size, &motivo))
                return recusa(motivo);
        }
        // CD_MD5 is refused because the digest column of that name is added after the layout's
        // columns.
        if (nomes.contains(c.campo.name) || c.campo.name == QLatin1String("CD_MD5"))
            return recusa(QStringLiteral("nome repetido"));
        nomes.insert(c.campo.name);

        const QString largura = PropriedadeColuna(e, QStringLiteral("displayWith"));
        // Set before the catalog's width, so a displayWith given for CPROD or XPROD still
        // overrides the 30.
        if (larguraProduto && (c.campo.name == QLatin1String("CPROD") || c.campo.name == QLatin1String("XPROD")))
            c.campo.displayWidth = 30;
        // numeroInteiro writes straight into displayWidth, but a bad width returns at once, so
        // that value never reaches the table.
        if (!largura.isEmpty() && !numeroInteiro(largura, c.campo.displayWidth))
            return recusa(QStringLiteral("largura de exibição \"%1\" não é um número").arg(largura));
        // Only an exact "S" counts for either flag; a missing or lower-case value leaves the
        // column visible and editable.
        c.campo.visible = PropriedadeColuna(e, QStringLiteral("campoInvisivel")) != QLatin1String("S");
        c.campo.readOnly = PropriedadeColuna(e, QStringLiteral("somenteLeitura")) == QLatin1String("S");
        c.campo.label = PropriedadeColuna(e, QStringLiteral("descCampo"));
        switch (c.campo.type) {
        case FieldType::String:
            c.campo.editMask = PropriedadeColuna(e, QStringLiteral("mascaraEdit"));
            break;
        case FieldType::Integer:
            c.campo.displayFormat = QStringLiteral("#,###,##0");
            c.campo.editFormat = QStringLiteral("0");
            break;
        case FieldType::Float:
            c.campo.displayFormat = QStringLiteral("#,###,##0.00");
            c.campo.editFormat = QStringLiteral("0.00####");
            break;
        case FieldType::Date:
            c.campo.displayFormat = QStringLiteral("dd/mm/yyyy");
            c.campo.editMask = QStringLiteral("!99/99/9999;1;_");
            break;
        case FieldType::DateTime:
            c.campo.displayFormat = QStringLiteral("dd/mm/yyyy hh:mm:ss");
            c.campo.editMask = QStringLiteral("!99/99/9999 00:00:00;1;_");
            break;
        default:
            break;
        }
        c.hint = PropriedadeColuna(e, QStringLiteral("hint"));
        colunas.append(c);
    }

    for (const Coluna& c : std::as_const(colunas))
        tabela.addField(c.campo);
    // Always added last and hidden; 32 is the length of an MD5 digest in hex.
    FieldDef md5;
    md5.name = QStringLiteral("CD_MD5");
    md5.type = FieldType::String;
    md5.size = 32;
    md5.visible = false;
    tabela.addField(md5);
    tabela.createDataSet();

    if (hints && hints->isActive()) {
        for (const Coluna& c : std::as_const(colunas)) {
            // Name and hint are cut to 30 and 250, the sizes of NM_CAMPO and DS_HINT; columns
            // sharing their first 30 letters, case ignored, keep only the first one's hint.
            if (c.hint.isEmpty() ||
                hints->locate(QStringLiteral("NM_CAMPO"), c.campo.name.left(30), {.caseInsensitive = true}))
                continue;
            hints->append();
            hints->setValue(QStringLiteral("NM_CAMPO"), c.campo.name.left(30));
            hints->setValue(QStringLiteral("DS_HINT"), c.hint.left(250));
            hints->post();
        }
    }
    return true;
}

QString MensagemErroLeituraCatalogo(const QString& erro) {
    return QStringLiteral("Erro: ") + erro + QStringLiteral("Tente novamente!") + QStringLiteral("\n\n") +
           QStringLiteral("Se persistir o problema favor comunicar ao responsável pelo email <a definir>");
}

bool PreparaDataSetDados(Context& ctx, DataSet& DataSet, QString* erro) {
    defineErro(erro, QString());
    // Paired with enableControls below; no branch returns early, so the controls always come back
    // on.
    DataSet.disableControls();
    bool resultado = true;
    QString motivo;

    QDomDocument catalogo;
    QString erroParse;
    const bool catalogoLido = DocumentoDoCatalogo(ctx, catalogo, &erroParse);
    // Here the message is shown directly and motivo stays empty, so erro is left empty and nothing
    // is shown twice.
    if (!catalogoLido) {
        LimpaDataSet(DataSet);
        DataSet.clearIndexes();
        pMsgPanel(ctx, QString());
        ctx.usuario().message(MensagemErroLeituraCatalogo(erroParse), UserPort::Icon::Error);
        resultado = false;
    } else if (!ConstroiTabelaDoLeiaute(DataSet, ctx.NodeEstruTab, ctx.dm ? &ctx.dm->cdsHints : nullptr,
                                        ctx.dm && &DataSet == &ctx.dm->cdsDados, &motivo)) {
        // motivo holds the layout's reason, reported only at the end after the controls are back
        // on.
        resultado = false;
    }

    // Always: the context's key fields of the raw segment code and the table's only index.
    ctx.CampoChave = catalogoLido ? CampoChaveDoSegmento(catalogo, ctx.SegmentoSelecionado.CdCodigo) : QString();
    // Read even after a failed build, as long as the catalog parsed; an unreadable catalog empties
    // both instead of keeping the previous segment's values.
    ctx.CampoIndex = catalogoLido ? CampoIndexDoSegmento(catalogo, ctx.SegmentoSelecionado.CdCodigo) : QString();
    // A table that never opened gets no index and can report no missing field.
    if (DataSet.isActive()) {
        IndexDef indice;
        indice.name = QStringLiteral("indexChave");
        // Names are trimmed and empty parts dropped: "CPROD; XPROD;" gives CPROD and XPROD. An
        // empty CampoIndex still gives an index with no fields.
        for (const QString& campo : ctx.CampoIndex.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (!DataSet.hasField(campo.trimmed())) {
                // The first reason, from the build or an earlier field, is kept; later missing
                // fields only keep the result false.
                if (resultado)
                    motivo = QStringLiteral("Leiaute da tabela inválido: o campo de índice %1 do segmento %2 não é "
                                            "uma coluna da tabela.")
                                 .arg(campo.trimmed(), ctx.SegmentoSelecionado.CdCodigo);
                resultado = false;
                continue;
            }
            indice.fields << campo.trimmed();
        }
        if (resultado) {
            DataSet.clearIndexes();
            DataSet.addIndex(indice);
            DataSet.setIndexName(indice.name);
        } else {
            // An index naming a missing field is as unusable as a bad column: no half-built table.
            LimpaDataSet(DataSet);
            DataSet.clearIndexes();
            if (ctx.dm)
                ctx.dm->cdsHints.emptyDataSet();
        }
    }
    DataSet.enableControls();

    // The reason goes to the caller when it asked for one, else to the user, never both.
    if (!motivo.isEmpty()) {
        if (erro)
            *erro = motivo;
        else
            ctx.usuario().message(motivo, UserPort::Icon::Error);
    }
    return resultado;
}

bool AcrescentaMetadadosAoProcessoAtivo(const Context& ctx, TProcesso& processoAtivo) {
    if (!ctx.dm)
        return false;
    const DataSet& dados = ctx.dm->cdsDados;
    const QString traco(250, QLatin1Char('-'));
    QStringList linhas;
    linhas << QString() << traco
           << QStringLiteral("DEFINIÇÃO DE CAMPOS DA TABELA DE DESTINO DOS DADOS TRANSMITIDOS À KRV")
           << QStringLiteral(
                  "TABELA/Campos.................Descrição...................................................Tipo"
                  ".........................Tamanho/Casas..Requerido")
           << QString(250, QLatin1Char('='))
           << QStringLiteral("Itens da Tabela de Orvelim pelo Declarante - ocorrências: 1-N") << traco;

    // A first column VA_AC marks a vehicle table, which changes the Requerido text of some columns
    // below.
    const bool veiculo =
        dados.fieldCount() > 0 && dados.field(0).name.compare(QLatin1String("VA_AC"), Qt::CaseInsensitive) == 0;
    for (const FieldDef& f : dados.fields()) {
        // Hidden columns, CD_MD5 among them, are left out.
        if (!f.visible)
            continue;
        QString tipo, tamanho, casas = QStringLiteral("-");
        // Only text columns report their real size; other types report fixed sizes, and an
        // unlisted type gets an empty type and size with "-" as decimals.
        switch (f.type) {
        case FieldType::String:
            tipo = QStringLiteral("Alfanumérico");
            tamanho = QString::number(f.size);
            break;
        case FieldType::Float:
            tipo = QStringLiteral("Decimal");
            tamanho = QStringLiteral("13");
            casas = QStringLiteral("2");
            break;
        case FieldType::Integer:
        case FieldType::LargeInt:
            tipo = QStringLiteral("Inteiro");
            tamanho = QStringLiteral("14");
            break;
        case FieldType::Date:
            tipo = QStringLiteral("Data");
            tamanho = QStringLiteral("10");
            break;
        case FieldType::DateTime:
            tipo = QStringLiteral("Data-Hora");
            tamanho = QStringLiteral("19");
            break;
        default:
            break;
        }
        QString requerido = QStringLiteral("Sim");
        // contains tests for a substring of the slash-separated text, so a name matches wherever
        // it appears in it, not only as a whole entry.
        if (veiculo && QStringLiteral("POT/CILIN/TPCOMB/ANOMOD/ANOFAB").contains(f.name))
            requerido = QStringLiteral("Requerido para tipo VA");
        else if (veiculo && QStringLiteral("CEAN/CEANTRIB").contains(f.name))
            requerido = QStringLiteral("Não requerido para tipo VA");
        else if (f.name == QLatin1String("INIC_TAB_ANTERIOR"))
            requerido = QStringLiteral("Requerido: Informar data no formato AAAA-MM-DD ou 0000-00-00 se inexistente");
        else if (f.name == QLatin1String("INIC_TAB"))
            requerido = QStringLiteral("Requerido: Informar AAAA-MM-DD");
        const QString medidas = PadR(tamanho, 5) + QLatin1Char(' ') + PadR(casas, 5);
        linhas << PadLeft(f.name, 30, QLatin1Char('.')) + PadLeft(f.displayLabel(), 60, QLatin1Char('.')) +
                      PadLeft(tipo, 25, QLatin1Char('.')) + PadRight(medidas, 17, QLatin1Char('.')) +
                      QStringLiteral("  ") + PadLeft(requerido, 80, QLatin1Char(' '));
    }
    linhas << traco << QStringLiteral("Ocorrências: 1-1 = requerido e limitado a 1 registro")
           << QStringLiteral("             1-N = requerido até o limite de emissões necessárias para o período");

    // The first line refused stops the rest and makes the result false; the earlier lines are
    // already written.
    for (const QString& linha : std::as_const(linhas))
        if (!ComandaProcesso(cpTabela, processoAtivo, linha))
            return false;
    return true;
}
