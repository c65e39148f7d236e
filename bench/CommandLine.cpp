// The command-line tool: a piece of work done by a child program run to its
// end (some times in a row), against another way of doing the same work on
// the same simulated board, in wall time and in instructions. Today:
// `avrusb stop` against a bare libusb-1.0 program making the same transfer
// (BareStop.cpp), and `avrusb list` among other devices and several boards,
// reported alone. A new row is one more entry in works().
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Board.h"
#include "Parts.h"

namespace bench {
namespace {

using Costs = std::map<std::string, std::uint64_t>;

// One way of doing the work: a program run to its end `times` times in a
// row, each run after the end of the one before.
struct Way {
    Launch launch;
    int times = 1;
};

// A piece of work measured one way, against another way or alone.
struct Work {
    std::string name; // for the rows
    std::function<void(simboard::Testbed&)> bus;
    Way measured;
    std::optional<Way> baseline;
    std::string baselineName;
    Goal wallGoal;
    Goal instructionGoal;
};

// The bus of the list figure.
constexpr int kListOthers = 16;
constexpr int kListBoards = 4;

std::vector<Work> works(const Paths& paths)
{
    const Goal stopGoal{Goal::Kind::RatioAtMost, 0, 1.2};
    return {
        {"`avrusb stop` (request 6 value 0), process start to exit",
         [](simboard::Testbed& testbed) { testbed.addBoard(); },
         {{"avrusb stop", paths.avrusb, {"stop"}, {}}},
         Way{{"bare program", paths.bareStop, {}, {}}},
         "bare libusb-1.0 program: the same transfer, claim and release, same board",
         stopGoal,
         stopGoal},
        {"`avrusb list`, " + std::to_string(kListBoards) + " boards among " +
             std::to_string(kListOthers) + " other devices, process start to exit",
         [](simboard::Testbed& testbed) {
             addOthers(testbed, kListOthers);
             for (int i = 0; i < kListBoards; ++i)
                 testbed.addBoard();
         },
         {{"avrusb list", paths.avrusb, {"list"}, {}}},
         std::nullopt,
         {},
         {},
         {}},
    };
}

// A run costs milliseconds, so each round takes this many pairs for each unit
// of --runs.
constexpr int kPairsPerRun = 10;

// From just before the first fork until this process learns that the last
// run has ended, in ms; throws when a run fails or does not end.
double startToExit(Bench& bench, const Way& way, const std::vector<std::string>& env)
{
    const Clock::time_point start = Clock::now();
    std::optional<Clock::time_point> ended;
    for (int i = 0; i < way.times; ++i) {
        harness::ProgramUnderTest child(way.launch.binary, env, {}, way.launch.arguments);
        ended = waitForEnd(child.process().pid(), milliseconds(30000));
        const auto status = child.process().waitExit(milliseconds(5000));
        if (!ended || status != 0)
            throw std::runtime_error(way.launch.label + " failed (" +
                                     (status ? "status " + std::to_string(*status) : "no end") +
                                     ")\n" + child.process().output());
    }
    const double ms = std::chrono::duration<double, std::milli>(*ended - start).count();
    bench.sample(way.launch.label + ": " + formatNumber(ms, 2) + " ms");
    return ms;
}

// What callgrind counted in one run of `way`, by object, `runs` times.
std::vector<Costs> costsByObject(Bench& bench, const Way& way, const std::vector<std::string>& env)
{
    std::vector<Costs> costs;
    for (int run = 0; run < bench.options().callgrindRuns; ++run) {
        const auto dump = callgrindRun(way.launch.binary, way.launch.arguments, env);
        if (!dump)
            throw std::runtime_error("callgrind of " + way.launch.label + " failed");
        costs.push_back(callgrindSelfByObject(*dump));
        bench.sample(way.launch.label +
                     " under callgrind: " + std::to_string(totalWithout(costs.back(), kStandIns)) +
                     " instructions without umockdev's");
    }
    return costs;
}

// Millions of instructions of the whole way (one run's times its runs)
// without the stand-ins.
std::vector<double> millions(const std::vector<Costs>& runs, int times)
{
    std::vector<double> own;
    for (const Costs& costs : runs)
        own.push_back(static_cast<double>(totalWithout(costs, kStandIns)) * times / 1e6);
    return own;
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
// median of the runs): the objects that cost most beyond it, the libraries
// that only `measured` runs code in, and the dynamic loader's relocations.
std::string whereBeyond(const Launch& measured, const Launch& baseline,
                        const std::vector<Costs>& measuredRuns,
                        const std::vector<Costs>& baselineRuns, const std::vector<std::string>& env)
{
    const auto list =
        byObjectBeyond(medianByObject(measuredRuns), medianByObject(baselineRuns), kStandIns);
    const std::string own = measured.binary.substr(measured.binary.find_last_of('/') + 1);
    constexpr std::size_t kNamed = 5;
    std::string largest, only;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const ObjectCosts& costs = list[i];
        if (i < kNamed)
            largest += (largest.empty() ? "" : "; ") + ("`" + costs.object + "` ") +
                       millionsText(costs.measured) + " against " + millionsText(costs.baseline);
        if (costs.baseline == 0 && costs.measured > 0 && costs.object != own)
            only += (only.empty() ? "`" : "`, `") + costs.object;
    }
    const auto number = [](std::optional<long> n) { return n ? std::to_string(*n) : "n/a"; };
    return "Where `" + measured.label + "`'s instructions go beyond the " + baseline.label +
           "'s, by object (median of the runs): " + largest + ". Libraries that only `" +
           measured.label + "` runs code in: " + (only.empty() ? "none" : only + "`") +
           ". The dynamic loader makes " + number(relocations(measured, env)) +
           " relocations in `" + measured.label + "` and " + number(relocations(baseline, env)) +
           " in the " + baseline.label +
           " (LD_DEBUG=statistics, one run each, the preload library's included).";
}

class CommandLinePart : public Part {
public:
    explicit CommandLinePart(Bench& bench) : bench_(bench), works_(works(bench.paths()))
    {
        for (const Work& work : works_)
            times_.push_back(std::vector<std::vector<double>>(work.baseline ? 2 : 1));
        rounds_.resize(works_.size());
    }

