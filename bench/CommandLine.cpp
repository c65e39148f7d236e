// The command-line tool: `avrusb stop` from the start of its process to its
// exit, against a bare libusb-1.0 program that makes the same transfer on the
// same simulated board (BareStop.cpp), in wall time and in instructions; and
// `avrusb list` among other devices and several boards, reported alone.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Board.h"
#include "Parts.h"

namespace bench {
namespace {

// The bus of the list figure.
constexpr int kListOthers = 16;
constexpr int kListBoards = 4;

// A run costs milliseconds, so the wall times take this many samples for
// each of the runs per wall-clock figure (--runs).
constexpr int kSamplesPerRun = 5;

// From just before the fork until this process learns that the child has
// ended, in ms; throws when it fails or does not end.
double startToExit(Bench& bench, const Launch& launch, const std::vector<std::string>& env)
{
    const Clock::time_point start = Clock::now();
    harness::ProgramUnderTest child(launch.binary, env, {}, launch.arguments);
    const auto ended = waitForEnd(child.process().pid(), milliseconds(30000));
    const auto status = child.process().waitExit(milliseconds(5000));
    if (!ended || status != 0)
        throw std::runtime_error(launch.label + " failed (" +
                                 (status ? "status " + std::to_string(*status) : "no end") + ")\n" +
                                 child.process().output());
    const double ms = std::chrono::duration<double, std::milli>(*ended - start).count();
    bench.sample(launch.label + ": " + formatNumber(ms, 2) + " ms");
    return ms;
}

// What callgrind counted in each of `launches`, run to its end, by object:
// `runs` runs each.
std::vector<std::vector<std::map<std::string, std::uint64_t>>>
costsByObject(Bench& bench, const std::vector<Launch>& launches,
              const std::vector<std::string>& env)
{
    std::vector<std::vector<std::map<std::string, std::uint64_t>>> costs(launches.size());
    for (int run = 0; run < bench.options().callgrindRuns; ++run) {
        for (std::size_t i = 0; i < launches.size(); ++i) {
            const auto dump = callgrindRun(launches[i].binary, launches[i].arguments, env);
            if (!dump)
                throw std::runtime_error("callgrind of " + launches[i].label + " failed");
            costs[i].push_back(callgrindSelfByObject(*dump));
            bench.sample(launches[i].label + " under callgrind: " +
                         std::to_string(totalWithout(costs[i].back(), kStandIns)) +
                         " instructions without umockdev's");
        }
    }
    return costs;
}

// Millions of instructions in each run, without the stand-ins, and in them.
std::pair<Summary, Summary> millions(const std::vector<std::map<std::string, std::uint64_t>>& runs)
{
    std::vector<double> own, standIns;
    for (const auto& costs : runs) {
        const std::uint64_t kept = totalWithout(costs, kStandIns);
        own.push_back(static_cast<double>(kept) / 1e6);
        standIns.push_back(static_cast<double>(totalWithout(costs, {}) - kept) / 1e6);
    }
    return {summarize(own), summarize(standIns)};
}

// The relocations the dynamic loader makes in one run of `launch`
// (LD_DEBUG=statistics); empty when the run failed.
std::optional<long> relocations(const Launch& launch, std::vector<std::string> env)
{
    env.push_back("LD_DEBUG=statistics");
    harness::ProgramUnderTest child(launch.binary, env, {}, launch.arguments);
    if (child.process().waitExit(milliseconds(30000)) != 0)
        return std::nullopt;
    return loaderStatistic(child.process().output(), "final number of relocations");
}

std::string millionsText(std::uint64_t events)
{
    return formatNumber(static_cast<double>(events) / 1e6, 2) + " M";
}

// Where `measured`'s instructions go beyond `baseline`'s, by object (the
// median of the runs): the objects that cost most beyond it, and the
// libraries that only `measured` runs code in.
std::string whereBeyond(const Launch& measured, const Launch& baseline,
                        const std::vector<std::map<std::string, std::uint64_t>>& measuredRuns,
                        const std::vector<std::map<std::string, std::uint64_t>>& baselineRuns)
{
    const auto list =
        byObjectBeyond(medianByObject(measuredRuns), medianByObject(baselineRuns), kStandIns);
    const auto fileName = [](const std::string& path) {
        return path.substr(path.find_last_of('/') + 1);
    };
    constexpr std::size_t kNamed = 5;
    std::string largest, only;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const ObjectCosts& costs = list[i];
        if (i < kNamed)
            largest += (largest.empty() ? "" : "; ") + ("`" + costs.object + "` ") +
                       millionsText(costs.measured) + " against " + millionsText(costs.baseline);
        if (costs.baseline == 0 && costs.measured > 0 && costs.object != fileName(measured.binary))
            only += (only.empty() ? "`" : "`, `") + costs.object;
    }
    return "Where `" + measured.label + "`'s instructions go beyond the " + baseline.label +
           "'s, by object (median of the runs): " + largest + ". Libraries that only `" +
           measured.label + "` runs code in: " + (only.empty() ? "none" : only + "`") + ".";
}

} // namespace

