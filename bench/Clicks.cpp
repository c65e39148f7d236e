// Click to wire: a real click on Ostrevan's ">>" and on Lumivor's first
// check box, until the click's last request reaches the simulated board,
// against the same click on the click floor, whose handler sends the same
// requests through the same device link to the same board.
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Board.h"
#include "Parts.h"
#include "lumivor/Layout.h"
#include "ostrevan/Layout.h"

namespace bench {
namespace {

struct Target {
    std::string name;
    Launch program;
    Launch floor;
    ui::Box box;          // what is clicked, in the client area
    std::size_t perClick; // vendor requests a click sends; the last one ends the figure
};

// Clicks at `x`, `y` on the screen, `clicks` times 80 ms apart, each a press
// and release through XTEST; the time from sending them until the click's
// `perClick`-th request reaches the board.
std::vector<double> clickToWire(Bench& bench, const Recorder& recorder, int x, int y,
                                std::size_t perClick, int clicks)
{
    std::vector<double> latencies;
    bench.session().moveTo(x, y);
    sleepMs(100);
    for (int i = 0; i < clicks; ++i) {
        const std::size_t before = recorder.count();
        const Clock::time_point start = Clock::now();
        bench.session().buttonDown(1);
        bench.session().buttonUp(1);
        auto last = recorder.waitFor(before + perClick, milliseconds(5000));
        if (!last)
            throw std::runtime_error("a click reached the board with fewer requests than expected");
        latencies.push_back(std::chrono::duration<double, std::milli>(last->when - start).count());
        sleepMs(80);
    }
    return latencies;
}

std::vector<double> clicksOn(Bench& bench, const Recorder& recorder, const Launch& launch,
                             const std::vector<std::string>& env, const Target& target, int clicks)
{
    Started started(bench, launch, env);
    if (!started.waitSettled(milliseconds(20000)))
        throw std::runtime_error(launch.label + " did not settle");
    auto window = started.window();
    if (!window)
        throw std::runtime_error(launch.label + ": no window");
    auto latencies = clickToWire(bench, recorder, window->x + target.box.centreX(),
                                 window->y + target.box.centreY(), target.perClick, clicks);
    started.close();
    return latencies;
}

// The benchmark's name in Google Benchmark's output (real time: the request
// waits on the board, not on this process's CPU).
const std::string kRoundTripRun = "vendorRequest/real_time";

// One vendor request's round trip alone, in ms, for scale.
std::optional<Summary> roundTrip(Bench& bench, const std::vector<std::string>& env)
{
    const std::string out = temporaryPath("roundtrip");
    const int repetitions = bench.options().runs;
    harness::ProgramUnderTest child(bench.paths().roundTrip, env, {},
                                    {"--benchmark_repetitions=" + std::to_string(repetitions),
                                     "--benchmark_min_time=0.1",
                                     "--benchmark_report_aggregates_only=true",
                                     "--benchmark_out=" + out, "--benchmark_out_format=json"});
    const auto status = child.process().waitExit(milliseconds(120000));
    const std::string json = readFile(out);
    unlink(out.c_str());
    auto median = benchmarkAggregate(json, kRoundTripRun, "median", "real_time");
    auto min = benchmarkAggregate(json, kRoundTripRun, "min", "real_time");
    auto max = benchmarkAggregate(json, kRoundTripRun, "max", "real_time");
    if (status != 0 || !median || !min || !max) {
        std::cerr << "bench_roundtrip failed\n" << child.process().output();
        return std::nullopt;
    }
    // Google Benchmark reports microseconds here.
    return scaled(Summary{*median, *min, *max, static_cast<std::size_t>(repetitions)}, 1e-3);
}

} // namespace

Section measureClicks(Bench& bench)
{
    const Paths& paths = bench.paths();
    const std::vector<Target> targets = {
        {"`ostrevan` \">>\" to its 2nd request (6, the step period)",
         {"ostrevan", paths.ostrevan, {}, kOstrevanTitle},
         {"click floor, Ostrevan's controls",
          paths.floorWired,
          {"--dialog", "ostrevan"},
          kFloorTitle},
         layout::kPrawo,
         2},
        {"`lumivor` check box \"wyjście B-\" to its request (1, the outputs)",
         {"lumivor", paths.lumivor, {}, kLumivorTitle},
         {"click floor, Lumivor's controls",
          paths.floorWired,
          {"--dialog", "lumivor"},
          kFloorTitle},
         lumivor::layout::kOut1Box,
         1},
    };

    simboard::Testbed testbed;
    testbed.addBoard();
    const std::vector<std::string> env = testbed.childEnvironment();

    Section section;
    bench.progress("click to wire");
    const int clicks = std::max(40, 8 * bench.options().runs);
    // Program and floor take turns, a share of the clicks each time.
    constexpr int kTurns = 4;
    {
        Recorder recorder(testbed);
        for (const Target& target : targets) {
            std::vector<double> program, floor;
            for (int turn = 0; turn < kTurns; ++turn) {
                auto p = clicksOn(bench, recorder, target.program, env, target, clicks / kTurns);
                auto f = clicksOn(bench, recorder, target.floor, env, target, clicks / kTurns);
                program.insert(program.end(), p.begin(), p.end());
                floor.insert(floor.end(), f.begin(), f.end());
            }
            section.figures.push_back(figureOf(
                "4", "Click to wire, " + target.name, "ms", 2, summarize(program),
                "the same click on a floor with the same controls that sends the same requests "
                "through the same device link",
                summarize(floor), {Goal::Kind::RatioAtMost, 0, 1.05}));
        }
    }

    bench.progress("one vendor request alone");
    if (auto alone = roundTrip(bench, env)) {
        section.notes.push_back(
            "For scale: one vendor request's round trip alone through the device link and the "
            "simulated board takes " +
            formatSummary(*alone, 3) +
            " ms (Google Benchmark, real time, back to back from one process); a click also "
            "goes through the X server, GTK and wx before its first request.");
    }
    section.method = {
        "Click to wire: from sending the XTEST press and release to the simulated board "
        "seeing the click's last request (steady_clock in the board's listener), " +
        std::to_string(clicks) +
        " clicks 80 ms apart on each, the program and its floor taking "
        "turns " +
        std::to_string(kTurns) +
        " times, each started afresh on the same testbed "
        "and clicked once settled, at the same place of the same layout."};
    return section;
}

} // namespace bench
