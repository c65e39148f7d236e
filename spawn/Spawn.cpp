#include "Spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "Privileges.h"

extern char** environ;

namespace spawn {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr long kCannotRun = 127;

// A descriptor of this process, closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&&) = delete;
    Fd(const Fd&) = delete;
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

[[noreturn]] void fail(const std::string& what, int error)
{
    throw std::runtime_error(what + ": " + std::strerror(error));
}

std::string nameOf(const std::string& entry)
{
    return entry.substr(0, entry.find('='));
}

// The program's file: argv[0] itself when it names a path, otherwise the
// first executable file of that name on the child's PATH (the C library's
// default when it has none), as execvp() looks for it.
std::string programPath(const ChildSpec& spec)
{
    const std::string& name = spec.argv.front();
    if (name.find('/') != std::string::npos)
        return name;
    std::string path = "/bin:/usr/bin";
    for (const std::string& entry : spec.environment) {
        if (entry.rfind("PATH=", 0) == 0)
            path = entry.substr(5);
    }
    for (std::size_t start = 0;;) {
        const std::size_t end = path.find(':', start);
        std::string dir = path.substr(start, end == std::string::npos ? end : end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        struct stat file {};
        if (stat(candidate.c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    throw std::runtime_error("cannot run " + name + ": not found on PATH");
}

std::vector<char*> pointers(const std::vector<std::string>& strings)
{
    std::vector<char*> list;
    for (const std::string& s : strings)
        list.push_back(const_cast<char*>(s.c_str()));
    list.push_back(nullptr);
    return list;
}

// Everything the child needs, as plain values and arrays made before the
// fork.
struct Prepared {
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int standard[3] = {-1, -1, -1}; // copied onto 0, 1, 2; -1: left as it is
    const int* keep = nullptr;      // sorted; they lose close-on-exec
    std::size_t keepCount = 0;
    const int* open = nullptr; // sorted: `keep` and `report`, left open when the rest is closed
    std::size_t openCount = 0;
    int report = -1; // close-on-exec pipe: an exec that failed writes its errno here
    pid_t parent = -1;
    bool ownProcessGroup = false;
    bool dropFileAccessOverride = false;
    unsigned descriptorLimit = 1024; // for a kernel without close_range()
};

// The kernel's struct sigaction; all zeros is SIG_DFL with no flags and an
// empty mask, whatever the architecture's order of its fields.
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    std::uint64_t mask;
};

// What follows runs in the child between fork and exec: raw system calls
// only, which take no lock of the C library, of umockdev's preload library
// or of a sanitizer's runtime, and allocate nothing.

__attribute__((no_sanitize("address", "undefined"))) void closeRange(unsigned first, unsigned last,
                                                                     unsigned limit)
{
    if (syscall(SYS_close_range, first, last, 0) == 0)
        return;
    // A kernel before 5.9: one by one, up to the descriptor limit.
    for (unsigned fd = first; fd <= last && fd < limit; ++fd)
        syscall(SYS_close, fd);
}

__attribute__((no_sanitize("address", "undefined"))) [[noreturn]] void
runChild(const Prepared& p) noexcept
{
    syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0);
    // The parent may have ended before the line above took effect.
    if (syscall(SYS_getppid) != p.parent)
        syscall(SYS_exit_group, kCannotRun);
    if (p.ownProcessGroup)
        syscall(SYS_setpgid, 0, 0);

    // Handlers of this process mean nothing in the child, and an ignored
    // signal or a blocked mask would survive exec.
    const KernelSigaction byDefault{};
    for (int signal = 1; signal <= 64; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP)
            syscall(SYS_rt_sigaction, signal, &byDefault, nullptr, sizeof byDefault.mask);
    }
    const std::uint64_t none = 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);

    for (int target = 0; target < 3; ++target) {
        if (p.standard[target] >= 0)
            syscall(SYS_dup3, p.standard[target], target, 0);
    }
    for (std::size_t i = 0; i < p.keepCount; ++i)
        syscall(SYS_fcntl, p.keep[i], F_SETFD, 0);
    unsigned next = 3;
    for (std::size_t i = 0; i < p.openCount; ++i) {
        const unsigned fd = static_cast<unsigned>(p.open[i]);
        if (fd > next)
            closeRange(next, fd - 1, p.descriptorLimit);
        if (fd >= next)
            next = fd + 1;
    }
    closeRange(next, ~0u, p.descriptorLimit);

    if (p.dropFileAccessOverride)
        dropFileAccessOverrideForExec();
    syscall(SYS_execve, p.path, p.argv, p.envp);
    const int error = errno;
    syscall(SYS_write, p.report, &error, sizeof error);
    syscall(SYS_exit_group, kCannotRun);
    __builtin_unreachable();
}

// Kills a child that never reached its program and reaps it.
void discard(pid_t pid, bool group)
{
    ::kill(group ? -pid : pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

StartedChild startChild(const ChildSpec& spec, milliseconds timeout)
{
    if (spec.argv.empty())
        throw std::invalid_argument("startChild: no program given");
    const std::string& name = spec.argv.front();
    const std::string path = programPath(spec);
    const std::vector<char*> argv = pointers(spec.argv);
    const std::vector<char*> envp = pointers(spec.environment);

    Prepared p;
    p.path = path.c_str();
    p.argv = argv.data();
    p.envp = envp.data();

    // A source among 0, 1 and 2 could be overwritten by another before it
    // is copied: it is copied above them first.
    Fd devNull;
    std::vector<Fd> copies;
    const int sources[3] = {spec.stdinFd, spec.stdoutFd, spec.stderrFd};
    for (int target = 0; target < 3; ++target) {
        int fd = sources[target];
        if (fd == kInherit)
            continue;
        if (fd == kDevNull) {
            if (devNull.get() < 0) {
                devNull.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
                if (devNull.get() < 0)
                    fail("/dev/null", errno);
            }
            fd = devNull.get();
        }
        if (fd < 3) {
            copies.emplace_back(fcntl(fd, F_DUPFD_CLOEXEC, 3));
            if (copies.back().get() < 0)
                fail("cannot pass on descriptor " + std::to_string(fd), errno);
            fd = copies.back().get();
        }
        p.standard[target] = fd;
    }

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        fail("pipe", errno);
    Fd reportRead(pipeFds[0]);
    Fd reportWrite(pipeFds[1]);
    p.report = reportWrite.get();

    std::vector<int> keep = spec.keepFds;
    for (int fd : keep) {
        if (fd < 3)
            throw std::invalid_argument("startChild: descriptors to keep start at 3");
    }
    std::sort(keep.begin(), keep.end());
    std::vector<int> open = keep;
    open.push_back(p.report);
    std::sort(open.begin(), open.end());
    p.keep = keep.data();
    p.keepCount = keep.size();
    p.open = open.data();
    p.openCount = open.size();

    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0)
        p.descriptorLimit = static_cast<unsigned>(std::min<rlim_t>(limit.rlim_cur, 1u << 20));
    p.parent = getpid();
    p.ownProcessGroup = spec.ownProcessGroup;
    p.dropFileAccessOverride = spec.dropFileAccessOverride;

    // _Fork() runs no fork handlers: the child starts from this thread's
    // state alone and leaves it through runChild().
    const pid_t pid = _Fork();
    if (pid < 0)
        fail("fork", errno);
    if (pid == 0)
        runChild(p);

    // Set on both sides, so that the group exists whichever runs first.
    if (spec.ownProcessGroup)
        setpgid(pid, pid);
    reportWrite.reset();
    Fd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (pidfd.get() < 0) {
        const int error = errno;
        discard(pid, spec.ownProcessGroup);
        fail("pidfd_open", error);
    }

    // The pipe closes at the exec, or brings the exec's errno.
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        pollfd ready{reportRead.get(), POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count() + 1;
        const int n = poll(&ready, 1, static_cast<int>(std::max<long long>(left, 0)));
        if (n > 0)
            break;
        if (n < 0 && errno != EINTR) {
            const int error = errno;
            discard(pid, spec.ownProcessGroup);
            fail("poll", error);
        }
        if (n == 0 && Clock::now() >= deadline) {
            discard(pid, spec.ownProcessGroup);
            throw std::runtime_error(name + " did not start within " +
                                     std::to_string(timeout.count()) + " ms");
        }
    }
    int error = 0;
    ssize_t got;
    do
        got = read(reportRead.get(), &error, sizeof error);
    while (got < 0 && errno == EINTR);
    if (got != 0) {
        discard(pid, spec.ownProcessGroup);
        fail("cannot run " + name, got == sizeof error ? error : EIO);
    }
    StartedChild started;
    started.pid = pid;
    started.pidfd = pidfd.release();
    return started;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& changes,
                                         const std::vector<std::string>& removed)
{
    std::vector<std::string> result;
    for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
        std::string entry = *variable;
        if (std::find(removed.begin(), removed.end(), nameOf(entry)) == removed.end())
            result.push_back(std::move(entry));
    }
    for (const std::string& change : changes) {
        const std::string name = nameOf(change);
        auto same = std::find_if(result.begin(), result.end(),
                                 [&](const std::string& entry) { return nameOf(entry) == name; });
        if (same != result.end())
            *same = change;
        else
            result.push_back(change);
    }
    return result;
}

} // namespace spawn
