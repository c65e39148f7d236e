// libsimboard-preload: the simulator's part inside a program under test,
// loaded with LD_PRELOAD before umockdev's preload library. It changes
// nothing that the program or libusb-1.0 compute; it does two things the
// testbed cannot do from outside.
//
// 1. Counting scans. With udev, libusb_get_device_list() reads libusb's own
//    list, kept up to date by uevents; nothing of it reaches a device. So
//    each call reports itself to the testbed first (ScanPoint.h) and waits
//    until the testbed has counted it and plugged in what is due, then goes
//    on to the real function.
// 2. Opening simulated nodes as the kernel would. umockdev 0.17 keeps an
//    entry for every open() of a simulated node, also for one that failed,
//    and aborts the program after 50 of those; and a node that is missing
//    from the testbed falls through to the machine's real /dev/bus/usb. So
//    an open of /dev/bus/usb/... under a testbed is first tried on the
//    testbed's own file, straight through the kernel: when that fails (EACCES
//    for a node that refuses writing, ENOENT for a pulled one) the open fails
//    with the same error here, and otherwise goes on to umockdev's open().
//    A test can also make every open of a node fail with an errno of its
//    choice (EPERM, EBUSY, EMFILE, ...): the testbed writes it into a file
//    beside the nodes (Sysfs.h, openFaultFile()), read here first.
// 3. A uevent socket for each program. umockdev turns a udev monitor's
//    netlink socket into a Unix socket, binds it in the testbed's directory
//    as "event<descriptor>" and sends each uevent to every "event[0-9]*"
//    there. Two programs on one testbed whose monitors have the same
//    descriptor number (the same program started twice has) take the same
//    name: the later one's bind replaces the earlier one's socket, which
//    then hears no plug or pull again, or, binding at the same moment, one
//    of them fails with EADDRINUSE and libusb_init() with it. So the bind
//    is made here, under a name that also holds the process ID
//    ("event<descriptor>-<pid>"), which the uevents reach all the same.
// 4. A stand-in for libusb-1.0's answer to a control transfer, for the
//    answers that no device can make it give (LIBUSB_ERROR_NOT_FOUND): the
//    testbed writes the code into a file beside the nodes (Sysfs.h,
//    transferFaultFile()), and libusb_submit_transfer() of a control
//    transfer on that node returns it at once, without sending anything.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ScanPoint.h"

#include <libusb.h>

namespace {

const char* testbedRoot()
{
    const char* root = std::getenv("UMOCKDEV_DIR");
    return root != nullptr && *root != '\0' ? root : nullptr;
}

// The connection to the testbed's scan socket: opened at the first scan,
// -1 before, -2 once it has failed (scans then go uncounted).
int scanSocket = -1;

int connectScanSocket()
{
    const char* root = testbedRoot();
    if (root == nullptr)
        return -2;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    int length = std::snprintf(address.sun_path, sizeof address.sun_path, "%s/%s", root,
                               simboard::kScanSocket);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof address.sun_path)
        return -2;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -2;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -2;
    }
    return fd;
}

void reportScan()
{
    if (scanSocket == -1)
        scanSocket = connectScanSocket();
    if (scanSocket < 0)
        return;
    const int saved = errno;
    char byte = 's';
    ssize_t done;
    do
        done = send(scanSocket, &byte, 1, MSG_NOSIGNAL);
    while (done < 0 && errno == EINTR);
    if (done == 1) {
        do
            done = recv(scanSocket, &byte, 1, 0);
        while (done < 0 && errno == EINTR);
    }
    if (done != 1) {
        close(scanSocket);
        scanSocket = -2;
    }
    errno = saved;
}

// The number in the testbed's fault file "simboard-KIND-fault-BBB-DDD" of
// the node "BBB/DDD", 0 when there is none. Read straight from the kernel,
// as below.
int injectedFault(const char* root, const char* kind, const char* node)
{
    char file[PATH_MAX];
    int length = std::snprintf(file, sizeof file, "%s/simboard-%s-fault-%.3s-%.3s", root, kind,
                               node, std::strlen(node) > 4 ? node + 4 : "");
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof file)
        return 0;
    const int saved = errno;
    long fd = syscall(SYS_openat, AT_FDCWD, file, O_RDONLY | O_CLOEXEC);
    int value = 0;
    if (fd >= 0) {
        char text[16] = {};
        long got = syscall(SYS_read, fd, text, sizeof text - 1);
        syscall(SYS_close, fd);
        const bool negative = got > 0 && text[0] == '-';
        for (long i = negative ? 1 : 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i)
            value = value * 10 + (text[i] - '0');
        value = negative ? -value : value;
    }
    errno = saved;
    return value;
}

