#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "SystemCalls.h"
#include "Waiting.h"

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

constexpr milliseconds kStopGrace(3000);

} // namespace

Process::Process(spawn::ChildSpec spec)
{
    spec.ownProcessGroup = true;
    const spawn::StartedChild started = spawn::startChild(spec, kChildStartTimeout);
    pid_ = started.pid;
    pidfd_ = started.pidfd;
}

Process::~Process()
{
    stop();
    ::close(pidfd_);
}

// Once the process has ended: its status, then SIGKILL for whatever it left
// in its group, then the process reaped. Until it is reaped its number
// stays its own, so the signal cannot reach a stranger's group.
bool Process::collect()
{
    if (status_)
        return true;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == 0)
        return false;
    status_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    ::kill(-pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    return true;
}

bool Process::running()
{
    return !collect();
}

std::optional<int> Process::waitExit(milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    while (!collect()) {
        if (waitReadable({pidfd_}, deadline) < 0) {
            collect();
            break;
        }
    }
    return status_;
}

void Process::stop()
{
    if (collect())
        return;
    ::kill(-pid_, SIGTERM);
    if (waitExit(kStopGrace))
        return;
    ::kill(-pid_, SIGKILL);
    while (!collect())
        waitReadable({pidfd_}, Clock::time_point::max());
}

std::optional<std::string> readLine(int fd, int pidfd, milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    std::string line;
    for (;;) {
        // What the child wrote before it ended is still read.
        const int ready = waitReadable({fd, pidfd}, deadline);
        if (ready < 0)
            return std::nullopt;
        if (ready == 1) {
            pollfd pending{fd, POLLIN, 0};
            if (poll(&pending, 1, 0) != 1)
                return std::nullopt;
        }
        char c;
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1)
            return std::nullopt;
        if (c == '\n')
            return line;
        line += c;
    }
}

void setEnvironment(const std::string& name, const std::string& value)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    int threads = 0;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0)
            threads = std::stoi(line.substr(8));
    }
    if (threads != 1)
        throw std::logic_error("setting " + name + " with " + std::to_string(threads) +
                               " threads running; set it before a testbed exists");
    if (setenv(name.c_str(), value.c_str(), 1) != 0)
        fail("setenv " + name);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& extraEnv)
{
    char path[] = "/tmp/harness-child-XXXXXX";
    Fd log(mkostemp(path, O_CLOEXEC));
    if (log.fd < 0)
        fail("mkstemp");
    logPath_ = path;
    spawn::ChildSpec spec;
    spec.argv = argv;
    spec.environment = spawn::environmentWith(extraEnv);
    spec.stdoutFd = log.fd;
    spec.stderrFd = log.fd;
    spec.dropFileAccessOverride = true;
    try {
        process_ = std::make_unique<Process>(std::move(spec));
    } catch (...) {
        unlink(logPath_.c_str());
        throw;
    }
}

ChildProcess::~ChildProcess()
{
    process_.reset();
    unlink(logPath_.c_str());
}

std::string ChildProcess::output() const
{
    std::ifstream in(logPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Finished runToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                  milliseconds timeout)
{
    ChildProcess child(argv, extraEnv);
    Finished finished;
    finished.status = child.waitExit(timeout);
    finished.output = child.output();
    return finished;
}

} // namespace harness
