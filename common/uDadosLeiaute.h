#pragma once

#include "FieldDef.h"

#include <QDomElement>
#include <QString>

class DataSet;
struct Context;
struct TProcesso;

// The price table built from the layout catalog: the columns of `cdsDados` (or of `cdsDadosTempo` for the example
// writer) come from the column elements of the selected declarant's applied layout, with their types, sizes, labels,
// masks, formats, read-only and hidden flags, display widths and hints; a hidden digest column CD_MD5 follows, and
// the table's only index, `indexChave`, orders it by the layout's index fields.

// The part of `texto` after the separator `Param`: while `Param` occurs, the leading piece up to and including the
// first `Param` is removed wherever it occurs (letter case ignored); an empty remainder gives "0".
// "0-14" gives "14", "2,8,14" gives "14", "5-" gives "0", "1,11,2" gives "12". An empty `Param` gives `texto`.
QString RetornaUltimaOcorrenciaAposParam(const QString& texto, const QString& Param);

// The column type of a catalog `tipo`: F float, C or CN text, I integer, D date, DH date and time; false for any
// other, which makes no column.
bool TipoColunaDoLeiaute(const QString& tipo, FieldType& tipoCampo);

// The size of a text column from `tamanhosPossiveis`: the upper end of a range ("1-60" gives 60), the largest number
// of a list ("8,12,13,14" gives 14, "14,8" gives 14), or the number itself; an empty text gives 0. A range whose upper
// end is not a number ("0-N") gives 0, an unbounded column. False, with `erro`, when a list item or the text itself
// is not a whole number of zero or more.
bool TamanhoColunaTexto(const QString& tamanhosPossiveis, int& tamanho, QString* erro = nullptr);

// Builds `tabela` from the column elements of `estruturaTabela` (the table is cleared first, then created and
// opened empty) and appends the hint rows to `hints` (emptied first) when it is given. `larguraProduto` gives CPROD
// and XPROD the display width 30 before the catalog's widths apply (the price table does this, the example table
// does not). The whole layout is checked before anything is defined: a column whose `tipo` is not F, C, N, CN, I, D
// or DH, a text column whose `tamanhosPossiveis` is not a size, a `displayWith` that is not a whole number, or two
// columns of the same name make the result false with `erro` naming the column, and leave the table closed without
// columns (never half-built) and `hints` empty. The index is not defined here.
bool ConstroiTabelaDoLeiaute(DataSet& tabela, const QDomElement& estruturaTabela, DataSet* hints, bool larguraProduto,
                             QString* erro = nullptr);

// "Erro: " + `erro` + "Tente novamente!" and the line that says whom to tell: a catalog that does not parse.
QString MensagemErroLeituraCatalogo(const QString& erro);

// Rebuilds `DataSet` (dm->cdsDados or dm->cdsDadosTempo) from the held catalog's NodeEstruTab, refills dm->cdsHints,
// reads CampoChave and CampoIndex of "segmento_" + SegmentoSelecionado.CdCodigo and makes `indexChave` on CampoIndex
// the table's current index (also after a failure, as far as the table has the fields).
// False when the held catalog cannot be parsed (the message "Erro: ... Tente novamente!..." is shown here and
// `erro` stays empty) or when the layout is unusable: then the table is left without columns and `erro` holds the
// reason for the caller to show; when `erro` is nullptr that reason is shown here instead.
bool PreparaDataSetDados(Context& ctx, DataSet& DataSet, QString* erro = nullptr);

// Appends the description of the visible columns of dm->cdsDados to the report of `processoAtivo`, each line as a
// table line ("Tabela ->", command 97). False when the report is not open.
bool AcrescentaMetadadosAoProcessoAtivo(const Context& ctx, TProcesso& processoAtivo);

// Called by the import command after the build; the form view it would fill is not part of the program.
inline void CriaCaixasDeEdicaoDeValores() {}
