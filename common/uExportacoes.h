#pragma once

#include "FieldDef.h"

#include <QIODevice>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class DataSet;
struct Context;
class Workbook;

// Exports of a table as the grids show it (visible fields in field order, the rows the filter lets through in the
// current order): to a ";"-separated text file and to a spreadsheet workbook. The routines that end with a file talk
// to the user only through the context's user and return what the window shows; the device forms are the plain writers.

// What one export did, for the window to show.
struct TResultadoExportacao {
    bool sucesso = false;   // the file was written whole (also after a cancellation: it then holds fewer rows)
    bool cancelado = false; // the user stopped the export with Esc
    bool abrir = false;     // the user asked to open the file now
    int linhas = 0;         // data rows written
    QString arquivo;
    QString mensagem; // a failure's text; empty on success
};

// Asked before each record (numbered from 1) of a long export; false stops the export there.
using ContinuaExportacao = std::function<bool(int registro)>;

// The text of one field in an export text line: display text, ";" becomes "!", CR and LF become blanks (a line of
// the file is one record), a text longer than 14 characters that begins with a digit gets a leading apostrophe so a
// spreadsheet keeps it as text, and a text that begins with a double quote is enclosed in double quotes with the
// inner ones doubled, so a spreadsheet does not take its first quoted part for the whole value.
QString TextoCampoCsv(const FieldDef& campo, const QVariant& valor);

// How EscreveCsv shares out a long table: the lines of each range of `linhas` consecutive records are laid out
// apart, by `ajudantes` threads beside the caller's (none: the caller's thread alone; -1: one fewer than the machine
// has cores). The bytes written are the same whatever the sharing.
struct FaixasCsv {
    int linhas = 1024;
    int ajudantes = -1;
};

// Writes the export text of `ds` to `device`, open for writing: Windows-1252, CR LF, every value followed by ";",
// a header of field names (`NomeEstrutural`) or display labels. `continua` (optional) may stop it before a record;
// the lines written until then stay. It is asked on the caller's thread, which alone writes to `device`. False with
// the reason in `erro` when the device refuses a write. The table must not change while it is being written.
bool EscreveCsv(const DataSet& ds, QIODevice& device, bool NomeEstrutural, const ContinuaExportacao& continua = {},
                int* linhas = nullptr, bool* cancelado = nullptr, QString* erro = nullptr,
                const FaixasCsv& faixas = {});

// The text export to `Arq`: Esc asks "Confirma cancelamento?" and Yes stops it, keeping the rows written so far.
// The file is replaced whole or not at all. After a complete export the user is asked whether to open it
// (`ofereceAbrir`); after a cancellation told that the file holds part of the rows.
TResultadoExportacao ExpCSV(const Context& ctx, const DataSet& ds, const QString& Arq, bool NomeEstrutural,
                            bool ofereceAbrir = true);

// Number formats of the spreadsheet cells by field type.
extern const QString FormatoExcelInteiro;
extern const QString FormatoExcelDecimal;

// Writes one value into a cell of `Planilha` by the field's type: an empty value leaves the cell without value and
// with the general format; texts with the text format "@"; whole numbers and decimals as numbers in blue, negatives in
// red; dates and date-times as dates; other types as text, a text of only digits and blanks longer than 11
// characters in single quotes so that it stays text. `Decimais` does not change the result. False when the cell
// cannot take the value.
bool PreencheCelulaExcel(Workbook& Planilha, int planilha, int Linha, int Coluna, const QVariant& Valor,
                         FieldType TipoDado, int Decimais = 2);

// Fills sheet `planilha` of `wb` with `ds`: the visible fields' names in row 1, one row per record from row 2.
// `continua` may stop it before a record. False with the reason in `erro` when a cell cannot take its value.
bool PreenchePlanilha(const DataSet& ds, Workbook& wb, int planilha, const ContinuaExportacao& continua = {},
                      int* linhas = nullptr, bool* cancelado = nullptr, QString* erro = nullptr);

// The workbook of one sheet named "Consulta_1" holding `ds`, written to `device`; the plain writer behind the grid's
// Excel export. False with the reason in `erro`.
bool EscrevePlanilha(const DataSet& ds, QIODevice& device, QString* erro = nullptr);

// The grid's Excel export to the workbook `arquivo`: over 1000 records the user confirms first; Esc asks
// "Confirma cancelamento desta exportação?" and Yes keeps the sheet written so far. The status line follows the
// percentage. The file is replaced whole or not at all; after a complete export the user is asked whether to open
// it.
TResultadoExportacao ExportaParaExcelFormatado(const Context& ctx, const DataSet& ds, const QString& arquivo,
                                               bool ofereceAbrir = true);

// Writes one or two tables into the workbook `nmXlsDestino`, the first on sheet "Declarante", the second on
// "Tabela de Orvelim", each headed by its visible fields' names. Esc may stop it; what was written is saved. A third
// table has no sheet name and fails the export, as does any cell that cannot be written: nothing is saved then.
TResultadoExportacao ExportaParaExcelFormatadoMultiDataSet(const Context& ctx, const QString& nmXlsDestino,
                                                           const QList<const DataSet*>& DataSets);

// The grid menu's exports of `ds` (nothing for a grid without a table): the text export to the program folder's
// "Importações/DadosBaseMídia_" + the chosen source file's name without extension + ".csv", and the Excel export to
// the same name with ".xlsx" in the workbook folder ctx.DirXLS. The folder is made when missing. A failure's
// message is ready to be shown.
TResultadoExportacao ExportaGradeParaTexto(Context& ctx, const DataSet* ds);
TResultadoExportacao ExportaGradeParaExcel(Context& ctx, const DataSet* ds);
