/*
 * Hands a close request and a left click to Qt's window-system interface, which queues them as
 * platform input instead of delivering them at once.
 */
#include "FechamentoPeloSistema.h"

#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

void pedeFechamentoPeloSistema(QWindow* janela) {
    QWindowSystemInterface::handleCloseEvent(janela);
}

void pedeCliquePeloSistema(QWindow* janela, const QPoint& ponto) {
    const QPointF global = janela->mapToGlobal(ponto);
    // The press reports LeftButton held; the release reports no button held, with LeftButton as
    // the one that changed.
    QWindowSystemInterface::handleMouseEvent(janela, ponto, global, Qt::LeftButton, Qt::LeftButton,
                                             QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent(janela, ponto, global, Qt::NoButton, Qt::LeftButton,
                                             QEvent::MouseButtonRelease);
}
