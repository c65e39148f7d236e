// What the benchmark's parts share: the options, the screen they work on,
// the programs they start and how they start them.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Figures.h"
#include "ProgramUnderTest.h"
#include "XSession.h"

namespace bench {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Options {
    int runs = 10;                 // the scale of the pairs each round takes of a wall-clock figure
    int rounds = 5;                // of the wall-clock figures, spread over the run
    int callgrindRuns = 3;         // per instruction figure
    bool verbose = false;          // every sample on standard error
    std::string out;               // the results file, or none
    std::vector<std::string> only; // the parts to measure; empty: all
};

// The executables and the library the benchmark runs, fixed at build time.
struct Paths {
    std::string ostrevan = BENCH_OSTREVAN;
    std::string lumivor = BENCH_LUMIVOR;
    std::string floor = BENCH_FLOOR;
    std::string floorWired = BENCH_FLOOR_WIRED;
    std::string attachLoop = BENCH_ATTACH_LOOP;
    std::string scans = BENCH_SCANS;
    std::string avrusb = BENCH_AVRUSB;
    std::string bare = BENCH_BARE;
    std::string pythonModule = BENCH_PYTHON_DIR; // the folder that holds `avrusb`
    std::string settled = BENCH_SETTLED;

    using Member = std::string Paths::*;
};

const std::string kOstrevanTitle = "Ostrevan";
const std::string kLumivorTitle = "AVR - USB";
const std::string kFloorTitle = "Floor";

// One program to start: the executable, its arguments and its dialog's title.
struct Launch {
    std::string label;
    std::string binary;
    std::vector<std::string> arguments;
    std::string title;
};

// The X session every part works on, the options and the paths.
class Bench {
public:
    explicit Bench(const Options& options);

    const Options& options() const { return options_; }
    const Paths& paths() const { return paths_; }
    harness::XSession& session() { return session_; }

    // A line on standard error: what is measured now.
    void progress(const std::string& what) const;
    // A line on standard error with --verbose: one sample as it is taken.
    void sample(const std::string& what) const;

private:
    Options options_;
    Paths paths_;
    harness::XSession session_;
};

// What the settled mark (Settled.cpp) tells of a program: when it settled,
// on the monotonic clock, its peak resident set size then, and how many
// frames it had drawn.
struct Settled {
    long long nanoseconds = 0;
    long long peakKb = 0;
    long long frames = 0;
};

// A program started for a figure, with the settled mark (Settled.cpp) loaded
// into it: the moment after its start-up when it waits for the operator.
class Started {
public:
    // Starts `launch` with `env` (a testbed's, say), under `wrapper` if one
    // is given.
    Started(Bench& bench, const Launch& launch, const std::vector<std::string>& env,
            const std::vector<std::string>& wrapper = {});
    ~Started();
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    // When this process was started.
    Clock::time_point startedAt() const { return startedAt_; }
    // Waits until it has settled; empty when it did not within `timeout`.
    std::optional<Settled> waitSettled(milliseconds timeout);
    // The start to the settled moment, in ms.
    double millisecondsTo(const Settled& settled) const;
    // Its dialog on the screen.
    std::optional<harness::Window> window(milliseconds timeout = milliseconds(5000));
    // Closes the dialog and waits for the end; kills the program when it
    // does not end.
    void close();
    // Ends it at once.
    void kill() { program_->process().kill(); }
    std::string output() const { return program_->process().output(); }
    pid_t pid() const { return program_->process().pid(); }
    const std::string& label() const { return launch_.label; }

private:
    Bench& bench_;
    Launch launch_;
    Clock::time_point startedAt_;
    std::unique_ptr<harness::ProgramUnderTest> program_;
};

// Takes `runs` samples of each of `variants` in turn, after one sample of
// each that is not kept (the first start of a program fills the caches):
// the i-th samples of all variants are taken together, forwards and
// backwards in turn, so that a drift of the machine touches all alike and
// none is always first. `measure(i)` takes one sample of variant i, or
// throws.
template <typename Sample, typename Measure>
std::vector<std::vector<Sample>> inTurn(std::size_t variants, int runs, Measure measure)
{
    std::vector<std::vector<Sample>> samples(variants);
    for (int run = -1; run < runs; ++run) {
        for (std::size_t k = 0; k < variants; ++k) {
            const std::size_t i = run % 2 == 0 ? k : variants - 1 - k;
            Sample sample = measure(i);
            if (run >= 0)
                samples[i].push_back(sample);
        }
    }
    return samples;
}

// A new empty file's path under /tmp.
std::string temporaryPath(const std::string& stem);

// A new empty folder under /tmp, removed with all it holds when this ends.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& stem);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};
std::string readFile(const std::string& path);
void sleepMs(int ms);

// What callgrind counted in a program from the entry of a function (e.g. the
// application's OnInit()) until it settled: its output file's text, and the
// mark.
struct CountedStart {
    std::string dump;
    Settled settled;
};

// Each of `launchesAndZeroAt` run once under callgrind, counted from the
// entry of its function, two processes at a time; throws when one does not
// settle.
std::vector<CountedStart>
callgrindUntilSettled(Bench& bench,
                      const std::vector<std::pair<Launch, std::string>>& launchesAndZeroAt,
                      const std::vector<std::string>& env);

// What callgrind counted in the program `binary` (a command-line child)
// run with `arguments` to its end, all threads, as its output file's text:
// from its first instruction, or with `function` only inside that function.
// Empty when it failed or did not exit with 0.
std::optional<std::string> callgrindRun(const std::string& binary,
                                        const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& env,
                                        const std::string& function = {});

// Waits until the child `pid`, not yet reaped, has ended, and gives the
// moment this process learnt it (through a pidfd, at once, not at the next
// step of a polling loop); the child is left to be reaped as ever. Empty
// when it did not end within `timeout`.
std::optional<Clock::time_point> waitForEnd(pid_t pid, milliseconds timeout);

} // namespace bench
