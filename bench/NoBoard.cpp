// Without a board: each program's start-up up to its no-device box, against
// its floor showing the same box; and the attach loop (100 discovery calls
// that find nothing) against the device library's own 100 enumerations, at
// 16 and at 100 other devices.
#include <stdexcept>
#include <string>
#include <vector>

#include "Board.h"
#include "Parts.h"

namespace bench {
namespace {

// The other devices of the start-up figures and the smaller bus.
constexpr int kFewOthers = 16;
constexpr int kManyOthers = 100;

double toBox(Bench& bench, const Launch& launch, const std::vector<std::string>& env)
{
    bench.watcher().reset();
    Started started(bench, launch, env);
    auto shown = bench.watcher().waitFor(kErrorTitle, Clock::now() + std::chrono::seconds(20));
    if (!shown)
        throw std::runtime_error(launch.label + ": no window \"" + kErrorTitle + "\"\n" +
                                 started.output());
    const double ms =
        std::chrono::duration<double, std::milli>(shown->when - started.startedAt()).count();
    bench.sample(launch.label + " to its box: " + formatNumber(ms, 1) + " ms");
    started.close(kErrorTitle);
    return ms;
}

struct Enumeration {
    Summary instructions; // millions, without the stand-ins
    Summary standIns;     // millions, in the stand-ins
    Summary milliseconds;
};

// The attach loop and the library's enumeration on one bus.
std::pair<Enumeration, Enumeration> enumerate(Bench& bench, int others)
{
    simboard::Testbed testbed;
    addOthers(testbed, others);
    const std::vector<std::string> env = umockdevOnly(testbed);
    const Paths& paths = bench.paths();
    const std::vector<std::pair<std::string, std::string>> children = {
        {paths.attachLoop, "bench_attach_loop"}, {paths.scans, "bench_scan_calls"}};

    std::vector<std::vector<double>> own(2), standIns(2);
    for (int run = 0; run < bench.options().callgrindRuns; ++run) {
        for (std::size_t c = 0; c < children.size(); ++c) {
            const auto dump = callgrindRun(children[c].first, {}, env, children[c].second);
            if (!dump)
                throw std::runtime_error("callgrind of " + children[c].first + " failed");
            const auto costs = callgrindSelfByObject(*dump);
            const std::uint64_t all = totalWithout(costs, {});
            const std::uint64_t kept = totalWithout(costs, kStandIns);
            own[c].push_back(static_cast<double>(kept) / 1e6);
            standIns[c].push_back(static_cast<double>(all - kept) / 1e6);
        }
    }
    const auto times = inTurn<double>(children.size(), bench.options().runs, [&](std::size_t c) {
        harness::ProgramUnderTest child(children[c].first, env);
        const auto status = child.process().waitExit(milliseconds(30000));
        const auto ns = reportedNumber(child.process().output(), "elapsed_ns");
        if (status != 0 || !ns)
            throw std::runtime_error(children[c].first + " failed\n" + child.process().output());
        return *ns / 1e6;
    });
    std::pair<Enumeration, Enumeration> result;
    for (std::size_t c = 0; c < children.size(); ++c) {
        Enumeration& e = c == 0 ? result.first : result.second;
        e.instructions = summarize(own[c]);
        e.standIns = summarize(standIns[c]);
        e.milliseconds = summarize(times[c]);
    }
    return result;
}

} // namespace

Section measureWithoutBoard(Bench& bench)
{
    Section section;
    const Paths& paths = bench.paths();

    bench.progress("start-up without a board");
    {
        simboard::Testbed testbed;
        addOthers(testbed, kFewOthers);
        const std::vector<std::string> env = testbed.childEnvironment();
        const std::vector<Launch> launches = {
            {"ostrevan without a board", paths.ostrevan, {}, kOstrevanTitle},
            {"floor, Ostrevan's controls, with the box",
             paths.floor,
             {"--dialog", "ostrevan", "--message"},
             kFloorTitle},
            {"lumivor without a board", paths.lumivor, {}, kLumivorTitle},
            {"floor, Lumivor's controls, with the box",
             paths.floor,
             {"--dialog", "lumivor", "--message"},
             kFloorTitle},
        };
        const auto times =
            inTurn<double>(launches.size(), bench.options().runs,
                           [&](std::size_t i) { return toBox(bench, launches[i], env); });
        for (std::size_t p = 0; p < 2; ++p) {
            section.figures.push_back(
                figureOf("3",
                         "Start-up without a board (100 attempts) to the no-device box, `" +
                             std::string(p == 0 ? "ostrevan" : "lumivor") + "`, " +
                             std::to_string(kFewOthers) + " other devices",
                         "ms", 1, summarize(times[2 * p]),
                         "floor: the same controls showing the same box, no USB",
                         summarize(times[2 * p + 1])));
        }
    }

    const Goal goal{Goal::Kind::RatioAtMost, 0, 1.05};
    std::string standInNote;
    for (int others : {kFewOthers, kManyOthers}) {
        bench.progress("attach loop and library enumeration, " + std::to_string(others) +
                       " other devices");
        const auto [loop, library] = enumerate(bench, others);
        const std::string bus = std::to_string(others) + " other devices";
        const std::string baseline = "libusb_init() + 100 × libusb_get_device_list(), same bus";
        const std::string loopName = "Attach loop without a board (100 discovery calls), " + bus;
        section.figures.push_back(figureOf("3", loopName + ": instructions, umockdev left out",
                                           "M instr.", 2, loop.instructions, baseline,
                                           library.instructions, goal));
        section.figures.push_back(figureOf("3", loopName + ": wall time under umockdev", "ms", 2,
                                           loop.milliseconds, baseline, library.milliseconds,
                                           goal));

        standInNote += (standInNote.empty() ? "" : "; ") + bus + ": " +
                       formatNumber(loop.standIns.median, 2) + " M in the attach loop, " +
                       formatNumber(library.standIns.median, 2) + " M in the library's";
    }
    section.notes.push_back(
        "What umockdev adds inside the process, left out of the instruction rows above: " +
        standInNote +
        " (its preload library's own instructions: redirecting paths to its "
        "files, standing in for netlink). The kernel's work is in no "
        "instruction figure; the wall times include both.");

    section.method = {
        "Without a board, start-up: from just before the fork to the X server's MapNotify of "
        "the box \"Błąd!\" (SubstructureNotify on the root window); the floor shows the "
        "programs' own no-device box right after its dialog. The variants take turns, " +
            std::to_string(bench.options().runs) + " runs each after one not counted.",
        "Attach loop: `bench_attach_loop` calls `usbfun::attachBoard(nawiaz_kontakt)` as the "
        "programs do (100 discovery calls, none finding the board); the baseline "
        "`bench_scans` calls `libusb_init()` and 100 × `libusb_get_device_list()` and "
        "`libusb_free_device_list()`. Each runs in a process of its own on the same testbed "
        "(no board; the other devices half on bus 1, half on bus 2) under umockdev's preload "
        "library only: the simulator's scan counting, which waits for the testbed at every "
        "enumeration, is not loaded.",
        "Attach loop instructions: callgrind inside the function (all threads), counted per "
        "object; umockdev's library is left out and the kernel is never counted, so what "
        "remains is what the process runs on a real machine: our code, libusb, libudev, the C "
        "library. " +
            std::to_string(bench.options().callgrindRuns) +
            " runs each. Wall time: steady_clock around the same function in native runs (" +
            std::to_string(bench.options().runs) +
            " each, taking turns); its system calls reach the real kernel, on umockdev's "
            "files in /tmp instead of sysfs and through umockdev's wrappers.",
    };
    return section;
}

} // namespace bench
