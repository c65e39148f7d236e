#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "XSession.h"

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

// The process that owns a window (_NET_WM_PID, which GTK sets); 0 when it
// does not say.
pid_t windowPid(Display* display, ::Window window)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32 && count == 1) {
            // Xlib gives 32-bit items as longs.
            unsigned long value = 0;
            std::memcpy(&value, data, sizeof value);
            pid = static_cast<pid_t>(value);
        }
        XFree(data);
    }
    return pid;
}

enum class MainThread { Gone, Busy, Waiting };

// How long a poll the thread sleeps in may wait, in milliseconds, negative
// for ever. poll(fds, n, ms) gives it as its third argument; ppoll(fds, n,
// tsp, ...) as a timespec at tsp (null: for ever), read from the process.
// arm64 (and every newer architecture) has no poll(): its C library's poll()
// calls ppoll.
std::optional<long> pollTimeoutMs(pid_t pid, long number, const std::string& third)
{
#ifdef SYS_poll
    if (number == SYS_poll)
        return static_cast<int>(static_cast<unsigned>(std::stoul(third, nullptr, 16)));
#endif
    if (number != SYS_ppoll)
        return std::nullopt;
    const auto address = std::stoull(third, nullptr, 16);
    if (address == 0)
        return -1;
    timespec limit{};
    iovec local{&limit, sizeof limit};
    iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), sizeof limit};
    if (process_vm_readv(pid, &local, 1, &remote, 1, 0) != static_cast<ssize_t>(sizeof limit))
        return std::nullopt;
    return static_cast<long>(limit.tv_sec) * 1000 + limit.tv_nsec / 1000000;
}

// Whether the main thread of `pid` waits for something to do, as a GLib main
// loop does when no source is ready (idle handlers included): it sleeps in
// poll() on its descriptors (two or more: the X connection and the loop's
// own wake-up; Xlib waiting for a reply polls one), with no time-out or one
// longer than a frame (a shorter one is a frame or another timer about to
// run). /proc/PID/syscall shows the call's number and arguments while the
// thread sleeps in one, "running" otherwise.
MainThread mainThreadOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    std::string number;
    if (!(in >> number))
        return MainThread::Gone;
    std::string fds, count, timeout;
    if (number == "running" || !(in >> fds >> count >> timeout))
        return MainThread::Busy;
    const auto ms = pollTimeoutMs(pid, std::stol(number), timeout);
    if (!ms)
        return MainThread::Busy;
    constexpr long kFrameMs = 20;
    const auto descriptors = std::stoul(count, nullptr, 16);
    return descriptors >= 2 && (*ms < 0 || *ms > kFrameMs) ? MainThread::Waiting : MainThread::Busy;
}

} // namespace

bool XSession::ping(const Window& window, milliseconds timeout)
{
    const Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
    const Atom pingAtom = XInternAtom(display_, "_NET_WM_PING", False);
    Atom* supported = nullptr;
    int count = 0;
    bool takesPings = false;
    if (XGetWMProtocols(display_, window.id, &supported, &count)) {
        takesPings = std::find(supported, supported + count, pingAtom) != supported + count;
        XFree(supported);
    }
    if (!takesPings)
        return false;
    // The answer is the same message sent back to the root window; a number
    // in its unused fourth field tells it from others.
    static long serial = 0;
    const long mark = ++serial;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window.id;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(pingAtom);
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = static_cast<long>(window.id);
    event.xclient.data.l[3] = mark;
    XSendEvent(display_, window.id, False, NoEventMask, &event);
    XFlush(display_);
    const Clock::time_point deadline = Clock::now() + timeout;
    bool answered = false;
    while (!answered) {
        drain([&](const XEvent& e) {
            answered =
                answered ||
                (e.type == ClientMessage && e.xclient.message_type == protocols &&
                 e.xclient.data.l[0] == static_cast<long>(pingAtom) && e.xclient.data.l[3] == mark);
        });
        if (!answered && !waitForXEvent(display_, deadline))
            return false;
    }
    return true;
}

bool XSession::waitForIdle(const Window& window, milliseconds timeout)
{
    const pid_t pid = windowPid(display_, window.id);
    if (pid == getpid())
        return true;
    const Clock::time_point deadline = Clock::now() + timeout;
    ping(window, timeout);
    if (pid <= 0)
        return true;
    for (;;) {
        const MainThread state = mainThreadOf(pid);
        if (state != MainThread::Busy)
            return state == MainThread::Waiting;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
}

} // namespace harness
