#include "LiveSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ProgramUnderTest.h"

namespace avrusbtest {

using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

LiveSession::LiveSession(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    // A write to a session that has ended must fail, not end the test.
    signal(SIGPIPE, SIG_IGN);
    char dir[] = "/tmp/avrusb-session-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        fail("mkdtemp");
    dir_ = dir;
    const std::string in = dir_ + "/in";
    const std::string out = dir_ + "/out";
    if (mkfifo(in.c_str(), 0600) != 0 || mkfifo(out.c_str(), 0600) != 0)
        fail("mkfifo");
    // Held open before the child starts, so that neither side blocks in
    // open(): the input for reading and writing (the child then sees its
    // end only when closeInput() closes it), the output without waiting for
    // a writer.
    in_ = open(in.c_str(), O_RDWR | O_CLOEXEC);
    out_ = open(out.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in_ < 0 || out_ < 0)
        fail("open " + dir_);
    std::vector<std::string> argv = {
        "sh", "-c",
        "exec \"$0\" \"$@\" <\"$AVRUSB_TEST_IN\" >\"$AVRUSB_TEST_OUT\" 2>\"$AVRUSB_TEST_ERR\"",
        AVRUSB_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> environment = env;
    environment.insert(environment.end(), {"AVRUSB_TEST_IN=" + in, "AVRUSB_TEST_OUT=" + out,
                                           "AVRUSB_TEST_ERR=" + dir_ + "/err"});
    child_.emplace(argv, harness::programEnvironment(environment));
}

LiveSession::~LiveSession()
{
    child_.reset();
    if (in_ >= 0)
        close(in_);
    if (out_ >= 0)
        close(out_);
    for (const char* name : {"/in", "/out", "/err"})
        unlink((dir_ + name).c_str());
    rmdir(dir_.c_str());
}

void LiveSession::send(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(in_, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            fail("write to the session");
        done += static_cast<std::size_t>(wrote);
    }
}

void LiveSession::closeInput()
{
    if (in_ < 0)
        return;
    // A FIFO's reader waits in open() for a writer: closing before the child
    // has opened its end would leave it waiting there for good.
    const std::string input = dir_ + "/in";
    const std::string link = "/proc/" + std::to_string(child_->pid()) + "/fd/0";
    harness::waitUntil(
        [&] {
            char target[4096];
            const ssize_t length = readlink(link.c_str(), target, sizeof target);
            return !child_->running() ||
                   (length > 0 && std::string(target, static_cast<std::size_t>(length)) == input);
        },
        std::chrono::milliseconds(10000));
    close(in_);
    in_ = -1;
}

bool LiveSession::fill(Clock::time_point deadline)
{
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd fd{out_, POLLIN, 0};
        const int ready = poll(&fd, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return true; // nothing within the time
        char buffer[65536];
        const ssize_t got = read(out_, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return false; // the writer has gone
        pending_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
}

std::optional<std::string> LiveSession::nextLine(std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        const std::size_t newline = pending_.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        if (Clock::now() >= deadline || !fill(deadline))
            return std::nullopt;
    }
}

bool LiveSession::outputEnds(std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (!fill(deadline))
            return pending_.empty();
    }
    return false;
}

std::optional<int> LiveSession::waitExit(std::chrono::milliseconds timeout)
{
    return child_->waitExit(timeout);
}

bool LiveSession::running()
{
    return child_->running();
}

std::string LiveSession::errors() const
{
    std::ifstream err(dir_ + "/err");
    std::ostringstream text;
    text << err.rdbuf();
    return text.str();
}

} // namespace avrusbtest
