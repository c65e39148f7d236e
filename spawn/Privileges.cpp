#include "Privileges.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace spawn {
namespace {

constexpr int kDropped[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};

// Raw system calls on data on the stack, so that a child between fork and
// exec may make them (Spawn.h).
__attribute__((no_sanitize("address", "undefined"))) void
clearCapabilities(bool effectiveAndPermitted)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return;
    for (int capability : kDropped) {
        const unsigned bit = 1u << (capability % 32);
        data[capability / 32].inheritable &= ~bit;
        if (effectiveAndPermitted) {
            data[capability / 32].effective &= ~bit;
            data[capability / 32].permitted &= ~bit;
        }
    }
    syscall(SYS_capset, &header, data);
}

} // namespace

void dropFileAccessOverride()
{
    clearCapabilities(true);
    dropFileAccessOverrideForExec();
}

// A program that root execs gets the capabilities of the bounding set and
// of the inheritable and ambient sets: all three lose them.
__attribute__((no_sanitize("address", "undefined"))) void dropFileAccessOverrideForExec()
{
    for (int capability : kDropped) {
        syscall(SYS_prctl, PR_CAPBSET_DROP, capability, 0, 0, 0);
        syscall(SYS_prctl, PR_CAP_AMBIENT, PR_CAP_AMBIENT_LOWER, capability, 0, 0);
    }
    clearCapabilities(false);
}

} // namespace spawn
