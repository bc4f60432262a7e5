#pragma once

#include "Importer.h"

#include <QList>
#include <QString>
#include <QVariant>

class Workbook;

// The source workbook: sheet 1 holds the declarant (titles in row 1, compared with the register), sheet 2 the items
// (titles in row 1 naming price-table fields, one item a row). Every cell is taken as text the Brazilian way
// (numbers in their shortest general form with a decimal comma, dates dd/mm/yyyy), every item value passes the
// value rules (GravaValorCampo), repeated rows are duplicates, and the reading stops at 1000 errors. The workbook is
// read by the program's own reader (Workbook); nothing in it is ever run.

// A cell's value as the import takes it. `erro` is set for a spreadsheet error value (#N/A, #DIV/0!, ...), which
// has no text.
QString TextoDaCelula(const QVariant& valor, bool* erro = nullptr);

// Reads `workbook` into ctx.dm->cdsDados for the declarant of ctx.ParametrosCadastro, writing findings to
// run.Processo. `nomeArquivo` is the source's name for the status line. Successful when the report holds no error
// and the run was not cancelled.
ImportOutcome ImportaTabelasDoXLS(Context& ctx, Run& run, const Workbook& workbook, const QString& nomeArquivo);
// The import command's form: opens `ArquivoFonte` first; a file the reader refuses (not a workbook, damaged, beyond
// the reader's limits) gives the reader's message.
ImportOutcome ImportaTabelasDoXLS(Context& ctx, Run& run, const QString& ArquivoFonte);

// The workbook format.
class ImportadorXls : public Importer {
public:
    ImportOutcome importa(Context& ctx, Run& run, const QString& arquivo) override;
};

// The caption under the format choice: with the workbook format (item 0) chosen, "Opção de formato " + the item's
// text + " versão Excel atual: " + the workbook reader's name and version; "" for the other formats.
QString RetornaVersaoExcel(int indiceFormato, const QString& textoItem);
