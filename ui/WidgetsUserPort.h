#pragma once

#include "UserPort.h"

struct Context;

#include <QDialog>
#include <QLabel>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProgressBar>

// The user seam on message boxes, the main window's status box and progress bar.
class WidgetsUserPort : public QObject, public UserPort {
    Q_OBJECT
public:
    // The least time in milliseconds between two turns of the event loop that escapePressed() lets run.
    static constexpr qint64 PollInterval = 10;
    // The least time in milliseconds between two moves of the progress bar within one stretch of a task.
    static constexpr qint64 ProgressInterval = 30;

    // Installs itself as the user of `ctx` until destroyed; message boxes without a caption show the context's
    // application title.
    explicit WidgetsUserPort(Context& ctx, QObject* parent = nullptr);
    ~WidgetsUserPort() override;

    // The controls the status line, the main window's message line and the progress go to; any may be null.
    void setStatusLabel(QLabel* label) { m_status = label; }
    void setMessageLabel(QLabel* label) { m_message = label; }
    void setProgressBar(QProgressBar* bar) { m_progress = bar; }
    QLabel* statusLabel() const { return m_status; }
    QProgressBar* progressBar() const { return m_progress; }

    void message(const QString& text, Icon icon, const QString& caption) override;
    bool question(const QString& text, const QString& caption, bool defaultYes) override;
    bool input(const QString& caption, const QString& prompt, QString& value) override;
    void status(const QString& text) override;
    void mainMessage(const QString& text) override;
    void progress(int value, int maximum) override;
    bool escapePressed() override;
    void beginTask() override;
    void notice(const QString& text, const QString& updatePage) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window a box belongs to: the active one, or while a task runs the window the user last worked in.
    QWidget* donoDaCaixa() const;
    // Shows `caixa` until it is answered and gives its result; an Esc that answers it is not the task's.
    int mostra(QDialog& caixa);

    Context& m_ctx;
    QPointer<QWidget> m_ultimaJanela; // the last window activated that is not one of the port's boxes
    QPointer<QLabel> m_status;
    QPointer<QLabel> m_message;
    QPointer<QProgressBar> m_progress;
    bool m_escape = false;    // Esc was pressed since the last poll or the start of the running task
    QElapsedTimer m_lastTurn; // when a poll last let the event loop turn
    QElapsedTimer m_lastMove; // when the progress bar last moved
    int m_pendingValue = -1;  // a value progress() was given and the bar does not show yet, or -1
    bool m_busyCursor = false;
};
