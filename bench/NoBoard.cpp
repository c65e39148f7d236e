// Without a board: the attach loop (100 discovery calls that find nothing)
// against the device library's own 100 enumerations, at 16 and at 100 other
// devices.
#include <stdexcept>
#include <string>
#include <vector>

#include "Board.h"
#include "Parts.h"

namespace bench {
namespace {

// The other devices on the smaller and the larger bus.
constexpr int kFewOthers = 16;
constexpr int kManyOthers = 100;

// A run costs milliseconds, so the wall times take this many pairs for each
// of the runs per wall-clock figure (--runs).
constexpr int kPairsPerRun = 30;

struct Enumeration {
    std::vector<double> instructions; // millions, without the stand-ins
    std::vector<double> standIns;     // millions, in the stand-ins
    std::vector<double> milliseconds;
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
    const int pairs = kPairsPerRun * bench.options().runs;
    const auto times = inTurn<double>(children.size(), pairs, [&](std::size_t c) {
        harness::ProgramUnderTest child(children[c].first, env);
        const auto status = child.process().waitExit(milliseconds(30000));
        const auto elapsed = marks(child.process().output(), "elapsed");
        if (status != 0 || elapsed.size() != 1 || elapsed[0].size() != 1)
            throw std::runtime_error(children[c].first + " failed\n" + child.process().output());
        return static_cast<double>(elapsed[0][0]) / 1e6;
    });
    std::pair<Enumeration, Enumeration> result;
    for (std::size_t c = 0; c < children.size(); ++c) {
        Enumeration& e = c == 0 ? result.first : result.second;
        e.instructions = own[c];
        e.standIns = standIns[c];
        e.milliseconds = times[c];
    }
    return result;
}

} // namespace

Section measureWithoutBoard(Bench& bench)
{
    Section section;
    const Goal goal{Goal::Kind::RatioAtMost, 0, 1.05};
    std::string standInNote;
    for (int others : {kFewOthers, kManyOthers}) {
        bench.progress("attach loop and library enumeration, " + std::to_string(others) +
                       " other devices");
        const auto [loop, library] = enumerate(bench, others);
        const std::string bus = std::to_string(others) + " other devices";
        const std::string baseline = "libusb_init() + 100 × libusb_get_device_list(), same bus";
        const std::string loopName = "Attach loop without a board (100 discovery calls), " + bus;
        section.figures.push_back({"3", loopName + ": instructions, umockdev left out", "M instr.",
                                   2, loop.instructions, baseline, library.instructions, goal});
        section.figures.push_back({"3", loopName + ": wall time under umockdev", "ms", 2,
                                   loop.milliseconds, baseline, library.milliseconds, goal});

        standInNote += (standInNote.empty() ? "" : "; ") + bus + ": " +
                       formatNumber(summarize(loop.standIns).median, 2) +
                       " M in the attach loop, " +
                       formatNumber(summarize(library.standIns).median, 2) + " M in the library's";
    }
    section.notes.push_back(
        "What umockdev adds inside the process, left out of the instruction rows above: " +
        standInNote +
        " (its preload library's own instructions: redirecting paths to its "
        "files, standing in for netlink). The kernel's work is in no "
        "instruction figure; the wall times include both.");

    section.method = {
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
            std::to_string(kPairsPerRun * bench.options().runs) +
            " of each, taking turns after one of each not counted); its system calls reach the "
            "real kernel, on umockdev's "
            "files in /tmp instead of sysfs and through umockdev's wrappers.",
    };
    return section;
}

} // namespace bench
