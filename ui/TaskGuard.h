#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

struct Context;

// One task at a time. A command of the windows that runs long (an import, a registration from source files, an
// example, a generation, an export, the viewer's load, the hand-over) holds the context's task while it runs, and a
// command that finds the task held does nothing. Meanwhile the windows shown when the task started keep the user's
// hands off their controls, whatever the way in (buttons, grids, lists, menus, shortcuts): mouse, keyboard, wheel,
// context-menu, drag-and-drop and input-method events aimed at them are dropped, and a request to close one of them
// is refused and carried out once the task is over; so is a request to leave the program ("Finalizar", "Sair", the
// main window's close, as Context::Saida recognises them). Esc is the exception: it goes to the task's poll
// (UserPort::escapePressed), and only there. The windows are still painted, and the boxes and dialogs the task opens
// are windows of their own, usable as ever (the user port's boxes block none of the task's windows, so that their
// close still reaches this guard). Input still pending when the task ends is dropped too. Routes that no event filter
// sees (the accessibility interface presses buttons and triggers actions directly) are closed by the commands
// themselves: each one does nothing while ctx.TarefaEmCurso is set.
class TaskGuard : public QObject {
    Q_OBJECT
public:
    explicit TaskGuard(Context& ctx);
    ~TaskGuard() override;

    // True when this command holds the task; false when another one runs and this one must do nothing.
    explicit operator bool() const { return m_ctx != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Context* m_ctx = nullptr;
    QList<QPointer<QWidget>> m_janelas; // the windows shown when the task started
    QList<QPointer<QWidget>> m_fechar;  // those of them the user asked to close meanwhile
};
