/*
 * Lowers the soft RLIMIT_FSIZE while alive, with SIGXFSZ ignored so that writes past it fail
 * instead of ending the process.
 */
#include "FileSizeLimit.h"

#include <csignal>

FileSizeLimit::FileSizeLimit(qint64 bytes) {
    if (getrlimit(RLIMIT_FSIZE, &m_previous) != 0)
        return;
    m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_previous;
    limit.rlim_cur = rlim_t(bytes);
    m_active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    if (m_active)
        setrlimit(RLIMIT_FSIZE, &m_previous);
    // Runs even when getrlimit failed; no handler was saved then, so SIG_DFL is set.
    std::signal(SIGXFSZ, m_previousHandler ? m_previousHandler : SIG_DFL);
}
