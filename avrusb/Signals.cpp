#include "Signals.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "UsbCompat.h"

namespace avrusb::signals {
namespace {

constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

static_assert(std::atomic<int>::is_always_lock_free, "the handler stores without a lock");
std::atomic<int> first{0};
// The USB layer's interrupt: an eventfd (a self-pipe in one descriptor, for
// a program that may run with few to spare), readable once a signal came;
// nothing reads it.
int interrupt = -1;

void restoreDefault(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

extern "C" void onSignal(int signal)
{
    int none = 0;
    if (first.compare_exchange_strong(none, signal)) {
        const int saved = errno;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t wrote = write(interrupt, &one, sizeof one);
        errno = saved;
        return;
    }
    if (signal == SIGPIPE)
        return;
    // A second signal: the program ends by it as soon as this handler
    // returns, the signal being blocked until then.
    restoreDefault(signal);
    raise(signal);
}

} // namespace

void catchEnding()
{
    if (interrupt >= 0)
        return;
    interrupt = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (interrupt < 0)
        return; // no descriptors to spare: the signals keep their default action
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kEnding)
        sigaddset(&action.sa_mask, signal);
    // Interrupted system calls are restarted, so that the libraries' own
    // calls (umockdev's too) never see EINTR; avrusb's waits end by the
    // interrupt instead.
    action.sa_flags = SA_RESTART;
    for (int signal : kEnding) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
    usbcompat::interruptOn(interrupt);
}

int caught()
{
    return first.load();
}

void allowTransfers()
{
    usbcompat::interruptOn(-1);
}

void endByCaught()
{
    const int signal = first.load();
    std::fflush(stdout);
    restoreDefault(signal);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal); // not reached: its default action ends the program
}

} // namespace avrusb::signals
