#include "Bench.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace bench {

Bench::Bench(const Options& options) : options_(options) {}

void Bench::progress(const std::string& what) const
{
    std::cerr << "bench: " << what << "\n";
}

void Bench::sample(const std::string& what) const
{
    if (options_.verbose)
        std::cerr << "  " << what << "\n";
}

std::string temporaryPath(const std::string& stem)
{
    std::string path = "/tmp/bench-" + stem + "-XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    close(fd);
    return path;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(milliseconds(ms));
}

Started::Started(Bench& bench, const Launch& launch, const std::vector<std::string>& env,
                 const std::vector<std::string>& wrapper)
    : bench_(bench), launch_(launch), settledPath_(temporaryPath("settled"))
{
    std::vector<std::string> programEnv = withPreloaded(env, bench.paths().settled);
    programEnv.push_back("BENCH_SETTLED_FILE=" + settledPath_);
    startedAt_ = Clock::now();
    program_ = std::make_unique<harness::ProgramUnderTest>(launch.binary, programEnv, wrapper,
                                                           launch.arguments);
}

Started::~Started()
{
    program_.reset();
    unlink(settledPath_.c_str());
}

std::optional<Settled> Started::waitSettled(milliseconds timeout)
{
    std::optional<Settled> settled;
    harness::waitUntil(
        [&] {
            settled = parseSettled(readFile(settledPath_));
            return settled.has_value() || !program_->process().running();
        },
        timeout);
    if (!settled)
        std::cerr << launch_.label << ": did not settle\n" << output();
    return settled;
}

double Started::millisecondsTo(const Settled& settled) const
{
    const long long started =
        std::chrono::duration_cast<std::chrono::nanoseconds>(startedAt_.time_since_epoch()).count();
    return static_cast<double>(settled.nanoseconds - started) / 1e6;
}

std::optional<harness::Window> Started::window(milliseconds timeout)
{
    return bench_.session().waitForWindow(launch_.title, timeout);
}

void Started::close(const std::string& first)
{
    for (const std::string& title : {first, launch_.title}) {
        if (title.empty())
            continue;
        if (auto window = bench_.session().waitForWindow(title, milliseconds(5000)))
            bench_.session().close(*window);
    }
    if (!program_->process().waitExit(milliseconds(5000)))
        program_->process().kill();
}

std::vector<std::vector<std::string>>
callgrindUntilSettled(Bench& bench,
                      const std::vector<std::pair<Launch, std::string>>& launchesAndZeroAt,
                      const std::vector<std::string>& env, int runs)
{
    struct Task {
        std::size_t launch;
        std::string out;
        std::unique_ptr<Started> started;
    };
    std::vector<std::vector<std::string>> dumps(launchesAndZeroAt.size());
    std::vector<Task> tasks;
    for (int run = 0; run < runs; ++run) {
        for (std::size_t i = 0; i < launchesAndZeroAt.size(); ++i)
            tasks.push_back({i, {}, nullptr});
    }
    // Two at a time: callgrind runs one thread of a process at a time, and
    // the counts do not depend on how fast the machine is.
    constexpr std::size_t kAtOnce = 2;
    for (std::size_t first = 0; first < tasks.size(); first += kAtOnce) {
        const std::size_t end = std::min(tasks.size(), first + kAtOnce);
        for (std::size_t t = first; t < end; ++t) {
            const auto& [launch, zeroAt] = launchesAndZeroAt[tasks[t].launch];
            tasks[t].out = temporaryPath("callgrind");
            tasks[t].started = std::make_unique<Started>(
                bench, launch, env,
                std::vector<std::string>{"valgrind", "--tool=callgrind",
                                         "--callgrind-out-file=" + tasks[t].out,
                                         "--zero-before=" + zeroAt});
        }
        for (std::size_t t = first; t < end; ++t) {
            Task& task = tasks[t];
            // The mark dumps the counts (to the out file's first part, ".1")
            // before it writes the settled line.
            if (task.started->waitSettled(milliseconds(240000))) {
                std::string dump = readFile(task.out + ".1");
                bench.sample(task.started->label() + " under callgrind: " +
                             std::to_string(callgrindTotal(dump).value_or(0)) + " instructions");
                dumps[task.launch].push_back(std::move(dump));
            } else {
                dumps[task.launch].push_back({});
            }
        }
        for (std::size_t t = first; t < end; ++t) {
            // What comes after the mark is not counted; the program need not
            // close itself.
            tasks[t].started->kill();
            tasks[t].started.reset();
            unlink(tasks[t].out.c_str());
            unlink((tasks[t].out + ".1").c_str());
        }
    }
    return dumps;
}

std::optional<std::string> callgrindRun(const std::string& binary,
                                        const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& env,
                                        const std::string& function)
{
    std::string out = temporaryPath("callgrind");
    std::vector<std::string> valgrind{"valgrind", "--tool=callgrind",
                                      "--callgrind-out-file=" + out};
    if (!function.empty())
        valgrind.insert(valgrind.end(), {"--collect-atstart=no", "--toggle-collect=" + function});
    harness::ProgramUnderTest child(binary, env, valgrind, arguments);
    auto status = child.process().waitExit(milliseconds(120000));
    std::string dump = readFile(out);
    unlink(out.c_str());
    if (status != 0 || !callgrindTotal(dump)) {
        std::cerr << "callgrind of " << binary << " failed\n" << child.process().output();
        return std::nullopt;
    }
    return dump;
}

std::optional<Clock::time_point> waitForEnd(pid_t pid, milliseconds timeout)
{
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        throw std::runtime_error("pidfd_open failed for process " + std::to_string(pid));
    pollfd ended{fd, POLLIN, 0};
    int ready;
    do
        ready = poll(&ended, 1, static_cast<int>(timeout.count()));
    while (ready < 0 && errno == EINTR);
    const Clock::time_point now = Clock::now();
    close(fd);
    if (ready <= 0)
        return std::nullopt;
    return now;
}

} // namespace bench