// 0 when the open may go on; otherwise the errno the kernel gave for the
// testbed's file, or the one the testbed asks for.
int refusal(const char* path, int flags)
{
    constexpr char kUsbNodes[] = "/dev/bus/usb/";
    const char* root = testbedRoot();
    if (root == nullptr || path == nullptr ||
        std::strncmp(path, kUsbNodes, sizeof kUsbNodes - 1) != 0)
        return 0;
    if (int fault = injectedFault(root, "open", path + sizeof kUsbNodes - 1))
        return fault;
    char file[PATH_MAX];
    int length = std::snprintf(file, sizeof file, "%s%s", root, path);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof file)
        return ENAMETOOLONG;
    // Straight to the kernel: open() here would come back to this library.
    long fd = syscall(SYS_openat, AT_FDCWD, file, (flags & O_ACCMODE) | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno;
    syscall(SYS_close, fd);
    return 0;
}

// Whether the open is refused; errno then says why.
bool refused(const char* path, int flags)
{
    int error = refusal(path, flags);
    if (error != 0)
        errno = error;
    return error != 0;
}

// Whether `fd`, bound to a netlink address, is umockdev's stand-in for a
// udev monitor's socket: under a testbed, umockdev's socket() makes a Unix
// socket for each one, and only for those.
bool isUeventStandIn(int fd, const sockaddr* address)
{
    if (address == nullptr || address->sa_family != AF_NETLINK || testbedRoot() == nullptr)
        return false;
    int domain = 0;
    socklen_t length = sizeof domain;
    return syscall(SYS_getsockopt, fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 &&
           domain == AF_UNIX;
}

// Binds the stand-in `fd` in the testbed's directory under a name of this
// process's own, straight through the kernel (bind() would come back here
// and go on to umockdev's).
int bindUeventStandIn(int fd)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    int length = std::snprintf(address.sun_path, sizeof address.sun_path, "%s/event%d-%ld",
                               testbedRoot(), fd, static_cast<long>(getpid()));
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // Left by a process of the same ID that has ended.
    const int saved = errno;
    syscall(SYS_unlinkat, AT_FDCWD, address.sun_path, 0);
    errno = saved;
    return static_cast<int>(
        syscall(SYS_bind, fd, reinterpret_cast<const sockaddr*>(&address), sizeof address));
}

template <typename Function> Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

mode_t modeArgument(int flags, va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

} // namespace

extern "C" {

int libusb_submit_transfer(libusb_transfer* transfer)
{
    static const auto real = next<int (*)(libusb_transfer*)>("libusb_submit_transfer");
    static const auto deviceOf =
        next<libusb_device* (*)(libusb_device_handle*)>("libusb_get_device");
    static const auto busOf = next<uint8_t (*)(libusb_device*)>("libusb_get_bus_number");
    static const auto addressOf = next<uint8_t (*)(libusb_device*)>("libusb_get_device_address");
    if (const char* root = testbedRoot();
        root != nullptr && transfer != nullptr && transfer->dev_handle != nullptr &&
        transfer->type == LIBUSB_TRANSFER_TYPE_CONTROL && deviceOf != nullptr && busOf != nullptr &&
        addressOf != nullptr) {
        libusb_device* device = deviceOf(transfer->dev_handle);
        char node[16];
        std::snprintf(node, sizeof node, "%03u/%03u", static_cast<unsigned>(busOf(device)),
                      static_cast<unsigned>(addressOf(device)));
        if (int fault = injectedFault(root, "transfer", node))
            return fault;
    }
    return real(transfer);
}

ssize_t libusb_get_device_list(libusb_context* context, libusb_device*** list)
{
    using Function = ssize_t (*)(libusb_context*, libusb_device***);
    static const auto real = next<Function>("libusb_get_device_list");
    reportScan();
    return real(context, list);
}

int bind(int fd, const sockaddr* address, socklen_t length)
{
    static const auto real = next<int (*)(int, const sockaddr*, socklen_t)>("bind");
    return isUeventStandIn(fd, address) ? bindUeventStandIn(fd) : real(fd, address, length);
}

// open() and open64(), and what they become in code built with
// _FORTIFY_SOURCE.
#define SIMBOARD_GUARDED_OPEN(name)                                                                \
    int name(const char* path, int flags, ...)                                                     \
    {                                                                                              \
        static const auto real = next<int (*)(const char*, int, ...)>(#name);                      \
        va_list arguments;                                                                         \
        va_start(arguments, flags);                                                                \
        const mode_t mode = modeArgument(flags, arguments);                                        \
        va_end(arguments);                                                                         \
        return refused(path, flags) ? -1 : real(path, flags, mode);                                \
    }
#define SIMBOARD_GUARDED_FORTIFIED_OPEN(name)                                                      \
    int name(const char* path, int flags)                                                          \
    {                                                                                              \
        static const auto real = next<int (*)(const char*, int)>(#name);                           \
        return refused(path, flags) ? -1 : real(path, flags);                                      \
    }

SIMBOARD_GUARDED_OPEN(open)
SIMBOARD_GUARDED_OPEN(open64)
SIMBOARD_GUARDED_FORTIFIED_OPEN(__open_2)
SIMBOARD_GUARDED_FORTIFIED_OPEN(__open64_2)

} // extern "C"
