/*
 * Rations event-loop turns and progress-bar moves with two timers: turno runs the loop at most
 * every 20 ms, and progresso moves the bar at most every 30 ms except at its start, its end or a
 * new maximum, keeping any skipped value for mostraUltimo.
 */
#include "Cadencia.h"

#include "Context.h"

#include <QCoreApplication>

void Cadencia::turno() {
    if (m_turno.isValid() && !m_turno.hasExpired(TurnoMs))
        return;
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    m_turno.start();
}

void Cadencia::progresso(int valor, int maximo) {
    // A value of 100 of 100 always shows, so the bar ends full.
    const bool marco = valor <= 0 || valor >= maximo || maximo != m_maximo;
    m_valor = valor;
    m_maximo = maximo;
    if (!marco && m_barra.isValid() && !m_barra.hasExpired(BarraMs)) {
        m_pendente = true;
        return;
    }
    m_pendente = false;
    if (m_ctx)
        m_ctx->usuario().progress(valor, maximo);
    m_barra.start();
}

void Cadencia::mostraUltimo() {
    if (!m_pendente)
        return;
    m_pendente = false;
    if (m_ctx)
        m_ctx->usuario().progress(m_valor, m_maximo);
    m_barra.start();
}
