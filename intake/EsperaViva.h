#pragma once

#include "Cadencia.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <utility>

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

// Runs `passo` on a thread of its own and gives its result; meanwhile the window gets its turns at `cadencia`'s pace.
template <typename Passo> auto ExecutaComJanelaViva(Cadencia& cadencia, Passo passo) {
    auto fim = std::async(std::launch::async, std::move(passo));
    while (fim.wait_for(std::chrono::milliseconds(Cadencia::TurnoMs / 2)) != std::future_status::ready)
        cadencia.turno();
    return fim.get();
}
