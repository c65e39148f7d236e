#include "Bench.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "Waiting.h"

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

TemporaryFolder::TemporaryFolder(const std::string& stem) : path_("/tmp/bench-" + stem + "-XXXXXX")
{
    if (mkdtemp(path_.data()) == nullptr)
        throw std::runtime_error("cannot make a folder in /tmp");
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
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
    : bench_(bench), launch_(launch)
{
    std::vector<std::string> programEnv = withPreloaded(env, bench.paths().settled);
    programEnv.push_back("BENCH_SETTLED=1");
    startedAt_ = Clock::now();
    program_ = std::make_unique<harness::ProgramUnderTest>(launch.binary, programEnv, wrapper,
                                                           launch.arguments);
}

Started::~Started() = default;

std::optional<Settled> Started::waitSettled(milliseconds timeout)
{
    std::optional<Settled> settled;
    harness::waitUntil(
        [&] {
            const auto found = marks(output(), "settled");
            if (!found.empty() && found.front().size() == 3)
                settled = Settled{found.front()[0], found.front()[1], found.front()[2]};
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

void Started::close()
{
    if (auto window = bench_.session().waitForWindow(launch_.title, milliseconds(5000)))
        bench_.session().close(*window);
    if (!program_->process().waitExit(milliseconds(5000)))
        program_->process().kill();
}

std::vector<CountedStart>
callgrindUntilSettled(Bench& bench,
                      const std::vector<std::pair<Launch, std::string>>& launchesAndZeroAt,
                      const std::vector<std::string>& env)
{
    std::vector<CountedStart> counted(launchesAndZeroAt.size());
    // Two at a time: callgrind runs one thread of a process at a time, and
    // the counts do not depend on how fast the machine is.
    constexpr std::size_t kAtOnce = 2;
    for (std::size_t first = 0; first < counted.size(); first += kAtOnce) {
        const std::size_t end = std::min(counted.size(), first + kAtOnce);
        std::vector<std::string> outs;
        std::vector<std::unique_ptr<Started>> started;
        for (std::size_t i = first; i < end; ++i) {
            const auto& [launch, zeroAt] = launchesAndZeroAt[i];
            outs.push_back(temporaryPath("callgrind"));
            started.push_back(std::make_unique<Started>(
                bench, launch, env,
                std::vector<std::string>{"valgrind", "--tool=callgrind",
                                         "--callgrind-out-file=" + outs.back(),
                                         "--zero-before=" + zeroAt}));
        }
        for (std::size_t i = first; i < end; ++i) {
            Started& one = *started[i - first];
            // The mark dumps the counts (to the out file's first part, ".1")
            // before it prints its line.
            const auto settled = one.waitSettled(milliseconds(240000));
            if (!settled)
                throw std::runtime_error(one.label() + " did not settle under callgrind");
            counted[i] = {readFile(outs[i - first] + ".1"), *settled};
            bench.sample(one.label() + " under callgrind: " +
                         std::to_string(callgrindTotal(counted[i].dump).value_or(0)) +
                         " instructions, " + std::to_string(settled->frames) + " frame(s)");
        }
        for (std::size_t i = first; i < end; ++i) {
            // What comes after the mark is not counted; the program need not
            // close itself.
            started[i - first]->kill();
            unlink(outs[i - first].c_str());
            unlink((outs[i - first] + ".1").c_str());
        }
    }
    return counted;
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
