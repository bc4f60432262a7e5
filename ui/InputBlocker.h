#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// Keeps the user's hands off one window while a command that must not be interrupted runs (the wait for the
// transmitter): mouse, keyboard, wheel and context-menu events aimed at that window or any of its children are
// dropped, and a request to close it is refused and remembered. Dialogs the command opens are windows of their own
// and stay usable. When the blocker goes away, input pending from the wait is dropped too, and a remembered close
// request is carried out then, once the command has finished its work.
class InputBlocker : public QObject {
    Q_OBJECT
public:
    explicit InputBlocker(QWidget* window);
    ~InputBlocker() override;

    bool closeRequested() const { return m_closeRequested; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    bool m_closeRequested = false;
};
