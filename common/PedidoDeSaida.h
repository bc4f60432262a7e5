#pragma once

#include <QEvent>
#include <QObject>

#include <functional>

// A request to leave the program (the main window's close, "Finalizar", "Sair") made while a command holds the
// window: a download, a task, the start-up steps. The window says which events are such a request and carries the
// request out once the command that held it is over; a download that runs meanwhile ends at once as failed, and none
// starts until the request is carried out or dropped.
class PedidoDeSaida : public QObject {
    Q_OBJECT
public:
    // True when `evento`, aimed at `alvo`, asks to leave the program; set by the main window. Unset: none does.
    std::function<bool(QObject* alvo, QEvent* evento)> reconhece;
    bool ehPedido(QObject* alvo, QEvent* evento) const { return reconhece && reconhece(alvo, evento); }

    bool feito() const { return m_feito; }
    // Records the request and tells whoever waits on it (a download) or carries it out (the window); made again, it
    // tells them again.
    void pede();
    // Carried out, or refused by the window's close steps: downloads run again.
    void esquece() { m_feito = false; }

Q_SIGNALS:
    void pedido();

private:
    bool m_feito = false;
};

// The user's own input to a widget: mouse, wheel, keys, touch, tablet, context menu, and the text that reaches a box
// by drag and drop or by an input method's commit (dead keys, compose). Shortcuts are not in it: each holder of the
// window decides on them.
bool EntradaDoUsuario(QEvent::Type tipo);
