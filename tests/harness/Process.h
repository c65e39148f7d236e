// Child processes of a test, and this process's environment that they
// inherit.
//
// Every child of a test starts through spawn::startChild() (Spawn.h), here
// by way of Process: a test process has threads once it has made a testbed,
// and only that function forks safely from such a process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Spawn.h"

namespace harness {

using std::chrono::milliseconds;

// How long a child has to reach its program, and a server started as one
// (Xvfb, openbox) to come up.
constexpr milliseconds kChildStartTimeout(30000);

// A child process that leads a process group of its own, started through
// spawn::startChild(); how it ended is learnt through its pidfd. On
// destruction it is stopped, and whatever is left of its group with it.
class Process {
public:
    // `spec.ownProcessGroup` is set here.
    explicit Process(spawn::ChildSpec spec);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // Readable once the process has ended.
    int pidfd() const { return pidfd_; }
    bool running();
    // The exit status once it ended within `timeout`; a signal that ended it
    // is reported as 128 + signal number.
    std::optional<int> waitExit(milliseconds timeout);
    // SIGTERM to its group, SIGKILL after three seconds; returns once it has
    // ended.
    void stop();

private:
    bool collect();

    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::optional<int> status_;
};

// One line (without its newline) that a child writes on `fd`, waiting for
// it on the descriptor itself; nothing when `timeout` passes, the writing
// end closes first, or the child whose pidfd is `pidfd` ends without it.
std::optional<std::string> readLine(int fd, int pidfd, milliseconds timeout);

// Sets an environment variable of this process, for it and its children.
// Only while the process has no other thread: glibc's setenv() may move the
// environment while another thread reads it (umockdev's preload reads
// UMOCKDEV_DIR on every call it wraps), so once a testbed exists this throws
// instead. Children get further variables through their own environment.
void setEnvironment(const std::string& name, const std::string& value);

// A child process with extra environment entries ("NAME=value", added to a
// copy of this process's environment), without root's file-access override
// (Privileges.h); its standard output and error go to a file that output()
// reads back, its standard input is /dev/null.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv);
    ~ChildProcess(); // kills it if it is still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return process_->pid(); }
    int pidfd() const { return process_->pidfd(); }
    bool running() { return process_->running(); }
    // As Process::waitExit().
    std::optional<int> waitExit(milliseconds timeout) { return process_->waitExit(timeout); }
    void kill() { process_->stop(); }
    std::string output() const;

private:
    std::string logPath_;
    std::unique_ptr<Process> process_;
};

// A child run to its end: its exit status (none when it did not end within
// the time given; it is killed then) and what it wrote.
struct Finished {
    std::optional<int> status;
    std::string output;
};
Finished runToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                  milliseconds timeout = milliseconds(30000));

} // namespace harness
