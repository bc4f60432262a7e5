#pragma once

#include <QString>
#include <QStringList>

class DataSet;
class QDomElement;

// Two checks of a price-table record that the import does not run: the required values of the current row, and
// whether a product element of an XML source carries every column of the table.

// Checks the current row of `tabela`, field by field in table order, for the visible required fields whose names hold
// neither "PC_" nor "ALQ_": an empty number becomes 0 (in the edit buffer of a row being typed; a stored row is edited
// and posted for it); an empty value of another
// type adds "<" + label + "> não informado!" and a negative number "<" + label + "> com valor negativo!" to `lista`,
// led by "- Campo: " for `modo` 0 and by "- Registro: " + the row's number + " " for any other mode (a row being
// inserted counts after the stored rows). A row that
// refuses the zeros keeps its empty numbers, which are then reported as not given. True when `lista` is empty after
// the check.
bool RetornaErrosDoRegistroAtual(int modo, DataSet& tabela, QStringList& lista);

// True when every column of `dados` (but the record digest CD_MD5) names a child element of `produto`, letter case
// aside. Otherwise false, with `mensagem` "Os campos abaixo não foram localizados na estrutura do elemento <produto>
// do arquivo xml:\n\n" followed by one line "Nome de campo esperado: " + name + "(" + label + ")" per missing column.
bool ValidaElementoProdutoVersusSegmento(const QDomElement& produto, const DataSet& dados, QString& mensagem);
