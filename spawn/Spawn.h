// Starting a child process from a process that has threads.
//
// A process that makes a testbed has threads (umockdev's worker among
// them), and at the moment of a fork another thread may hold a lock: the
// allocator's, the environment's, or the path lock of umockdev's preload
// library, which wraps open(), close(), read() and write(). The child has
// only the forking thread, so such a lock stays taken in it for good: a
// child that allocates, calls setenv() or opens a file before exec can wait
// forever instead of running its program.
//
// startChild() is therefore the one way the simboard command, the tests and
// the benchmark start a child: it prepares everything before the fork (the
// program's path, argv and the whole environment as arrays, /dev/null, the
// descriptors) and between fork and exec makes raw system calls only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace spawn {

// Where a standard descriptor of the child comes from, besides a descriptor
// of this process.
constexpr int kInherit = -1; // this process's own
constexpr int kDevNull = -2; // /dev/null

struct ChildSpec {
    // argv[0] is looked for on the PATH of `environment` unless it holds a
    // slash.
    std::vector<std::string> argv;
    // The child's whole environment, NAME=value (see environmentWith()).
    std::vector<std::string> environment;
    int stdinFd = kDevNull;
    int stdoutFd = kInherit;
    int stderrFd = kInherit;
    // Passed on under the same numbers; every other descriptor above 2 is
    // closed.
    std::vector<int> keepFds;
    // The child leads a process group of its own, so that it can be
    // stopped with everything it starts in turn. Otherwise it stays in
    // this process's group (and gets a terminal's Ctrl-C with it).
    bool ownProcessGroup = false;
    // The child runs without root's file-access override (Privileges.h).
    bool dropFileAccessOverride = false;
};

struct StartedChild {
    pid_t pid = -1;
    int pidfd = -1; // readable once the child has ended; the caller closes it
};

// Starts the child and returns once it runs its program. The child gets
// SIGTERM when the thread that started it ends (PR_SET_PDEATHSIG), and
// starts with default signal dispositions and an empty signal mask. Throws
// std::runtime_error, with nothing left behind, when the program cannot be
// run, when the system refuses a process, or when the child has not reached
// its program within `timeout` (it is killed then).
StartedChild startChild(const ChildSpec& spec,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30));

// This process's environment with `changes` (NAME=value; a later one wins)
// put in and the variables named in `removed` taken out.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes,
                                         const std::vector<std::string>& removed = {});

} // namespace spawn
