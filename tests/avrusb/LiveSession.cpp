#include "LiveSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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
    // Its standard input and output are pipes that the test holds the other
    // ends of; the output's end does not block, so that a read waits only
    // in poll(), with a deadline.
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
        fail("pipe");
    in_ = input[1];
    out_ = output[0];
    fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
    const int err =
        open((dir_.path() + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    spawn::ChildSpec spec;
    spec.argv = {AVRUSB_BINARY};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.environment = spawn::environmentWith(harness::programEnvironment(env));
    spec.stdinFd = input[0];
    spec.stdoutFd = output[1];
    spec.stderrFd = err >= 0 ? err : spawn::kDevNull;
    spec.dropFileAccessOverride = true;
    try {
        child_ = std::make_unique<harness::Process>(spec);
    } catch (...) {
        for (int fd : {input[0], output[1], err})
            close(fd);
        throw;
    }
    for (int fd : {input[0], output[1], err})
        close(fd);
}

LiveSession::~LiveSession()
{
    child_.reset();
    if (in_ >= 0)
        close(in_);
    if (out_ >= 0)
        close(out_);
}

// Loops because write may take just a part of the bytes. After closeInput the descriptor is -1, so
// sending anything then throws.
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
    close(in_);
    in_ = -1;
}

void LiveSession::closeOutput()
{
    if (out_ < 0)
        return;
    close(out_);
    out_ = -1;
}

pid_t LiveSession::pid() const
{
    return child_->pid();
}

bool LiveSession::fill(Clock::time_point deadline)
{
    if (out_ < 0)
        return false;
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

// Leaves what follows the newline for the next call: a\nb gives a and keeps b. An unfinished last
// line is not returned, but stays in pending_.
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
        // The end counts only if nothing is left untaken in pending_; leftover output gives false,
        // as a time-out does.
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
    std::ifstream err(dir_.path() + "/err");
    std::ostringstream text;
    text << err.rdbuf();
    return text.str();
}

} // namespace avrusbtest