    void round(int round) override
    {
        for (std::size_t w = 0; w < works_.size(); ++w) {
            const std::vector<Way> ways = waysOf(works_[w]);
            simboard::Testbed testbed;
            works_[w].bus(testbed);
            const std::vector<std::string> env = umockdevOnly(testbed);
            const auto times = inTurn<double>(ways.size(), pairs(), [&](std::size_t i) {
                return startToExit(bench_, ways[i], env);
            });
            for (std::size_t i = 0; i < ways.size(); ++i)
                times_[w][i].insert(times_[w][i].end(), times[i].begin(), times[i].end());
            rounds_[w].insert(rounds_[w].end(), times[0].size(), round);
        }
    }

    Section finish() override
    {
        Section section;
        for (std::size_t w = 0; w < works_.size(); ++w) {
            const Work& work = works_[w];
            const std::vector<Way> ways = waysOf(work);
            simboard::Testbed testbed;
            work.bus(testbed);
            const std::vector<std::string> env = umockdevOnly(testbed);
            std::vector<std::vector<Costs>> costs;
            std::vector<std::vector<double>> own;
            for (const Way& way : ways) {
                costs.push_back(costsByObject(bench_, way, env));
                own.push_back(millions(costs.back(), way.times));
            }
            const bool compared = ways.size() == 2;
            section.figures.push_back({"6", work.name + ": wall time under umockdev", "ms", 2,
                                       times_[w][0], work.baselineName,
                                       compared ? times_[w][1] : std::vector<double>{},
                                       work.wallGoal, rounds_[w]});
            section.figures.push_back({"6", work.name + ": instructions, umockdev left out",
                                       "M instr.", 2, own[0], work.baselineName,
                                       compared ? own[1] : std::vector<double>{},
                                       work.instructionGoal});
            if (compared)
                section.notes.push_back(
                    whereBeyond(ways[0].launch, ways[1].launch, costs[0], costs[1], env));
        }
        section.notes.insert(
            section.notes.begin(),
            "The bare program makes the same requests on the wire as `avrusb stop`: it claims "
            "interface 0 before the transfer and releases it after, as avrusb does (to find out "
            "that another program holds the board), so both put the same claim, request and "
            "release through umockdev to the board, and the figure is what avrusb costs beyond "
            "them. It also ends the library (`libusb_exit()`), which avrusb leaves to the end of "
            "the process.");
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
                std::to_string(pairs()) + " runs of each in each of the " +
                std::to_string(bench_.options().rounds) +
                " rounds, the two ways taking turns after one of each not counted. The board's "
                "side (umockdev's ioctl socket to the testbed in the "
                "benchmark's process) is in it, alike for both.",
            "Command line, instructions: callgrind over the whole process, from its first "
            "instruction (the dynamic loader) to its exit, all threads, counted per object; "
            "umockdev's library is left out and the kernel is never counted, as in the attach "
            "loop's rows. " +
                std::to_string(bench_.options().callgrindRuns) +
                " runs each; a way that runs a program several times counts one run that many "
                "times.",
            "Command line, `avrusb list`: " + std::to_string(kListBoards) +
                " openable boards after " + std::to_string(kListOthers) +
                " other devices (half on bus 1, half on bus 2), timed and counted as `avrusb "
                "stop`; "
                "it opens each board, reads its two strings, claims and releases interface 0 and "
                "closes it.",
        };
        return section;
    }

private:
    static std::vector<Way> waysOf(const Work& work)
    {
        std::vector<Way> ways{work.measured};
        if (work.baseline)
            ways.push_back(*work.baseline);
        return ways;
    }

    int pairs() const { return kPairsPerRun * bench_.options().runs; }

    Bench& bench_;
    std::vector<Work> works_;
    std::vector<std::vector<std::vector<double>>> times_; // by work, then way
    std::vector<std::vector<int>> rounds_;                // by work
};

} // namespace

std::unique_ptr<Part> commandLinePart(Bench& bench)
{
    return std::make_unique<CommandLinePart>(bench);
}

} // namespace bench
