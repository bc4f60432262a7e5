#pragma once

#include "Cadencia.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

// Waits, holding `trava` whenever it asks, until `pronto()` holds: the wait on `sinal` is cut into half turns and
// between them the window gets its turn at `cadencia`'s pace, so a run that waits on its worker threads stays alive.
template <typename Pronto>
void EsperaComJanelaViva(std::unique_lock<std::mutex>& trava, std::condition_variable& sinal, Cadencia& cadencia,
                         Pronto pronto) {
    while (!pronto()) {
        sinal.wait_for(trava, std::chrono::milliseconds(Cadencia::TurnoMs / 2));
        trava.unlock();
        cadencia.turno();
        trava.lock();
    }
}
