/*
 * Validation of a price-table record: one function fills in and checks the current row of a
 * dataset, and the other compares a product element's children with a dataset's columns.
 */
#include "uValidacoesRegistro.h"

#include "DataSet.h"

#include <QDomElement>
#include <QSet>

namespace {

bool numerico(FieldType tipo) {
    return tipo == FieldType::Integer || tipo == FieldType::LargeInt || tipo == FieldType::Float;
}

} // namespace

bool RetornaErrosDoRegistroAtual(int modo, DataSet& tabela, QStringList& lista) {
    // An inactive table, or an empty one with no row being inserted, adds nothing; the result then
    // only says whether the caller's list was already empty.
    if (!tabela.isActive() || (tabela.isEmpty() && tabela.state() != DataSet::State::Insert))
        return lista.isEmpty();
    // A row being inserted is numbered as the row it will become, after the stored ones.
    const int numero = tabela.state() == DataSet::State::Insert ? tabela.recordCount() + 1 : tabela.recNo();
    const QString inicio = modo == 0 ? QStringLiteral("- Campo: ") : QStringLiteral("- Registro: %1 ").arg(numero);
    QList<int> campos;
    QList<int> zerar;
    for (int f = 0; f < tabela.fieldCount(); ++f) {
        const FieldDef& d = tabela.field(f);
        // Hidden, optional and PC_/ALQ_ fields are left out of both the zero fill and the checks.
        if (!d.visible || !d.required || d.name.contains(QLatin1String("PC_")) ||
            d.name.contains(QLatin1String("ALQ_")))
            continue;
        campos << f;
        if (numerico(d.type) && tabela.value(f).isNull())
            zerar << f;
    }
    if (!zerar.isEmpty()) {
        // A row being typed takes the zeros into its edit buffer; a stored row is edited and posted for them.
        const bool gravada = tabela.state() == DataSet::State::Browse;
        // A row not in Browse state takes the values directly into its buffer; only a Browse row
        // has to be opened with edit first.
        bool ok = !gravada || tabela.edit();
        for (int f : zerar)
            ok = ok && tabela.setValue(f, 0);
        // Cancelling drops any partial zeros, so the row stays as it was and its empty numbers are
        // reported below as not given.
        if (gravada && !(ok && tabela.post()))
            tabela.cancel();
    }
    for (int f : campos) {
        const FieldDef& d = tabela.field(f);
        const QVariant valor = tabela.value(f);
        // Text fields holding only blanks count as not given, just as null values do.
        if (valor.isNull() || (d.type == FieldType::String && valor.toString().trimmed().isEmpty()))
            lista << inicio + u'<' + d.displayLabel() + QStringLiteral("> não informado!");
        else if (numerico(d.type) && valor.toDouble() < 0)
            lista << inicio + u'<' + d.displayLabel() + QStringLiteral("> com valor negativo!");
    }
    return lista.isEmpty();
}

bool ValidaElementoProdutoVersusSegmento(const QDomElement& produto, const DataSet& dados, QString& mensagem) {
    // Only direct children are collected, upper-cased so that the comparison below ignores letter
    // case.
    QSet<QString> elementos;
    for (QDomElement e = produto.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        elementos.insert(e.tagName().toUpper());
    QStringList faltam;
    for (const FieldDef& d : dados.fields())
        if (d.name.compare(QLatin1String("CD_MD5"), Qt::CaseInsensitive) != 0 && !elementos.contains(d.name.toUpper()))
            faltam << QStringLiteral("Nome de campo esperado: ") + d.name + u'(' + d.displayLabel() + u')';
    if (faltam.isEmpty()) {
        mensagem.clear();
        return true;
    }
    mensagem = QStringLiteral("Os campos abaixo não foram localizados na estrutura do elemento <produto> do arquivo "
                              "xml:\n\n") +
               faltam.join(u'\n');
    return false;
}
