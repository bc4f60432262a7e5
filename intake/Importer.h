#pragma once

#include "UserPort.h"

#include <QString>

#include <memory>

struct Context;
struct Run;

// How an importer's run ended. The importer shows no message itself: the import command shows `mensagem`.
struct ImportOutcome {
    bool sucesso = false; // rows were read without an error line and the run was not cancelled
    QString mensagem;     // for the user, "" when there is nothing to say
    UserPort::Icon icone = UserPort::Icon::Warning;
    QString erroLeitura; // the reader's own text when the file could not be read or parsed, without line breaks
    bool mostraListaDeclarantes = false; // the command goes back to the declarant list after the message
    bool nadaLido = false; // the file was refused before anything of it was read (no reader for the format)
};

// One source format. Entry: the run's report (run.Processo) open, ctx.dm->cdsDados rebuilt for the segment and
// empty, the catalog loaded, the declarant's row current in the register, ctx.ArquivoDeOrigemDosDadosSelecionado
// set. The importer reads `arquivo` into ctx.dm->cdsDados, each value through GravaValorCampo, and writes what it
// finds into run.Processo.
class Importer {
public:
    virtual ~Importer() = default;
    virtual ImportOutcome importa(Context& ctx, Run& run, const QString& arquivo) = 0;
    // Called before the run is confirmed, while the command takes the file's digest: what the importer can read of
    // `arquivo` ahead of its run. Nothing of it shows; the run takes it only for the same file, unchanged since, and
    // it is dropped with the importer when the run is not confirmed. By default nothing is read ahead.
    virtual void antecipaLeitura(const Context& ctx, const QString& arquivo) {
        (void)ctx;
        (void)arquivo;
    }
};

// The importer of a source file by its lower-case extension (with its dot) and size in bytes; nullptr when no
// format has that extension.
std::unique_ptr<Importer> ImportadorDoFormato(const QString& extensao, qint64 tamanho);
