#pragma once

#include "Veto.h"

#include <QString>

class DataSet;
struct Context;

// The record check of the price table: the current row against the rules that the layout catalog gives each column
// (occurrence, allowed lengths, allowed values, digits or letters only, a named check routine), and the price
// table's events that use it. Rows an import posts pass the import's value rules instead: the import holds
// ctx.ConsiderarProcedimentoDados false while it posts, and the post check runs only while it is true.

// Checks the current row of `DataSet` (its edit buffer while it is being edited) against the column elements of
// ctx.NodeEstruTab whose names equal the field names: every visible field when `NomeCampo` is empty, else only that
// one. `Result` receives the findings, one a line, trimmed; it is empty for a valid row. Refreshes ctx.CampoChave
// and ctx.CampoIndex from the catalog's element of the selected segment. True when there are no findings.
//
// An empty field whose column's `ocorrencias` says it is optional (does not begin with "1") is not a finding. A
// date field holding the zero date (30/12/1899) is not given; a date-and-time field is only checked for a value. A rule
// that cannot be read (a length range with a letter) gives the field's "Erro ao tentar validar!" finding and ends the
// check there.
bool RetornaValidaCampo(Context& ctx, const DataSet& DataSet, const QString& NomeCampo, QString& Result);

// The text of the "Validar registro" page for the current row: the key field's value (when the segment names a key
// field the table has) and the findings on the next line; empty for a valid row or a closed table.
QString TextoValidacaoRegistro(Context& ctx, const DataSet& DataSet);

// The price table's events, as the data module wires them (InstalaEventosDados):
// before a post, while ctx.ConsiderarProcedimentoDados is true, a row with findings is refused: the findings are
// shown and the row stays in edit for correction;
Veto cdsDadosBeforePost(Context& ctx, DataSet& DataSet);
// every deletion is confirmed first ("Confirma exclusão deste registro?"); No keeps the row;
Veto cdsDadosBeforeDelete(const Context& ctx, DataSet& DataSet);
// a post the table itself refuses shows its reason.
void cdsDadosPostError(const Context& ctx, DataSet& DataSet, const QString& erro);

// Wires the three events above to ctx.dm->cdsDados.
void InstalaEventosDados(Context& ctx);
