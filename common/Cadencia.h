#pragma once

#include <QElapsedTimer>

// How often a long task keeps the window alive: the event loop turns (the window is painted and its timers run; the
// user's clicks and keys wait for the task's next Esc poll) and the progress bar moves, each at most once per its
// interval however many rows go by, so that neither does the window wait long nor does the task spend its time on
// the bar. Asking costs one reading of the clock, cheap enough for every row.
struct Context;

class Cadencia {
public:
    // The bar is the one of `ctx`'s user; without a context the bar is not shown.
    explicit Cadencia(const Context* ctx) : m_ctx(ctx) {}

    static constexpr qint64 TurnoMs = 20; // the longest the task goes on without a turn, where it asks for one
    static constexpr qint64 BarraMs = 30; // the least time between two moves of the bar in one stretch

    // A turn of the event loop when TurnoMs have passed since this cadence last gave one (at once the first time).
    void turno();
    // The bar at `valor` of `maximo` when BarraMs have passed since it last moved, and always at a new maximum, at
    // `valor` 0 and at `valor` reaching `maximo`, so that the bar starts and ends where the task does.
    void progresso(int valor, int maximo);
    // Shows the last value progresso() was given when the bar did not show it (a task that stopped short).
    void mostraUltimo();

private:
    const Context* m_ctx;
    QElapsedTimer m_turno;
    QElapsedTimer m_barra;
    int m_valor = 0;
    int m_maximo = 0;
    bool m_pendente = false;
};
