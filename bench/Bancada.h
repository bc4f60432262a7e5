#pragma once

// What both benchmarks set up before they measure: a fresh program folder below the output folder, the shipped
// catalog, one declarant in test mode with the XML format chosen, and a user who answers Yes to everything.

#include "FonteXml.h"

#include "Context.h"
#include "UserPort.h"
#include "uImportacao.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QStringList>

#include <memory>

// The answers a user would give: Yes to every question; messages go to stderr and the last is kept. Like the
// window's seam, the Esc poll lets the event loop turn, when 10 ms (its PollInterval) have passed since it last did;
// Esc counts as pressed from `escAposMs` milliseconds after pressionaEscEm() on, once.
class UsuarioSim : public UserPort {
public:
    static constexpr qint64 PeriodoDaVolta = 10;
    void message(const QString& t, Icon, const QString&) override;
    bool question(const QString&, const QString&, bool) override { return true; }
    bool input(const QString&, const QString&, QString&) override { return false; }
    void status(const QString&) override {}
    void progress(int valor, int maximo) override;
    bool escapePressed() override;
    void pressionaEscEm(qint64 ms);
    QString ultima;
    int avancos = 0;   // progress calls that moved the bar forward
    qint64 escEm = -1; // when Esc was taken, in ms of the clock below; -1 not yet
    QElapsedTimer relogio;

private:
    int m_ultimoValor = 0;
    qint64 m_escApos = -1;
    QElapsedTimer m_ultimaVolta;
};

// The longest gap between two turns of the event loop while it is measured: a zero-interval timer fires at every
// turn that handles timers.
class IntervaloDoLaco {
public:
    IntervaloDoLaco();
    void inicia();
    qint64 para(); // the longest gap in milliseconds
    int voltas() const { return m_voltas; }

private:
    void marca();
    QTimer m_timer;
    QElapsedTimer m_relogio;
    qint64 m_ultimo = 0;
    qint64 m_maior = 0;
    int m_voltas = 0;
};

struct Bancada {
    UsuarioSim usuario;
    Context contexto;
    std::unique_ptr<Tdm> modulo;
    QString nome; // the source file's name in DirImportacao

    ~Bancada();

    // Prepares the folder `subpasta` below the output folder given on the command line ("bench/out" without one).
    bool prepara(int argc, char** argv, const QString& subpasta);

    QString arquivo() const { return contexto.DirImportacao + "/" + nome; }

    // Runs the import command on the source, the chooser answering with its name.
    TResultadoImportacao importa();
};

// The typed-text source of the shipped catalog's layout P2 with the same `produtos` clean products as
// FonteXml::gera, as Windows-1252 bytes.
QByteArray FonteTxt(int produtos);
// The workbook source of layout P2 (a declarant sheet and one clean product a row of the items sheet), written with
// the program's workbook writer; false with `erro` when it cannot be written.
bool GravaFonteXlsx(const QString& caminho, int produtos, QString& erro);

// A kilobyte figure of /proc/self/status ("VmHWM:", "VmRSS:"); -1 when it cannot be read.
qint64 StatusKb(const char* chave);
// Resets the peak resident size to the current one, so VmHWM measures only what follows.
void ZeraPico();
// The machine's load averages over 1, 5 and 15 minutes, as "load 1.02 0.98 0.87".
QString Carga();
// How a figure grows from the first of three sizes to the second and from the second to the third: "x9.8, x3.1".
QString Crescimento(qint64 a, qint64 b, qint64 c);
// Runs an outside program to its end and gives its time in milliseconds; -1, with `falha`, when it did not run or
// did not end well. Its standard input comes from the file `entrada` and its output goes to the file `saida`, when
// given.
qint64 TempoDoPrograma(const QString& programa, const QStringList& argumentos, QString* falha,
                       const QString& entrada = {}, const QString& saida = {});
