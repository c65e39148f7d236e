#include "Bench.h"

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
            if (!found.empty() && found.front().size() == 2)
                settled = Settled{found.front()[0], found.front()[1]};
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

// Allows up to 5 s for the dialog to be found and another 5 s for the program to end. Without a
// dialog it still waits for the end before it kills.
void Started::close()
{
    if (auto window = bench_.session().waitForWindow(launch_.title, milliseconds(5000)))
        bench_.session().close(*window);
    if (!program_->process().waitExit(milliseconds(5000)))
        program_->process().kill();
}

std::vector<std::string> callgrindInto(const std::string& out)
{
    return {"valgrind", "--tool=callgrind", "--compress-strings=no", "--callgrind-out-file=" + out};
}

Recorder::Recorder(simboard::Testbed& testbed) : testbed_(testbed)
{
    testbed_.setListener([this](const simboard::Request& request) {
        const auto now = Clock::now();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (request.isVendor())
                arrivals_.push_back({now, request});
        }
        changed_.notify_all();
    });
}

Recorder::~Recorder()
{
    testbed_.setListener(nullptr);
}

std::size_t Recorder::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return arrivals_.size();
}

std::optional<Recorder::Arrival> Recorder::waitFor(std::size_t count, milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return arrivals_.size() >= count; }))
        return std::nullopt;
    return arrivals_[count - 1];
}

std::vector<Recorder::Arrival> Recorder::arrivals() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return arrivals_;
}

} // namespace bench
