#pragma once

#include "ArquivosDeTeste.h"

#include <QByteArray>
#include <QString>

struct Context;

// Transmission files for the tests of the transmission units, made by the program's own header routine.

// A small body as the generator writes it: declarant block with `ambiente`, general parameters, `produtos` products.
QString corpoDeTeste(const QString& cnpj, const QString& xnome, const QString& ambiente, int produtos,
                     const QString& geracao = QStringLiteral("05/03/2025 14:07:09"));
// Puts a declarant row (CNPJ, name) current in the context's dm->cdsDeclarantes and writes DirXML/<nome> with its .zib
// copy through GravaCabecalhoArquivoXML. Returns the XML path, empty on failure.
QString geraMidiaDeTeste(Context& ctx, const QString& nome, const QString& cnpj, const QString& xnome,
                         const QString& corpo);
// A transmission file's name for the CNPJ and reference date: "KVT_P_26_" + cnpj + "_" + aaaammdd + ".xml".
QString nomeMidia(const QString& cnpj, const QString& aaaammdd, bool homologacao = false);
// The integrity rule from the outside: drop the verifier's line, blank the receipt values, SHA-1 of the rest equals
// the value the file carries.
bool verificadorConfereExterno(const QByteArray& bytes);
