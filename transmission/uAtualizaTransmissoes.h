#pragma once

#include <QString>
#include <QStringList>

struct Context;

// What one read-back of receipts did.
struct TResultadoLeitura {
    int lidos = 0;          // XML files of the hand-over that were parsed
    int transmitidos = 0;   // files that held a complete receipt
    QStringList arquivados; // archive copies written now (full paths)
    QStringList erros;      // each problem, with the file's name; every one was also shown to the user
    QStringList comErro;    // full paths of the files that had a problem, or hold a row the register could not save
};

class QIODevice;

// Copies what is left of `origem` into `destino` (the archive copy's writer); false, with `erro`, when a read or a
// write fails.
bool CopiaDispositivo(QIODevice& origem, QIODevice& destino, QString* erro = nullptr);

// The archive name of a transmitted file: its name with the extension replaced by "_D" + the date's digits + "_H" +
// the time's digits + "_P" + the receipt number + the extension. False, with `erro`, when the receipt number holds
// "/", "\", ".." or a control character (a line break): a value from outside never becomes a path piece unchecked.
bool NomeArquivoTransmitido(const QString& nomeXml, const QString& data, const QString& hora, const QString& numero,
                            QString& nome, QString* erro = nullptr);

// Reads the receipts that the transmitter wrote into DirXML/KVT*.xml (or into the files `somente`, when given): for
// each transmitted file an archive copy in DirMidasTransmitidas (written once), a new compressed copy in DirZIB, its
// row of dm->cdsArquivosTransmissiveis and its row of dm->cdsTransmissoes_Realizadas, which is then saved. Each file is
// read to its end: one that does not parse (cut while written) is reported with the parser's message and left as it
// is, with nothing made of it. A file that cannot be read, or a step that fails, is reported with the file's name and
// the others go on. With `somentePendentes`, a receipt that the register already holds for its content is passed
// over, so reading the folder again changes nothing already recorded. When the register cannot be saved (now, or
// rows of an earlier read-back still wait for it) the failure is shown with the file to fix and every file read here
// that holds a receipt is listed in `comErro`: it stays until a register holding its row is on disk. The files are
// read and copied off the window's thread, which keeps turning its event loop meanwhile.
TResultadoLeitura AtualizaTransmissoes(const Context& ctx, bool somentePendentes = false,
                                       const QStringList& somente = {});
