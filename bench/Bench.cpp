#include "Bench.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "Waiting.h"

namespace bench {

Launch programLaunch(const Paths& paths, const std::string& name)
{
    if (name == "ostrevan")
        return {name, paths.ostrevan, {}, "Ostrevan"};
    return {name, paths.lumivor, {}, "AVR - USB"};
}

Launch floorLaunch(const std::string& label, const std::string& binary, const std::string& name,
                   const std::vector<std::string>& more)
{
    Launch floor{label, binary, {"--dialog", name}, "Floor"};
    floor.arguments.insert(floor.arguments.end(), more.begin(), more.end());
    return floor;
}

void Bench::progress(const std::string& what) const
{
    std::cerr << "bench: " << what << "\n";
}

void Bench::sample(const std::string& what) const
{
    if (options_.verbose)
        std::cerr << "  " << what << "\n";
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

void sleepMs(int ms)
{
    std::this_thread::sleep_for(milliseconds(ms));
}

double msBetween(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

Started::Started(Bench& bench, const Launch& launch, const std::vector<std::string>& env,
                 const std::vector<std::string>& wrapper)
    : bench_(bench), launch_(launch)
{
    std::vector<std::string> programEnv = withPreloaded(env, bench.paths().settled);
    programEnv.push_back("BENCH_SETTLED=1");
    program_ = std::make_unique<harness::ProgramUnderTest>(launch.binary, programEnv, wrapper,
                                                           launch.arguments);
}

Settled Started::waitSettled(milliseconds timeout)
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
        throw std::runtime_error(launch_.label + " did not settle\n" + output());
    return *settled;
}

harness::Window Started::settledWindow()
{
    waitSettled(milliseconds(20000));
    const auto found = bench_.session().waitForWindow(launch_.title, milliseconds(5000));
    if (!found)
        throw std::runtime_error(launch_.label + ": no window");
    return *found;
}

void Started::close()
{
    if (auto window = bench_.session().waitForWindow(launch_.title, milliseconds(5000)))
        bench_.session().close(*window);
    if (!program_->process().waitExit(milliseconds(5000)))
        program_->process().kill();
}

namespace {

std::vector<std::string> callgrindInto(const std::string& out)
{
    return {"valgrind", "--tool=callgrind", "--compress-strings=no", "--callgrind-out-file=" + out};
}

} // namespace

std::vector<CountedStart>
callgrindUntilSettled(Bench& bench,
                      const std::vector<std::pair<Launch, std::string>>& launchesAndZeroAt,
                      const std::vector<std::string>& env)
{
    // Two at a time: callgrind runs one thread at a time, and the counts do
    // not depend on the machine's speed.
    std::vector<CountedStart> counted;
    for (std::size_t first = 0; first < launchesAndZeroAt.size(); first += 2) {
        const std::size_t end = std::min(launchesAndZeroAt.size(), first + 2);
        const TemporaryFolder folder("callgrind");
        std::vector<std::unique_ptr<Started>> started;
        for (std::size_t i = first; i < end; ++i) {
            std::vector<std::string> valgrind =
                callgrindInto(folder.path() + "/" + std::to_string(i));
            valgrind.push_back("--zero-before=" + launchesAndZeroAt[i].second);
            started.push_back(
                std::make_unique<Started>(bench, launchesAndZeroAt[i].first, env, valgrind));
        }
        for (std::size_t i = first; i < end; ++i) {
            Started& one = *started[i - first];
            // The mark dumps the counts (to the file's first part, ".1")
            // before it prints its line.
            const Settled settled = one.waitSettled(milliseconds(240000));
            counted.push_back(
                {readFile(folder.path() + "/" + std::to_string(i) + ".1"), settled.frames});
            bench.sample(one.label() + " under callgrind: " +
                         std::to_string(callgrindTotal(counted.back().dump).value_or(0)) +
                         " instructions, " + std::to_string(settled.frames) + " frame(s)");
            one.kill();
        }
    }
    return counted;
}

std::string callgrindRun(const std::string& binary, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& env, const std::string& function)
{
    const TemporaryFolder folder("callgrind");
    const std::string out = folder.path() + "/out";
    std::vector<std::string> valgrind = callgrindInto(out);
    if (!function.empty())
        valgrind.insert(valgrind.end(), {"--collect-atstart=no", "--toggle-collect=" + function});
    harness::ProgramUnderTest child(binary, env, valgrind, arguments);
    const auto status = child.process().waitExit(milliseconds(120000));
    std::string dump = readFile(out);
    if (status != 0 || !callgrindTotal(dump))
        throw std::runtime_error("callgrind of " + binary + " failed\n" + child.process().output());
    return dump;
}

std::optional<Ended> waitForEnd(pid_t pid, milliseconds timeout)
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
    // The kernel's waitid() also gives the zombie's resources, which glibc's
    // leaves out; WNOWAIT leaves it to be reaped.
    siginfo_t info{};
    rusage usage{};
    syscall(SYS_waitid, P_PID, pid, &info, WEXITED | WNOWAIT, &usage);
    return Ended{now, usage.ru_maxrss};
}

} // namespace bench
