// Starting children from a test process with threads (Spawn.h, Process): a
// child starts and runs its program however busy the other threads keep the
// allocator and umockdev's preload library, it starts with nothing of this
// process but what it is given, and it is reaped, with whatever it left in
// its process group.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Process.h"
#include "SimBoard.h"
#include "Spawn.h"

namespace {

using namespace std::chrono_literals;

// Threads that keep taking the locks a child of fork() could inherit taken:
// the allocator's, and umockdev's path lock, which its preload library takes
// for every open(), stat() and readlink() of this process to see whether the
// path is the testbed's. (They keep off the simulated nodes: umockdev's map
// of open nodes is not made for opens from several threads at once.)
class BusyThreads {
public:
    explicit BusyThreads(const std::string& sysfsDevice)
    {
        for (int i = 0; i < 2; ++i) {
            threads_.emplace_back([this] {
                while (!stop_) {
                    std::vector<std::unique_ptr<std::string>> garbage;
                    for (int n = 0; n < 64; ++n)
                        garbage.push_back(std::make_unique<std::string>(100 + n, 'x'));
                }
            });
            threads_.emplace_back([this, sysfsDevice] {
                const std::string attribute = sysfsDevice + "/idVendor";
                char buffer[256];
                while (!stop_) {
                    const int fd = ::open(attribute.c_str(), O_RDONLY | O_CLOEXEC);
                    if (fd >= 0) {
                        if (::read(fd, buffer, sizeof buffer) < 0)
                            buffer[0] = '\0';
                        ::close(fd);
                    }
                    struct stat info {};
                    ::stat(sysfsDevice.c_str(), &info);
                    if (::readlink(sysfsDevice.c_str(), buffer, sizeof buffer) < 0)
                        buffer[0] = '\0';
                }
            });
        }
    }
    ~BusyThreads()
    {
        stop_ = true;
        for (std::thread& thread : threads_)
            thread.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// Whether the process `pid` (not necessarily a child of this one) ends
// within `timeout`; its pidfd becomes readable when it does.
bool endsWithin(pid_t pid, std::chrono::milliseconds timeout)
{
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return errno == ESRCH; // gone and reaped already
    pollfd ended{fd, POLLIN, 0};
    const bool done = poll(&ended, 1, static_cast<int>(timeout.count())) == 1;
    close(fd);
    return done;
}

// The first line a process writes to `fd`, read as it comes.
std::string firstLine(int fd)
{
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

TEST(ChildStart, ManyChildrenWhileOtherThreadsHoldTheLocks)
{
    simboard::Testbed testbed; // umockdev's worker thread
    simboard::Device& board = testbed.addBoard();
    BusyThreads busy("/sys/bus/usb/devices/" + board.sysName());

    constexpr int kChildren = 300;
    for (int i = 0; i < kChildren; ++i) {
        // A child stuck before its exec would make startChild() give up
        // after the time-out and throw.
        const harness::Finished run =
            harness::runToEnd({"sh", "-c", "echo $0", std::to_string(i)}, {}, 10s);
        ASSERT_EQ(run.status, 0) << "child " << i << ": " << run.output;
        ASSERT_EQ(run.output, std::to_string(i) + "\n");
    }
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child was not reaped";
    EXPECT_EQ(errno, ECHILD);
}

// Only what it is given: the environment asked for, /dev/null for input, no
// descriptor of this process above 2, no blocked or ignored signal.
TEST(ChildStart, StartsWithOnlyWhatItIsGiven)
{
    const int inherited = dup(STDERR_FILENO); // not close-on-exec
    ASSERT_GE(inherited, 3);
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGUSR2, &ignore, &before);

    const std::string script = "readlink /proc/self/fd/0; "
                               "[ -e /proc/self/fd/" +
                               std::to_string(inherited) +
                               " ] && echo inherited; "
                               "grep -E '^Sig(Blk|Ign)' /proc/self/status; "
                               "echo \"$HARNESS_ASKED ${HARNESS_GONE-unset}\"";
    setenv("HARNESS_GONE", "here", 1);
    spawn::ChildSpec spec;
    spec.argv = {"sh", "-c", script};
    spec.environment = spawn::environmentWith({"HARNESS_ASKED=asked"}, {"HARNESS_GONE"});
    unsetenv("HARNESS_GONE");
    char path[] = "/tmp/harness-spawn-test-XXXXXX";
    const int log = mkostemp(path, O_CLOEXEC);
    ASSERT_GE(log, 0);
    spec.stdoutFd = log;
    {
        harness::Process child(spec);
        EXPECT_EQ(child.waitExit(10s), 0);
    }
    std::ifstream in(path);
    std::stringstream output;
    output << in.rdbuf();
    unlink(path);
    close(log);
    close(inherited);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    sigaction(SIGUSR2, &before, nullptr);

    EXPECT_EQ(output.str(), "/dev/null\n"
                            "SigBlk:\t0000000000000000\n"
                            "SigIgn:\t0000000000000000\n"
                            "asked unset\n");
}

TEST(ChildStart, AProgramThatCannotRunIsAnErrorHere)
{
    try {
        harness::ChildProcess child({"/nonexistent/program"}, {});
        ADD_FAILURE() << "started";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot run /nonexistent/program: No such file or directory");
    }
    EXPECT_THROW(harness::ChildProcess({"no-such-program-on-the-path"}, {}), std::runtime_error);
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "the failed child was not reaped";
    EXPECT_EQ(errno, ECHILD);
}

// What a child leaves in its group goes with it: once it has ended by itself,
// and when it is stopped.
TEST(ChildStart, WhatAChildLeavesInItsGroupGoesWithIt)
{
    const harness::Finished ended = harness::runToEnd({"sh", "-c", "sleep 600 & echo $!"}, {}, 10s);
    ASSERT_EQ(ended.status, 0) << ended.output;
    EXPECT_TRUE(endsWithin(std::stoi(ended.output), 10s)) << "left by a child that ended";

    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    spawn::ChildSpec spec;
    spec.argv = {"sh", "-c", "sleep 600 & echo $!; wait"};
    spec.environment = spawn::environmentWith({});
    spec.stdoutFd = fds[1];
    auto stopped = std::make_unique<harness::Process>(spec);
    close(fds[1]);
    const pid_t left = std::stoi(firstLine(fds[0]));
    close(fds[0]);
    EXPECT_FALSE(endsWithin(left, 0ms));
    stopped.reset();
    EXPECT_TRUE(endsWithin(left, 10s)) << "left by a child that was stopped";
}

// The environment is this process's own only while no other thread can read
// it; afterwards a change goes to a child's own environment instead.
TEST(ChildStart, TheEnvironmentIsSetOnlyWithoutOtherThreads)
{
    harness::setEnvironment("HARNESS_ALONE", "yes");
    EXPECT_STREQ(std::getenv("HARNESS_ALONE"), "yes");

    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done)
            std::getenv("HARNESS_ALONE");
    });
    EXPECT_THROW(harness::setEnvironment("HARNESS_ALONE", "no"), std::logic_error);
    done = true;
    reader.join();
    EXPECT_STREQ(std::getenv("HARNESS_ALONE"), "yes");
}

} // namespace
