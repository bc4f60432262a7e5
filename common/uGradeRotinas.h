#pragma once

#include "DataSet.h"

#include <QString>

struct Context;

// The routines behind the grids' context menu and the product search, working on the table behind a grid. They talk
// to the user only through the context's user; the windows pass the table and the name of the grid's selected column.

// Sorts `ds` by `campo`, toggling between the indexes campo + "_ASC" and campo + "_DESC" (added the first time they
// are needed, kept afterwards). A column sorted after another one starts ascending. False, after telling the user,
// when the column is not a field of the table.
bool Classificar(const Context& ctx, DataSet* ds, const QString& campo);

// Asks for a value and filters `ds` on `campo` equal to it. Text columns take the answer as it stands; whole-number
// and decimal columns take a number written the Brazilian way ("12,5", "1.234"), else the user is told
// "Filtro não aplicável a esta coluna!" and no filter is set, as for dates, yes/no and 64-bit columns. True once
// the question was shown, whether the user answered or cancelled.
bool Filtrar(const Context& ctx, DataSet* ds, const QString& campo);

// Switches the filter off and empties it.
void DesfazerFiltro(DataSet* ds);

// Tells the number of rows the table shows; nothing for a missing or empty table.
void ContarRegistros(const Context& ctx, DataSet* ds);

// Tells the sum of a numeric column, each value taken to four decimals (halves to even) and added as a whole number,
// shown with at most one decimal.
void SomarColuna(const Context& ctx, DataSet* ds, const QString& campo);

// The product search: rows whose XPROD holds `texto` as it stands (no character of it is a wildcard); an empty
// text shows every row.
void PesquisaProduto(DataSet* ds, const QString& texto);

// The sum SomarColuna shows, in ten-thousandths; false when the column is not numeric.
bool SomaColunaDezMilesimos(const DataSet& ds, const QString& campo, qint64& total);
