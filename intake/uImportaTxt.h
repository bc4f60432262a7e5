#pragma once

#include "Importer.h"

#include <QString>

class DataSet;
class QIODevice;

// The typed pipe text source: one record a line, each starting with its three-digit type code and "|" (100 and 111
// the declarant's titles and values, 200 and 211 the price table's titles and rows, 299 the row count, 999 the end
// mark), every title and value followed by "|". Lines are Windows-1252 bytes ending in CR LF or LF.
//
// The reader checks the title lines in a first pass, then reads every line: repeated lines are duplicates, unknown
// types are errors, each 211 row is appended to the price table through the value rules (GravaValorCampo). The
// writer writes the price table and the current register row in the same form, behind an instruction block.

// The line of dashes that closes a run stopped by a layout fault.
QString LinhaTracejadaTxt();

// Reads the source in `fonte` (open for reading; read twice, so it must be able to go back to its start) into
// `dados`, comparing the 100 and 111 lines with `cadastro`'s visible fields and current row. `tamanho` is the
// progress bar's maximum; `nome` names the file in messages. Findings go to run.Processo (the import's report, open).
// A file holding a NUL byte or written in UTF-8 is refused with a message and nothing read. Successful when the
// report holds no error and the run was not cancelled.
ImportOutcome ImportaTabelasDoTxt(Context& ctx, Run& run, QIODevice& fonte, qint64 tamanho, const QString& nome,
                                  DataSet& dados, const DataSet& cadastro);
// The import command's form: the file `ArquivoFonte` into ctx.dm->cdsDados, against ctx.dm->cdsDeclarantes.
ImportOutcome ImportaTabelasDoTxt(Context& ctx, Run& run, const QString& ArquivoFonte);

// The typed text format.
class ImportadorTxt : public Importer {
public:
    ImportOutcome importa(Context& ctx, Run& run, const QString& arquivo) override;
};

// Writes the instruction block, the 100, 200 and 111 records, one 211 record per row of `dados`, the 299 count and
// the 999 end mark to `destino`, in Windows-1252 with CR LF. False with `erro` when `dados` has no row (nothing
// written) or the device refuses a write.
bool GravarTabelasParaTxt(const Context& ctx, QIODevice& destino, DataSet& dados, const DataSet& cadastro,
                          QString* erro = nullptr);
// The program's form: ctx.dm->cdsDados and the current register row to `nmTxtDestino`, replaced only when the
// whole file was written. An empty table writes nothing and gives "Tabela de Orvelim vazioa" in `erro`. `Exibir`
// has no effect.
bool GravarTabelasParaTxt(Context& ctx, const QString& nmTxtDestino, bool Exibir, QString* erro = nullptr);
