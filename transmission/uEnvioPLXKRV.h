#pragma once

#include "uAtualizaTransmissoes.h"

#include <QString>
#include <QStringList>

#include <functional>

struct Context;

class TListaMidias;

// What one hand-over did.
struct TResultadoEnvio {
    bool executado = false;    // the transmitter was started and ended on its own
    QStringList entregues;     // XML paths handed to the transmitter
    QString saidaTransmissor;  // what the transmitter printed (its refusals among it)
    QString erro;              // "Ocorreu o seguinte erro: " + the reason, when shown
    TResultadoLeitura leitura; // the read-back, when the transmitter ran
};

// The transmitter's folder, [PATH] PathPLX of the configuration, ending with "/"; default "/opt/KRV/PLXKRV/".
QString PathPLX(const Context& ctx);
// True on the revenue office's own network: the one domain setting that every staff gate reads
// ([AMBIENTE] "DominioReceita", see DominioReceita()).
bool RedeKRV(const Context& ctx);

// The file work of the hand-over on one marked row: its compressed copy `zib` decompressed into the working file
// `xml` (at most `limite` bytes) and the whole file checked. False, with the reason in `erro` and no working file
// left, when the row is to be left out.
using PreparoParaEnvio = std::function<bool(const QString& zib, const QString& xml, qint64 limite, QString* erro)>;
bool PreparaParaEnvio(const QString& zib, const QString& xml, qint64 limite, QString* erro);

// "Enviar mídias selecionadas": re-creates the XML files of the rows marked in `lista` (as its filter shows them)
// from their compressed copies, starts the transmitter with their paths (no shell, working folder "/"), waits for it
// while the window is painted but takes no input, and reads the receipts back. "Transmissão concluída" is said only
// when the transmitter ran; a transmitter that cannot be started is reported as "Ocorreu o seguinte erro: " + the
// reason. A failure of the file work (a full memory as well) is told as an error: no file of the hand-over is left
// and the transmitter is not started.
TResultadoEnvio btEnviarClick(Context& ctx, TListaMidias& lista, const PreparoParaEnvio& prepara = PreparaParaEnvio);

// "Local PLXKRV": asks for the transmitter's folder until it holds PlxKrv.exe and stores it in [PATH] PathPLX.
// False when the user cancels or the configuration cannot be written.
bool CaminhoPLX1Click(Context& ctx);

// Opens the transmitter installer's download address in the default browser (not while the last online check
// failed, nor without a connection).
void AcessaPaginaPLXKRV(const Context& ctx);
