#include "TaskGuard.h"

#include "Context.h"
#include "PedidoDeSaida.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMetaObject>

#include <algorithm>

namespace {

bool entradaDoUsuario(QEvent::Type tipo) {
    return tipo == QEvent::ShortcutOverride || tipo == QEvent::Shortcut || EntradaDoUsuario(tipo);
}

} // namespace

TaskGuard::TaskGuard(Context& ctx) {
    if (ctx.TarefaEmCurso)
        return;
    m_ctx = &ctx;
    m_ctx->TarefaEmCurso = true;
    for (QWidget* janela : QApplication::topLevelWidgets())
        if (janela->isVisible())
            m_janelas.append(janela);
    qApp->installEventFilter(this);
}

TaskGuard::~TaskGuard() {
    if (!m_ctx)
        return;
    // Clicks and keys the window system held back while the task ran (its stretches that take no input) arrive now,
    // while they are still dropped.
    QCoreApplication::processEvents();
    qApp->removeEventFilter(this);
    m_ctx->TarefaEmCurso = false;
    for (const QPointer<QWidget>& janela : std::as_const(m_fechar))
        if (janela)
            QMetaObject::invokeMethod(janela.data(), &QWidget::close, Qt::QueuedConnection);
    // Leaving the program was asked for meanwhile (or during a download of the task): it is carried out now.
    if (m_ctx->Saida.feito())
        m_ctx->Saida.pede();
}

bool TaskGuard::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    const QWidget* janela = widget ? widget->window() : nullptr;
    if (!janela || std::none_of(m_janelas.cbegin(), m_janelas.cend(), [janela](const auto& j) { return j == janela; }))
        return QObject::eventFilter(watched, event);
    // Leaving the program ("Finalizar", "Sair", the main window's close) waits for the task's end.
    if (m_ctx->Saida.ehPedido(watched, event)) {
        event->ignore();
        m_ctx->Saida.pede();
        return true;
    }
    if (event->type() == QEvent::Close && widget->isWindow()) {
        if (!m_fechar.contains(widget))
            m_fechar.append(widget);
        event->ignore();
        return true;
    }
    if (!entradaDoUsuario(event->type()))
        return QObject::eventFilter(watched, event);
    // A key taken by the control fires no shortcut of the window's menus and actions either.
    if (event->type() == QEvent::ShortcutOverride)
        event->accept();
    // Esc calls the task off: it is passed on to this object, where the user port's watch over the application's
    // keys hears it, instead of to the window, whose own Esc steps (the price filter off, say) must not run under the
    // task.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        QCoreApplication::sendEvent(this, event);
    return true;
}
