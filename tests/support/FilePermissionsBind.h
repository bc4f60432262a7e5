#pragma once

// While alive, file permissions bind this thread even when it runs as root: the capabilities that let root read and
// write past them are switched off (and back on at the end), so a test can make a file unreadable.
class FilePermissionsBind {
public:
    FilePermissionsBind();
    ~FilePermissionsBind();
    FilePermissionsBind(const FilePermissionsBind&) = delete;
    FilePermissionsBind& operator=(const FilePermissionsBind&) = delete;

    // False when the capabilities could not be switched off (the permissions may then not bind).
    bool active() const { return m_active; }

private:
    unsigned m_effective[2] = {0, 0};
    bool m_changed = false;
    bool m_active = false;
};
