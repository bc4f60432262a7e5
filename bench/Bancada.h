#pragma once

// What both benchmarks set up before they measure: a fresh program folder below the output folder, the shipped
// catalog, one declarant in test mode with the XML format chosen, and a user who answers Yes to everything.

#include "FonteXml.h"

#include "Context.h"
#include "UserPort.h"
#include "uImportacao.h"

#include <QString>
#include <QStringList>

#include <memory>

// The answers a user would give: Yes to every question, never Esc; messages go to stderr and the last is kept.
class UsuarioSim : public UserPort {
public:
    void message(const QString& t, Icon, const QString&) override;
    bool question(const QString&, const QString&, bool) override { return true; }
    bool input(const QString&, const QString&, QString&) override { return false; }
    void status(const QString&) override {}
    void progress(int, int) override {}
    bool escapePressed() override { return false; }
    QString ultima;
};

struct Bancada {
    UsuarioSim usuario;
    Context contexto;
    std::unique_ptr<Tdm> modulo;
    QString nome; // the source file's name in DirImportacao

    ~Bancada();

    // Prepares the folder `subpasta` below the output folder given on the command line ("bench/out" without one).
    bool prepara(int argc, char** argv, const QString& subpasta);

    QString arquivo() const { return DirImportacao + "/" + nome; }

    // Runs the import command on the source, the chooser answering with its name.
    TResultadoImportacao importa();
};

// A kilobyte figure of /proc/self/status ("VmHWM:", "VmRSS:"); -1 when it cannot be read.
qint64 StatusKb(const char* chave);
// Resets the peak resident size to the current one, so VmHWM measures only what follows.
void ZeraPico();
// Runs an outside program to its end and gives its time in milliseconds; -1, with `falha`, when it did not run or
// did not end well.
qint64 TempoDoPrograma(const QString& programa, const QStringList& argumentos, QString* falha);
