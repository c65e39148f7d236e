// What the benchmark's parts share, and the parts.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Figures.h"
#include "ProgramUnderTest.h"
#include "SimBoard.h"
#include "TemporaryFolder.h"
#include "XSession.h"

namespace bench {

using Clock = std::chrono::steady_clock;
using harness::TemporaryFolder;
using std::chrono::milliseconds;

struct Options {
    int runs = 10;                 // the scale of the pairs a round takes of a wall-clock figure
    int rounds = 5;                // of the wall-clock figures, spread over the run
    int callgrindRuns = 3;         // per instruction figure
    bool verbose = false;          // every sample on standard error
    std::string out;               // the report's file, or none
    std::vector<std::string> only; // the parts to measure; empty: all
};

// Fixed at build time.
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
    std::string mqttMoves = BENCH_MQTT_MOVES; // empty where the MQTT bridge is not built
};

struct Launch {
    std::string label;
    std::string binary;
    std::vector<std::string> arguments;
    std::string title;
};

// A program by its name ("ostrevan", "lumivor"), and a floor (`binary`) with
// that program's controls.
Launch programLaunch(const Paths& paths, const std::string& name);
Launch floorLaunch(const std::string& label, const std::string& binary, const std::string& name,
                   const std::vector<std::string>& more = {});

class Bench {
public:
    explicit Bench(const Options& options) : options_(options) {}

    const Options& options() const { return options_; }
    const Paths& paths() const { return paths_; }
    harness::XSession& session() { return session_; }
    // On standard error: what is measured now; with --verbose, each sample.
    void progress(const std::string& what) const;
    void sample(const std::string& what) const;

private:
    Options options_;
    Paths paths_;
    harness::XSession session_;
};

// A part takes its wall-clock runs in rounds spread over the whole run, and
// what the clock does not decide (the instructions) as it finishes.
class Part {
public:
    virtual ~Part() = default;
    virtual void round(int round) = 0;
    virtual std::vector<Figure> finish() = 0;
};

std::unique_ptr<Part> startupPart(Bench& bench);
std::unique_ptr<Part> attachPart(Bench& bench);
std::unique_ptr<Part> clicksPart(Bench& bench);
std::unique_ptr<Part> dragPart(Bench& bench);
std::unique_ptr<Part> commandLinePart(Bench& bench);

// What the settled mark (Settled.cpp) tells of a program.
struct Settled {
    long long peakKb = 0;
    long long frames = 0;
};

// A program started with the settled mark loaded, under `wrapper` if given.
class Started {
public:
    Started(Bench& bench, const Launch& launch, const std::vector<std::string>& env,
            const std::vector<std::string>& wrapper = {});

    // Throws, with the program's output, when it does not settle in time.
    Settled waitSettled(milliseconds timeout);
    // Waits until it has settled and its dialog is mapped; throws otherwise.
    harness::Window settledWindow();
    // Closes the dialog and waits for the end; kills it if it does not end.
    void close();
    void kill() { program_->process().kill(); }
    std::string output() const { return program_->process().output(); }

private:
    Bench& bench_;
    Launch launch_;
    std::unique_ptr<harness::ProgramUnderTest> program_;
};

// `runs` samples of each of `variants` (`measure(i)` takes one of variant
// i), in turn as README.md's "Pairs and rounds" says, so that a drift of the
// machine touches all alike.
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

void sleepMs(int ms);
// valgrind's command line for callgrind writing its counts to `out`.
std::vector<std::string> callgrindInto(const std::string& out);
double msBetween(Clock::time_point start, Clock::time_point end);

// The vendor requests stamped as they reach the simulated board, from the
// making of a Recorder until its end.
class Recorder {
public:
    struct Arrival {
        Clock::time_point when;
        simboard::Request request;
    };

    explicit Recorder(simboard::Testbed& testbed);
    ~Recorder();

    std::size_t count() const;
    // Waits until `count` requests have arrived; the last of them.
    std::optional<Arrival> waitFor(std::size_t count, milliseconds timeout) const;
    std::vector<Arrival> arrivals() const;

private:
    simboard::Testbed& testbed_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Arrival> arrivals_;
};

} // namespace bench
