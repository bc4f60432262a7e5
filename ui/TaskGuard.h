#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

struct Context;

// One task at a time. A command of the windows that runs long (an import, a registration from source files, an
// example, a generation, an export, the viewer's load, the hand-over) holds the context's task while it runs, and a
// command that finds the task held does nothing. Meanwhile the windows shown when the task started keep the user's
// hands off their controls, whatever the way in (buttons, grids, lists, menus, shortcuts): mouse, keyboard, wheel
// and context-menu events aimed at them are dropped, and a request to close one of them is refused and carried out
// once the task is over. Esc is the exception: it goes to the task's poll (UserPort::escapePressed), and only there.
// The windows are still painted, and the boxes and dialogs the task opens are windows of their own, usable as ever.
// Input still pending when the task ends is dropped too.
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
