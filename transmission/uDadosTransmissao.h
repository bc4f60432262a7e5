#pragma once

#include <QByteArray>
#include <QString>

#include "XmlWellFormed.h"

class DataSet;
struct Context;
struct Run;

// The body of a transmission file (dadosDeclarante, parametrosGerais, listaProdutos), built from the current row of
// dm->cdsDeclarantes and every row of the price table, whatever filter the user set. Lines end with CR LF; every
// value is escaped as XML text; characters without a Windows-1252 byte become "?".

// Builds the body of `dados` into `corpo`. False, with `erro`, when the price table is not open or the user cancelled
// the run (run.Cancelado): a cancelled generation gives no body. The table's index becomes "indexChave" on
// ctx.CampoIndex (unless an index of that name exists) and its filter state is put back.
bool GeraDadosParaTransmissao(const Context& ctx, Run& run, DataSet& dados, QString& corpo, QString* erro = nullptr);
// The same body as the Windows-1252 bytes the file holds (what the code page cannot hold is already "?").
// `conferido` (optional) receives the stretch of it that was proven well-formed XML content while it was written
// (the product list, part by part); empty when it was not.
bool GeraDadosParaTransmissao1252(const Context& ctx, Run& run, DataSet& dados, QByteArray& corpo,
                                  QString* erro = nullptr, XmlWellFormed::Trecho* conferido = nullptr);
// The same with the status lines of the generation; "" (status "Operação não realizada!") on failure.
QString RetornaDadosXML_DataSet(Context& ctx, Run& run, DataSet& dados);
// The same as Windows-1252 bytes, for GravaCabecalhoArquivoXML's byte form; empty on failure.
QByteArray RetornaDadosXML_DataSet1252(Context& ctx, Run& run, DataSet& dados,
                                       XmlWellFormed::Trecho* conferido = nullptr);

// True when indexing the table for the body would change nothing: CampoIndex names no index (so the body replaces
// every index with "indexChave" on its fields), and the table's only index is already the current "indexChave" on
// exactly those fields with no options, as the import leaves it. The command and the body then keep the built order
// rather than sort a large table twice more into the order it already has.
bool OrdemDaMidiaPronta(const DataSet& dados, const QString& CampoIndex);

// One value of the table's current row as the body writes it; `escrito` false for types the body leaves out.
QString ValorCampoTransmissao(const DataSet& dados, int campo, bool* escrito = nullptr);
