#pragma once

#include "Cadencia.h"
#include "EsperaViva.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

// A reading of a source file started on a thread of its own before the run is confirmed, while the import command
// takes the file's digest. Nothing of it shows: the run takes its result only for the same file, unchanged since (the
// size and time of change it had when the reading started), and otherwise reads the file itself. Destroying it tells
// the reading to stop and waits for its thread.
template <typename Resultado> class LeituraAntecipada {
public:
    // `le(parar)` reads and returns what it found; it may end early, with nothing to keep, once `parar` is set.
    template <typename Le> LeituraAntecipada(const QString& arquivo, Le le) : m_arquivo(arquivo) {
        const QFileInfo info(arquivo);
        m_tamanho = info.size();
        m_modificado = info.lastModified();
        m_thread = std::thread([this, le = std::move(le)] {
            Resultado achado = le(m_parar);
            {
                const std::lock_guard trava(m_mutex);
                m_resultado = std::move(achado);
                m_terminou = true;
            }
            m_mudou.notify_all();
        });
    }
    ~LeituraAntecipada() {
        m_parar = true;
        m_thread.join();
    }
    LeituraAntecipada(const LeituraAntecipada&) = delete;
    LeituraAntecipada& operator=(const LeituraAntecipada&) = delete;

    const QString& arquivo() const { return m_arquivo; }

    // What the reading found, once it ended (waited for with the window kept alive at `cadencia`'s pace); nullptr
    // when the file changed since the reading started.
    Resultado* toma(Cadencia& cadencia) {
        {
            std::unique_lock trava(m_mutex);
            EsperaComJanelaViva(trava, m_mudou, cadencia, [this] { return m_terminou; });
        }
        const QFileInfo info(m_arquivo);
        return info.size() == m_tamanho && info.lastModified() == m_modificado ? &m_resultado : nullptr;
    }

private:
    QString m_arquivo;
    qint64 m_tamanho = -1;
    QDateTime m_modificado;
    std::atomic<bool> m_parar{false};
    std::mutex m_mutex;
    std::condition_variable m_mudou;
    bool m_terminou = false;
    Resultado m_resultado;
    std::thread m_thread;
};
