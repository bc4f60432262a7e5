/*
 * Switches off root's DAC override and read-search capabilities through raw capget/capset while
 * the object lives, and puts the saved effective sets back in the destructor. A run that is not
 * root needs no change and counts as active.
 */
#include "FilePermissionsBind.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool capabilities(__user_cap_data_struct (&data)[2], bool set) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}

} // namespace

FilePermissionsBind::FilePermissionsBind() {
    // A process that is not root is already bound by file permissions, so nothing is changed and
    // the destructor has nothing to restore.
    if (geteuid() != 0) {
        m_active = true;
        return;
    }
    __user_cap_data_struct data[2] = {};
    if (!capabilities(data, false))
        return;
    m_effective[0] = data[0].effective;
    m_effective[1] = data[1].effective;
    // Both capability numbers are below 32, so they sit in the first word of the version-3 pair.
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    m_changed = capabilities(data, true);
    m_active = m_changed;
}

FilePermissionsBind::~FilePermissionsBind() {
    if (!m_changed)
        return;
    __user_cap_data_struct data[2] = {};
    if (!capabilities(data, false))
        return;
    data[0].effective = m_effective[0];
    data[1].effective = m_effective[1];
    capabilities(data, true);
}
