#pragma once

#include "Cadencia.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <utility>

// The window's thread waiting for work on other threads, in one place: it waits at most half a turn at a time and,
// between those waits, the window gets its turn at `cadencia`'s pace (painted, its timers run; the user's clicks and
// keys wait, as during any status line). However long the work takes, the window never goes longer than a turn
// without one.

// Waits until `espera(meioTurno)`, which waits at most that long, says that what it waits for is there.
template <typename Espera> void EsperaEmTurnos(Cadencia& cadencia, Espera espera) {
    while (!espera(std::chrono::milliseconds(Cadencia::TurnoMs / 2)))
        cadencia.turno();
}

// Waits, holding `trava` whenever it asks, until `pronto()` holds: for a run that waits on worker threads of its own,
// which signal `sinal` as they go. `trava` is let go while the window has its turn.
template <typename Pronto>
void EsperaComJanelaViva(std::unique_lock<std::mutex>& trava, std::condition_variable& sinal, Cadencia& cadencia,
                         Pronto pronto) {
    EsperaEmTurnos(cadencia, [&](auto meioTurno) {
        if (!trava.owns_lock())
            trava.lock();
        if (sinal.wait_for(trava, meioTurno, pronto))
            return true;
        trava.unlock();
        return false;
    });
}

// Runs `passo` on a thread of its own and gives its result; meanwhile the window gets its turns at `cadencia`'s pace.
// What `passo` throws (a full memory as much as any other failure) is thrown here, on the caller's thread, once the
// work is over; nothing of it is left running. Off the application's thread, or with no application, the work runs
// right here: there is no window to keep alive.
template <typename Passo> auto ExecutaComJanelaViva(Cadencia& cadencia, Passo passo) {
    const QCoreApplication* aplicacao = QCoreApplication::instance();
    if (!aplicacao || QThread::currentThread() != aplicacao->thread())
        return passo();
    auto fim = std::async(std::launch::async, std::move(passo));
    EsperaEmTurnos(cadencia, [&fim](auto meioTurno) { return fim.wait_for(meioTurno) == std::future_status::ready; });
    return fim.get();
}

// The same with a cadence of its own, for work that shows no progress.
template <typename Passo> auto ExecutaComJanelaViva(Passo passo) {
    Cadencia cadencia(nullptr);
    return ExecutaComJanelaViva(cadencia, std::move(passo));
}
