#pragma once

#include <QtGlobal>

#include <sys/resource.h>

// While alive, no file written by this process can grow beyond `bytes` (RLIMIT_FSIZE): a write past that point fails
// with EFBIG, as on a full disk, whether it comes while writing or at the final flush. SIGXFSZ is ignored meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool active() const { return m_active; }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
    bool m_active = false;
};
