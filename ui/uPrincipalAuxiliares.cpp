/*
 * Holds small helpers for the main window. One reads a pt-BR number and falls back to 0. One
 * counts the ticked rows of a check list. One mirrors an XML DOM into a QStandardItem tree by
 * recursion, building each item's caption with the local textoDoNo.
 */
#include "uPrincipalAuxiliares.h"

#include "FormatoBR.h"

#include <QDomNamedNodeMap>
#include <QDomNode>
#include <QListWidget>
#include <QStandardItem>

// FormatoBR reports failure through `ok`, so a text that does not parse gives 0.0, the same as a
// real zero.
double RetornaConverteValorValido(const QString& texto) {
    bool ok = false;
    const double valor = FormatoBR::fromNumberText(texto, &ok);
    return ok ? valor : 0.0;
}

int RetornaQuantidadeItensSelecionadosCheckListBox(const QListWidget* lista) {
    int marcados = 0;
    // A null list fails the loop test at once and gives 0.
    for (int i = 0; lista && i < lista->count(); ++i)
        if (lista->item(i)->checkState() == Qt::Checked)
            ++marcados;
    return marcados;
}

namespace {

// Builds the caption from the tag, then the trimmed direct text, then the sorted attributes.
// Example: `<a x="1" b="2"> hi </a>` gives "a = hi [b=2, x=1]". Text of nested elements is not
// included.
QString textoDoNo(const QDomElement& elemento) {
    QString texto;
    for (QDomNode filho = elemento.firstChild(); !filho.isNull(); filho = filho.nextSibling())
        if (filho.isText() || filho.isCDATASection())
            texto += filho.nodeValue();
    texto = texto.trimmed();
    QString rotulo = elemento.tagName();
    if (!texto.isEmpty())
        rotulo += QStringLiteral(" = ") + texto;
    const QDomNamedNodeMap atributos = elemento.attributes();
    QStringList pares;
    for (int i = 0; i < atributos.count(); ++i)
        pares << atributos.item(i).nodeName() + u'=' + atributos.item(i).nodeValue();
    pares.sort();
    if (!pares.isEmpty())
        rotulo += QStringLiteral(" [") + pares.join(QStringLiteral(", ")) + u']';
    return rotulo;
}

} // namespace

// Only an element makes a new item. A document or another non-element node passes its element
// children straight to `pai`, so one level is skipped.
void DomToTree(const QDomNode& no, QStandardItem* pai) {
    if (!pai || no.isNull())
        return;
    QStandardItem* destino = pai;
    if (no.isElement()) {
        destino = new QStandardItem(textoDoNo(no.toElement()));
        destino->setEditable(false);
        pai->appendRow(destino);
    }
    for (QDomNode filho = no.firstChild(); !filho.isNull(); filho = filho.nextSibling())
        if (filho.isElement())
            DomToTree(filho, destino);
}
