#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class DataSet;
class QIODevice;

// The declarant register's files: Declarantes.txt (Parametros.ArquivoDeclarante_txt) and its copy Declarantes.bkp,
// Windows-1252 text with CR LF, a header of field names and one line per row, "|" after every value.

// The copy's name: the register file's name with its extension replaced by ".bkp" (the folder is left alone).
QString NomeCopiaDeclarantes(const QString& arquivo);

// Lines of the register file that could not be loaded (a missing required value, a number that does not read, a
// value the table refuses). They are written back after the table's rows, so a rewrite never holds fewer rows than
// the file did; blank lines are not kept.
extern QStringList LinhasIgnoradasDeclarantes;
// The register file exists but could not be read at start: it is never replaced during this run.
extern bool ArquivoDeclarantesIlegivel;

// At start: restores Declarantes.txt from the copy when it is missing or empty, then loads it into
// dm->cdsDeclarantes. Each bad line is reported and skipped; the other lines load. False when the file could not
// be read (reported).
bool RecuperaBackupDeclarante();

// The file's bytes for the table's rows (header, then one line per row from the first to the last), followed by
// the lines kept from the load.
QByteArray TextoArquivoDeclarantes(DataSet& tabela);
// Writes those bytes into `destino`; false, with `erro` saying why, when the device refuses them.
bool EscreveArquivoDeclarantes(QIODevice& destino, DataSet& tabela, QString* erro = nullptr);

// At program end, when the register changed (cdsDeclarantesTag > 0): writes the register file and, when the copy is
// missing or smaller, the copy. False with `erro` when a file could not be written; the change counter then stays.
// A row still in edit or insert state is posted first; when its checks refuse it, false with an empty `erro` (the
// refusal was shown) and nothing is written.
bool GravaDadosDeclarante(QString* erro = nullptr);

// After a delete: rewrites the register file alone (the copy is not touched). Once personal data were scrambled in
// this run nothing is written. False with `erro` when the file could not be written.
bool RegravaArquivoDeclarantes(QString* erro = nullptr);
