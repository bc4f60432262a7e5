#pragma once

#include <QString>

struct Context;

// Hands a file to the program the desktop associates with its kind, the way a file manager's "open" does: through
// `xdg-open`, started without a shell with the file as its one argument. Unlike a detached start, its exit status is
// read, so that a desktop that finds no program for the file (xdg-open exits non-zero) is told apart from one that
// opened it. xdg-open returns once it has handed the file over; the wait for it keeps the windows painted but holds the
// user's input back, and ends after `limiteMs` at the latest: an xdg-open still running then (a desktop where it runs
// the program itself in the foreground) has handed the file over and is left running.
// True when the file was handed over; false with the reason in `erro` when xdg-open is missing or failed.
bool AbreComProgramaDoSistema(const QString& arquivo, QString* erro = nullptr, int limiteMs = 10000);

// The opener the program uses for a local file: the context's AbreNoSistema when one is installed (a test's stand-in),
// else AbreComProgramaDoSistema. True when the file was handed over; `erro` gets the reason the system's opener gave.
bool AbreArquivoNoSistema(const Context& ctx, const QString& arquivo, QString* erro = nullptr);
