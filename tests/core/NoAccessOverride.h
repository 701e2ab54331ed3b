// Root passes over the modes of files and folders: a test of a read-only lock file or folder sees nothing
// read-only there. This takes that power from the calling process and from every program it starts later, so
// such a test holds whoever runs it. Elsewhere it does nothing.
#pragma once

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qax::test {

// For a forked child, or a child process before it runs its program. False when the power could not be given
// up; a process without it already has nothing to give up.
inline bool DropAccessOverride() noexcept
{
    constexpr int kCaps[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};
    for (const int cap : kCaps) {
        // A program started as root gets the bounding set.
        ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    for (const int cap : kCaps) {
        const unsigned bit = 1U << (cap % 32);
        data[cap / 32].effective &= ~bit;
        data[cap / 32].permitted &= ~bit;
        data[cap / 32].inheritable &= ~bit;
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace qax::test