Section measureCommandLine(Bench& bench)
{
    Section section;
    const Paths& paths = bench.paths();
    const int wallRuns = kSamplesPerRun * bench.options().runs;

    bench.progress("avrusb stop against a bare transfer");
    simboard::Testbed stopBed;
    stopBed.addBoard();
    const std::vector<std::string> stopEnv = umockdevOnly(stopBed);
    const std::vector<Launch> stop = {
        {"avrusb stop", paths.avrusb, {"stop"}, {}},
        {"bare program", paths.bareStop, {}, {}},
    };
    const auto stopTimes = inTurn<double>(
        stop.size(), wallRuns, [&](std::size_t i) { return startToExit(bench, stop[i], stopEnv); });
    const auto stopCosts = costsByObject(bench, stop, stopEnv);
    const auto [avrusbOwn, avrusbStandIns] = millions(stopCosts[0]);
    const auto [bareOwn, bareStandIns] = millions(stopCosts[1]);
    const auto avrusbRelocations = relocations(stop[0], stopEnv);
    const auto bareRelocations = relocations(stop[1], stopEnv);

    bench.progress("avrusb list, " + std::to_string(kListBoards) + " boards among " +
                   std::to_string(kListOthers) + " other devices");
    simboard::Testbed listBed;
    addOthers(listBed, kListOthers);
    for (int i = 0; i < kListBoards; ++i)
        listBed.addBoard();
    const std::vector<std::string> listEnv = umockdevOnly(listBed);
    const std::vector<Launch> list = {{"avrusb list", paths.avrusb, {"list"}, {}}};
    const auto listTimes = inTurn<double>(
        list.size(), wallRuns, [&](std::size_t i) { return startToExit(bench, list[i], listEnv); });
    const auto listCosts = costsByObject(bench, list, listEnv);
    const auto [listOwn, listStandIns] = millions(listCosts[0]);

    const Goal goal{Goal::Kind::RatioAtMost, 0, 1.2};
    const std::string bare = "bare libusb-1.0 program: the same transfer, claim and release, "
                             "same board";
    const std::string stopName = "`avrusb stop` (request 6 value 0), process start to exit";
    section.figures.push_back(figureOf("6", stopName + ": wall time under umockdev", "ms", 2,
                                       summarize(stopTimes[0]), bare, summarize(stopTimes[1]),
                                       goal));
    section.figures.push_back(figureOf("6", stopName + ": instructions, umockdev left out",
                                       "M instr.", 2, avrusbOwn, bare, bareOwn, goal));
    const std::string listName = "`avrusb list`, " + std::to_string(kListBoards) +
                                 " boards among " + std::to_string(kListOthers) +
                                 " other devices, process start to exit";
    section.figures.push_back(figureOf("6", listName + ": wall time under umockdev", "ms", 2,
                                       summarize(listTimes[0]), {}, {}));
    section.figures.push_back(figureOf("6", listName + ": instructions, umockdev left out",
                                       "M instr.", 2, listOwn, {}, {}));

    section.notes = {
        "The bare program makes the same requests on the wire as `avrusb stop`: it claims "
        "interface 0 before the transfer and releases it after, as avrusb does (to find out "
        "that another program holds the board), so both put the same claim, request and "
        "release through umockdev to the board, and the figure is what avrusb costs beyond "
        "them. It also ends the library (`libusb_exit()`), which avrusb leaves to the end of "
        "the process.",
        whereBeyond(stop[0], stop[1], stopCosts[0], stopCosts[1]) + " The dynamic loader makes " +
            (avrusbRelocations ? std::to_string(*avrusbRelocations) : "n/a") +
            " relocations in `avrusb stop` and " +
            (bareRelocations ? std::to_string(*bareRelocations) : "n/a") +
            " in the bare program (LD_DEBUG=statistics, one run each, the preload library's "
            "included).",
        "What umockdev adds inside the process, left out of the instruction rows of group 6: " +
            formatNumber(avrusbStandIns.median, 2) + " M in `avrusb stop`, " +
            formatNumber(bareStandIns.median, 2) + " M in the bare program, " +
            formatNumber(listStandIns.median, 2) + " M in `avrusb list`.",
    };

    section.method = {
        "Command line, `avrusb stop`: avrusb as built (Release), against `bench_bare_stop`, "
        "which calls `libusb_init()`, takes one device list, opens the first device with the "
        "board's IDs, claims interface 0, sends request 6 value 0 (type 0xC0, index 0, 12 "
        "bytes, 5000 ms), releases the interface, closes the board and calls `libusb_exit()`. "
        "Both are built by the same compiler with the same flags; each loads what it links "
        "(avrusb: libusb-1.0 and the C++ runtime; the bare program: libusb-1.0). Both are "
        "started by `harness::ProgramUnderTest` (C locale) on the same testbed, the board "
        "behind the root hub, under umockdev's preload library only, and must exit with 0.",
        "Command line, wall time: from just before the fork until the benchmark learns of the "
        "exit (poll() on a pidfd of the child, woken by the kernel), " +
            std::to_string(wallRuns) + " runs of each (" + std::to_string(kSamplesPerRun) +
            " × the runs per wall-clock figure), taking turns after one of each not counted. "
            "The board's side (umockdev's ioctl socket to the testbed in the benchmark's "
            "process) is in it, alike for both.",
        "Command line, instructions: callgrind over the whole process, from its first "
        "instruction (the dynamic loader) to its exit, all threads, counted per object; "
        "umockdev's library is left out and the kernel is never counted, as in the attach "
        "loop's rows. " +
            std::to_string(bench.options().callgrindRuns) + " runs each.",
        "Command line, `avrusb list`: " + std::to_string(kListBoards) + " openable boards after " +
            std::to_string(kListOthers) +
            " other devices (half on bus 1, half on bus 2), timed and counted as `avrusb stop`; "
            "it opens each board, reads its two strings, claims and releases interface 0 and "
            "closes it.",
    };
    return section;
}

} // namespace bench
