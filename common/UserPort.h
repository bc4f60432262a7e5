#pragma once

#include <QString>

// The one way the logic talks to the user. The windows install an implementation built on message
// boxes and the status line in the context; tests install a scripted one. Logic never opens a window itself.
class UserPort {
public:
    enum class Icon { Information, Warning, Error, Question };

    virtual ~UserPort() = default;

    // A plain message box; the caption is the application title when empty.
    virtual void message(const QString& text, Icon icon = Icon::Information, const QString& caption = {}) = 0;
    // A Yes/No question; No is preselected unless defaultYes. Returns true for Yes.
    virtual bool question(const QString& text, const QString& caption = {}, bool defaultYes = false) = 0;
    // An input box; returns false when the user cancels.
    virtual bool input(const QString& caption, const QString& prompt, QString& value) = 0;
    // The status line of the active window. While the text holds "..." the program shows it is busy.
    virtual void status(const QString& text) = 0;
    // The main window's message line, apart from the status line: what a long task is at as a whole while the status
    // line tells its step. An empty text hides it. Nothing by default.
    virtual void mainMessage(const QString& text) { Q_UNUSED(text); }
    // Progress of a long task; maximum 0 hides the bar.
    virtual void progress(int value, int maximum) = 0;
    // Lets pending window events run and tells whether Esc was pressed since the last poll or the start of the
    // running task, whichever came later.
    virtual bool escapePressed() = 0;
    // A task that polls Esc starts (an import, a registration from source files, an export, a generation, the loading
    // of a view): an Esc pressed before it, on a dialog, a menu or another window, belongs to no task and is forgotten,
    // so that it does not call this one off.
    virtual void beginTask() {}
    // The revenue office's announcement to the program's users, in its own window with a link to the update page
    // `updatePage`; a plain message by default.
    virtual void notice(const QString& text, const QString& updatePage) {
        Q_UNUSED(updatePage);
        message(text);
    }
};

// The user before any window or script is installed: answers No, cancels inputs and ignores the rest.
class SilentUserPort : public UserPort {
public:
    void message(const QString&, Icon, const QString&) override {}
    bool question(const QString&, const QString&, bool) override { return false; }
    bool input(const QString&, const QString&, QString&) override { return false; }
    void status(const QString&) override {}
    void progress(int, int) override {}
    bool escapePressed() override { return false; }
};
