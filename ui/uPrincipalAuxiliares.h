#pragma once

#include <QString>

class QDomNode;
class QListWidget;
class QStandardItem;

// Small helpers of the main window's family: a forgiving number reading, the count of ticked items of a check list
// and an XML document shown as a tree.

// The pt-BR number of `texto` ("1.234,5", "-2", "0,25"); 0 for an empty text or one that is not a number.
double RetornaConverteValorValido(const QString& texto);

// How many items of the list are ticked (check state Checked); 0 for no list.
int RetornaQuantidadeItensSelecionadosCheckListBox(const QListWidget* lista);

// Appends the element `no` (and below it every child element, in order) under `pai`: each item reads the element's
// name, then " = " and its own text (its text and CDATA children joined, trimmed) when it has some, then its
// attributes in name order as " [name=value, ...]" when it has any. Comments and processing instructions are left out.
// A node that is not an element (a whole document included) adds its child elements.
void DomToTree(const QDomNode& no, QStandardItem* pai);
