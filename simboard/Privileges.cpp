#include "Privileges.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace simboard {
namespace {

constexpr int kDropped[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};

} // namespace

void dropFileAccessOverride()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return;
    for (int capability : kDropped) {
        const unsigned bit = 1u << (capability % 32);
        data[capability / 32].effective &= ~bit;
        data[capability / 32].permitted &= ~bit;
        data[capability / 32].inheritable &= ~bit;
    }
    syscall(SYS_capset, &header, data);
    dropFileAccessOverrideForExec();
}

void dropFileAccessOverrideForExec()
{
    for (int capability : kDropped)
        prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
}

} // namespace simboard
