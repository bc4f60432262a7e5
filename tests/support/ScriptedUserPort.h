#pragma once

#include "UserPort.h"

struct Context;

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

// A user that answers from a script and remembers everything it was told. Made on a context, it installs itself
// there and restores the silent user when destroyed (the context must outlive it); made without one, it is installed
// by hand (`Context::defineUsuario`), which lets one user serve contexts made after it.
class ScriptedUserPort : public UserPort {
public:
    ScriptedUserPort() = default;
    explicit ScriptedUserPort(Context& ctx);
    ~ScriptedUserPort() override;

    void message(const QString& text, Icon icon, const QString& caption) override;
    bool question(const QString& text, const QString& caption, bool defaultYes) override;
    bool input(const QString& caption, const QString& prompt, QString& value) override;
    void status(const QString& text) override;
    void mainMessage(const QString& text) override;
    void progress(int value, int maximum) override;
    bool escapePressed() override;
    void beginTask() override;
    void notice(const QString& text, const QString& updatePage) override;

    // Answers for the next questions, in order; when they run out, questions get `defaultAnswer`.
    QList<bool> answers;
    bool defaultAnswer = false;
    // Answers for the next inputs; an entry without value cancels.
    QList<std::optional<QString>> inputs;
    // Esc is reported at the poll number `escapeAtPoll` (1-based; 0 never).
    int escapeAtPoll = 0;
    // An Esc pressed before the next task (on a dialog, say): the next poll reports it unless a task began first.
    bool escapePending = false;
    // What the user does while a task lets the window live: run at every poll, before it is counted.
    std::function<void()> duringPoll;

    QStringList messages;
    QStringList questions;
    QStringList questionCaptions; // the caption of each question, in order
    QList<bool> questionDefaults; // whether each question preselected Yes
    QStringList notices;          // announcements shown
    QStringList noticePages;      // the update page each announcement links to
    QStringList statuses;
    QStringList mainMessages;              // the texts of the main window's message line, in order
    QList<std::pair<int, int>> progresses; // every progress(value, maximum) shown, in order
    int polls = 0;

    QString lastMessage() const { return messages.isEmpty() ? QString() : messages.last(); }
    QString lastStatus() const { return statuses.isEmpty() ? QString() : statuses.last(); }
    void clear();

private:
    Context* m_ctx = nullptr;
};
