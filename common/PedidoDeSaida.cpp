/*
 * Raises the request to leave the program, setting its flag before the signal so every slot on
 * pedido() already sees feito() true, and tells the user's direct input apart from other events.
 */
#include "PedidoDeSaida.h"

void PedidoDeSaida::pede() {
    m_feito = true;
    Q_EMIT pedido();
}

bool EntradaDoUsuario(QEvent::Type tipo) {
    switch (tipo) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
        return true;
    // Every other event type, DragLeave and shortcut events among them, is not counted as input.
    default:
        return false;
    }
}
