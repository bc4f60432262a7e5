/*
 * Grid context-menu actions on a DataSet: sort, filter by value, clear the filter, count rows, sum
 * a column, plus the product search. Each looks the column up by name first and reports problems
 * through the Context's user port. Filter changes run under a ControlsBlocker so attached controls
 * refresh once. SomarColuna leaves the arithmetic to SomaColunaDezMilesimos, which also gives
 * callers the exact total.
 */
#include "Context.h"
#include "uGradeRotinas.h"

#include "FormatoBR.h"
#include "UserPort.h"

#include <cmath>

namespace {

// A null table is treated like an unknown column.
const FieldDef* campoDe(const DataSet* ds, const QString& campo) {
    return ds ? ds->findField(campo) : nullptr;
}

// LargeInt counts as numeric for sums, though Filtrar takes numbers only for Integer and Float.
bool numerico(FieldType t) {
    return t == FieldType::Integer || t == FieldType::LargeInt || t == FieldType::Float;
}

} // namespace

bool Classificar(const Context& ctx, DataSet* ds, const QString& campo) {
    const FieldDef* f = campoDe(ds, campo);
    if (!f) {
        ctx.usuario().message(QStringLiteral("Classificação não aplicável a esta coluna!"));
        return false;
    }
    const QString nome = f->name;
    const QString asc = nome + QStringLiteral("_ASC");
    const QString desc = nome + QStringLiteral("_DESC");
    // Only the current ascending index of this column switches to descending. Any other current
    // index, the descending one included, goes back to ascending.
    const bool paraBaixo = ds->indexName().compare(asc, Qt::CaseInsensitive) == 0;
    const QString alvo = paraBaixo ? desc : asc;
    if (!ds->hasIndex(alvo)) {
        IndexDef indice;
        indice.name = alvo;
        indice.fields = {nome};
        indice.descending = paraBaixo;
        ds->addIndex(indice);
    }
    return ds->setIndexName(alvo);
}

bool Filtrar(const Context& ctx, DataSet* ds, const QString& campo) {
    if (!ds) {
        ctx.usuario().message(QStringLiteral("Nenhum DataSet definido para esta grade!"));
        return false;
    }
    if (!ds->isActive() || ds->isEmpty()) {
        ctx.usuario().message(QStringLiteral("Tabela vazia!"));
        return false;
    }
    const FieldDef* f = ds->findField(campo);
    // A null value in the current row also refuses the filter, since there is nothing to pre-fill.
    if (!f || ds->isNull(f->name)) {
        ctx.usuario().message(QStringLiteral("Filtro não aplicável! sem valor no campo"));
        return false;
    }
    const QString rotulo = f->displayLabel();
    // Pre-filled with the current value written the way the user answers (pt-BR numbers and dates).
    QString resposta = ds->text(f->name);
    // Cancelling returns true and leaves the filter as it was.
    if (!ctx.usuario().input(QStringLiteral("Pesquisa de ") + rotulo,
                             QStringLiteral("Informe conteúdo para: ") + rotulo, resposta))
        return true;

    QVariant valor;
    switch (f->type) {
    case FieldType::String:
        // Compared as written: quotes and wildcard characters in the answer are plain characters.
        valor = resposta;
        break;
    case FieldType::Integer:
    case FieldType::Float: {
        bool ok = false;
        // Whole-number columns go through the same decimal parser, so "12,5" is accepted for an
        // integer column as 12.5.
        const double numero = FormatoBR::fromNumberText(resposta, &ok);
        if (!ok) {
            ctx.usuario().message(QStringLiteral("Filtro não aplicável a esta coluna!"));
            return true;
        }
        valor = numero;
        break;
    }
    default:
        ctx.usuario().message(QStringLiteral("Filtro não aplicável a esta coluna!"));
        return true;
    }
    const ControlsBlocker umaVez(*ds); // the grid is reset once for the new filter, not for each of its steps
    // The single condition replaces any earlier filter.
    ds->setFilter({FilterCondition{f->name, FilterOp::Equal, valor}});
    ds->setFiltered(true);
    return true;
}

void DesfazerFiltro(DataSet* ds) {
    if (!ds)
        return;
    const ControlsBlocker umaVez(*ds);
    ds->setFiltered(false);
    ds->setFilter({});
}

void ContarRegistros(const Context& ctx, DataSet* ds) {
    if (!ds || !ds->isActive() || ds->isEmpty())
        return;
    ctx.usuario().message(QStringLiteral("Quantidade atual de registros: ") + QString::number(ds->recordCount()));
}

bool SomaColunaDezMilesimos(const DataSet& ds, const QString& campo, qint64& total) {
    // total is zeroed first, so a false result leaves it at 0.
    total = 0;
    const int indice = ds.fieldIndex(campo);
    if (indice < 0 || !numerico(ds.field(indice).type))
        return false;
    // An inactive table sums to 0 and still returns true.
    const int linhas = ds.isActive() ? ds.recordCount() : 0;
    for (int linha = 0; linha < linhas; ++linha) {
        const QVariant v = ds.valueAt(linha, indice);
        // Null cells add nothing. Every other value is scaled by 10000 and rounded, so 1.23456
        // adds 12346.
        if (v.isNull())
            continue;
        // Halves go to the even neighbour, as the platform's rounding does.
        total += qint64(std::nearbyint(v.toDouble() * 10000.0));
    }
    return true;
}

void SomarColuna(const Context& ctx, DataSet* ds, const QString& campo) {
    const FieldDef* f = campoDe(ds, campo);
    if (!f || !numerico(f->type)) {
        ctx.usuario().message(QStringLiteral("Aplicável somente a campos númericos"));
        return;
    }
    if (!ds->isActive() || ds->isEmpty())
        return;
    qint64 total = 0;
    // The return value is not needed, because the column was already checked as numeric.
    SomaColunaDezMilesimos(*ds, f->name, total);
    ctx.usuario().message(QStringLiteral("Soma do campo ") + f->displayLabel() + QStringLiteral(" é :") +
                          QStringLiteral("\n") +
                          FormatoBR::formatNumber(double(total) / 10000.0, QStringLiteral("#,##0.#")));
}

void PesquisaProduto(DataSet* ds, const QString& texto) {
    if (!ds || !ds->isActive())
        return;
    const ControlsBlocker umaVez(*ds);
    ds->setFiltered(false);
    // An empty text leaves no condition, so switching the filter on afterwards hides nothing.
    if (texto.isEmpty())
        ds->setFilter({});
    else
        ds->setFilter({FilterCondition{QStringLiteral("XPROD"), FilterOp::Contains, texto}});
    ds->setFiltered(true);
}
