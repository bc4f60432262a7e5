#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class DataSet;
class QIODevice;
struct Context;

// The declarant register's files: Declarantes.txt (Parametros.ArquivoDeclarante_txt) and its copy Declarantes.bkp,
// Windows-1252 text with CR LF, a header of field names and one line per row, "|" after every value.

// The copy's name: the register file's name with its extension replaced by ".bkp" (the folder is left alone).
QString NomeCopiaDeclarantes(const QString& arquivo);

// At start: restores Declarantes.txt from the copy when it is missing or empty, then loads it into
// the context's dm->cdsDeclarantes. Each bad line is reported and skipped; the other lines load. False when the file
// could not be read (reported).
bool RecuperaBackupDeclarante(Context& ctx);

// The file's bytes for the table's rows (header, then one line per row from the first to the last), followed by
// the lines kept from the load.
QByteArray TextoArquivoDeclarantes(Context& ctx, DataSet& tabela);
// Writes those bytes into `destino`; false, with `erro` saying why, when the device refuses them.
bool EscreveArquivoDeclarantes(Context& ctx, QIODevice& destino, DataSet& tabela, QString* erro = nullptr);

// At program end, when the register changed (the context's cdsDeclarantesTag > 0): writes the register file and, when
// the copy is missing or smaller, the copy. False with `erro` when a file could not be written; the change counter then
// stays. A row still in edit or insert state is posted first; when its checks refuse it, false with an empty `erro`
// (the refusal was shown) and nothing is written.
bool GravaDadosDeclarante(Context& ctx, QString* erro = nullptr);

// After a delete: rewrites the register file alone (the copy is not touched). Once personal data were scrambled in
// this run nothing is written. False with `erro` when the file could not be written.
bool RegravaArquivoDeclarantes(Context& ctx, QString* erro = nullptr);
