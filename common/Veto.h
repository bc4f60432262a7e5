#pragma once

#include <QString>

// What an event that runs before a change answers: allow the change, refuse it with a message for the caller to
// show, or refuse it after having told the user itself, so that the caller shows nothing more.
class Veto {
public:
    Veto() = default;
    static Veto allow() { return {}; }
    static Veto refuse(const QString& message) { return Veto(message, false); }
    static Veto refuseSilently() { return Veto(QStringLiteral("Operação recusada."), true); }
    bool refused() const { return m_refused; }
    bool silent() const { return m_silent; }
    const QString& message() const { return m_message; }

private:
    Veto(const QString& message, bool silent) : m_refused(true), m_silent(silent), m_message(message) {}
    bool m_refused = false;
    bool m_silent = false;
    QString m_message;
};
