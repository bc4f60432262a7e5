/*
 * Holds the port that userPort() returns for the whole program: a silent one that answers No and
 * cancels, until setUserPort installs another.
 */
#include "UserPort.h"

namespace {

class SilentPort : public UserPort {
public:
    void message(const QString&, Icon, const QString&) override {}
    bool question(const QString&, const QString&, bool) override { return false; }
    bool input(const QString&, const QString&, QString&) override { return false; }
    void status(const QString&) override {}
    void progress(int, int) override {}
    bool escapePressed() override { return false; }
};

SilentPort g_silent;
UserPort* g_port = &g_silent;

} // namespace

UserPort& userPort() {
    return *g_port;
}

void setUserPort(UserPort* port) {
    // A null argument reinstalls the silent port, so g_port is never null.
    g_port = port ? port : &g_silent;
}
