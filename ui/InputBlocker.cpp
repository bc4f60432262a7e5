/*
 * Drops user input aimed at one top-level window through an application-wide event filter that
 * lasts as long as the blocker. The constructor installs the filter for the window that holds the
 * widget given. The destructor flushes pending events before removing the filter. Close events to
 * the window are ignored and remembered, and a queued close follows once the filter is gone.
 */
#include "InputBlocker.h"

#include <QApplication>
#include <QEvent>
#include <QMetaObject>

namespace {

bool entradaDoUsuario(QEvent::Type tipo) {
    switch (tipo) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
        return true;
    default:
        return false;
    }
}

} // namespace

// window() takes the top-level window, so every child widget's input matches it through
// widget->window().
InputBlocker::InputBlocker(QWidget* window) : m_window(window ? window->window() : nullptr) {
    if (m_window)
        qApp->installEventFilter(this);
}

InputBlocker::~InputBlocker() {
    if (!m_window)
        return;
    // Clicks and keys the window system held back during the wait arrive now, while they are still dropped.
    QCoreApplication::processEvents();
    qApp->removeEventFilter(this);
    if (m_closeRequested && m_window)
        QMetaObject::invokeMethod(m_window.data(), &QWidget::close, Qt::QueuedConnection);
}

bool InputBlocker::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !m_window)
        return QObject::eventFilter(watched, event);
    // Ignoring the event and returning true keeps the window open.
    if (event->type() == QEvent::Close && widget == m_window) {
        m_closeRequested = true;
        event->ignore();
        return true;
    }
    // Input aimed at other windows, such as dialogs the command opens, passes through.
    if (entradaDoUsuario(event->type()) && widget->window() == m_window)
        return true;
    return QObject::eventFilter(watched, event);
}
