// The command-line tool: a piece of work done by a child program run to its
// end (some times in a row), against another way of doing the same work on
// the same simulated board, in wall time and in instructions. Today:
// `avrusb stop` against a bare libusb-1.0 program making the same transfer
// (Bare.cpp); `avrusb list` among other devices and several boards, reported
// alone; and 200 servo moves as 200 `avrusb servo` runs, as one `avrusb run`
// file and through `avrusb serve` from the Python module, each against the
// bare program making the same 200 transfers, in moves per second. A new row
// is one more entry in works().
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
#include "Protocol.h"

namespace bench {
namespace {

using Costs = std::map<std::string, std::uint64_t>;

// One way of doing the work: a program run to its end `times` times in a
// row, each run after the end of the one before.
struct Way {
    Launch launch;
    int times = 1;
    // The arguments of run i (0, 1, ...), where they change from run to run.
    std::function<std::vector<std::string>(int)> argumentsOf = {};
    // The environment from the testbed's; the testbed's where empty.
    std::function<std::vector<std::string>(std::vector<std::string>)> environment = {};
    // The name of the mark lines its runs print of their own times, if any.
    std::string mark = {};
};

// A run costs milliseconds, so each round takes this many pairs for each unit
// of --runs.
constexpr int kPairsPerRun = 10;

// A piece of work measured one way, against another way or alone.
struct Work {
    std::string name; // for the rows
    std::function<void(simboard::Testbed&)> bus;
    Way measured;
    std::optional<Way> baseline;
    std::string baselineName;
    Goal wallGoal;
    Goal instructionGoal;
    // More than 0: the work is that many moves, and its wall-clock figure is
    // in moves per second. Otherwise its instructions are counted as well
    // (each way run once).
    int moves = 0;
    int pairsPerRun = kPairsPerRun;
};

// The bus of the list figure.
constexpr int kListOthers = 16;
constexpr int kListBoards = 4;

// Each round takes this many pairs of `run` and of `serve` for each unit of
// --runs: enough for an interval narrow beside their goal; of the 200
// `avrusb servo` runs, which take seconds, one.
constexpr int kMovePairsPerRun = 4;
constexpr int kServoRunsPairsPerRun = 1;

// The servo moves: to the slider positions 0, 1, ..., 100, 0, 1, ... in turn,
// as the bare program makes them.
constexpr int kMoves = 200;
int movePosition(int move)
{
    return move % (protocol::kServoPositions + 1);
}

// A folder of the moves' own files, for as long as it lives: the `avrusb
// run` file of the servo moves, and a copy of the Python module, whose
// bytecode Python then keeps beside it (out of the source tree, and compiled
// once, as an installed module is).
class Scratch {
public:
    explicit Scratch(const std::string& pythonModule) : folder_("moves")
    {
        std::ofstream file(movesFile());
        for (int move = 0; move < kMoves; ++move)
            file << "servo " << movePosition(move) << "\n";
        if (!file.flush())
            throw std::runtime_error("cannot write " + movesFile());
        std::filesystem::copy(pythonModule + "/avrusb", folder_.path() + "/avrusb",
                              std::filesystem::copy_options::recursive);
    }

    std::string movesFile() const { return folder_.path() + "/moves"; }
    // Where the module's copy is found.
    const std::string& pythonPath() const { return folder_.path(); }

private:
    TemporaryFolder folder_;
};

// The servo moves from Python: one Board, that is one `avrusb serve`, for
// all. Python itself runs without umockdev's library, as on a real machine,
// where nothing stands in for the kernel: only its avrusb child needs it.
// It marks where its time went, in ns: the module's import, the Board's
// start, the moves, the Board's end.
const std::string kPythonMark = "python";
const std::string kPythonMoves =
    "import os, sys, time\n"
    "start = time.monotonic_ns()\n"
    "os.environ['LD_PRELOAD'] = os.environ.pop('BENCH_SERVE_PRELOAD')\n"
    "import avrusb\n"
    "imported = time.monotonic_ns()\n"
    "with avrusb.Board(program=sys.argv[1]) as board:\n"
    "    started = time.monotonic_ns()\n"
    "    for move in range(int(sys.argv[2])):\n"
    "        board.servo(move % int(sys.argv[3]))\n"
    "    moved = time.monotonic_ns()\n"
    "ended = time.monotonic_ns()\n"
    "print('bench " +
    kPythonMark +
    " %d %d %d %d' % (imported - start, started - imported,\n"
    "      moved - started, ended - moved), file=sys.stderr)\n";

// The Python moves' environment from the testbed's.
std::vector<std::string> pythonEnvironment(std::vector<std::string> env, const Scratch& scratch)
{
    const std::string preload = "LD_PRELOAD=";
    std::string libraries;
    for (const std::string& entry : env)
        if (entry.compare(0, preload.size(), preload) == 0)
            libraries = entry.substr(preload.size());
    env = withoutPreloaded(env, "umockdev");
    env.push_back("BENCH_SERVE_PRELOAD=" + libraries);
    env.push_back("PYTHONPATH=" + scratch.pythonPath());
    return env;
}

std::vector<Work> works(const Paths& paths, const Scratch& scratch)
{
    const Goal stopGoal{Goal::Kind::RatioAtMost, 0, 1.2};
    const Goal movesGoal{Goal::Kind::RatioAtLeast, 0.9, 0};
    const auto oneBoard = [](simboard::Testbed& testbed) { testbed.addBoard(); };
    const Way bareMoves{{"bare program", paths.bare, {"servo", std::to_string(kMoves)}, {}}};
    const std::string bareMovesName =
        "bare libusb-1.0 program: the same " + std::to_string(kMoves) + " transfers, same board";
    const std::string moves = std::to_string(kMoves) + " servo moves";
    std::vector<Work> list{
        {"`avrusb stop` (request 6 value 0), process start to exit",
         oneBoard,
         {{"avrusb stop", paths.avrusb, {"stop"}, {}}},
         Way{{"bare program", paths.bare, {}, {}}},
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
        {moves + " as " + std::to_string(kMoves) + " `avrusb servo` runs",
         oneBoard,
         Way{{"avrusb servo", paths.avrusb, {}, {}},
             kMoves,
             [](int run) {
                 return std::vector<std::string>{"servo", std::to_string(movePosition(run))};
             }},
         bareMoves,
         bareMovesName,
         {},
         {},
         kMoves,
         kServoRunsPairsPerRun},
        {moves + " as one `avrusb run` file",
         oneBoard,
         {{"avrusb run", paths.avrusb, {"run", scratch.movesFile()}, {}}},
         bareMoves,
         bareMovesName,
         movesGoal,
         {},
         kMoves,
         kMovePairsPerRun},
        {moves + " through `avrusb serve` from the Python module",
         oneBoard,
         Way{{"Python module",
              "/usr/bin/python3",
              {"-c", kPythonMoves, paths.avrusb, std::to_string(kMoves),
               std::to_string(protocol::kServoPositions + 1)},
              {}},
             1,
             {},
             [&scratch](std::vector<std::string> env) {
                 return pythonEnvironment(std::move(env), scratch);
             },
             kPythonMark},
         bareMoves,
         bareMovesName,
         movesGoal,
         {},
         kMoves,
         kMovePairsPerRun},
    };
    return list;
}

// From just before the first fork until this process learns that the last
// run has ended, in ms; throws when a run fails or does not end.
double startToExit(Bench& bench, const Way& way, const std::vector<std::string>& env,
                   std::vector<std::vector<long long>>& marked)
{
    const std::vector<std::string> childEnv = way.environment ? way.environment(env) : env;
    const Clock::time_point start = Clock::now();
    std::optional<Clock::time_point> ended;
    for (int i = 0; i < way.times; ++i) {
        harness::ProgramUnderTest child(way.launch.binary, childEnv, {},
                                        way.argumentsOf ? way.argumentsOf(i)
                                                        : way.launch.arguments);
        ended = waitForEnd(child.process().pid(), milliseconds(30000));
        const auto status = child.process().waitExit(milliseconds(5000));
        if (!ended || status != 0)
            throw std::runtime_error(way.launch.label + " failed (" +
                                     (status ? "status " + std::to_string(*status) : "no end") +
                                     ")\n" + child.process().output());
        if (!way.mark.empty())
            for (auto& numbers : marks(child.process().output(), way.mark))
                marked.push_back(std::move(numbers));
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

// Millions of instructions in each run without the stand-ins.
std::vector<double> millions(const std::vector<Costs>& runs)
{
    std::vector<double> own;
    for (const Costs& costs : runs)
        own.push_back(static_cast<double>(totalWithout(costs, kStandIns)) / 1e6);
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
    explicit CommandLinePart(Bench& bench)
        : bench_(bench), scratch_(bench.paths().pythonModule),
          works_(works(bench.paths(), scratch_))
    {
        for (const Work& work : works_)
            times_.push_back(std::vector<std::vector<double>>(work.baseline ? 2 : 1));
        rounds_.resize(works_.size());
        marked_.resize(works_.size());
    }

    void round(int round) override
    {
        for (std::size_t w = 0; w < works_.size(); ++w) {
            const std::vector<Way> ways = waysOf(works_[w]);
            simboard::Testbed testbed;
            works_[w].bus(testbed);
            const std::vector<std::string> env = umockdevOnly(testbed);
            const auto times = inTurn<double>(ways.size(), pairs(works_[w]), [&](std::size_t i) {
                return startToExit(bench_, ways[i], env, marked_[w]);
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
            const bool compared = ways.size() == 2;
            if (work.moves > 0) {
                section.figures.push_back(
                    {"6", work.name + ": moves per second, process start to exit, under umockdev",
                     "/s", 0, perSecond(times_[w][0], work.moves), work.baselineName,
                     compared ? perSecond(times_[w][1], work.moves) : std::vector<double>{},
                     work.wallGoal, rounds_[w]});
            } else {
                section.figures.push_back({"6", work.name + ": wall time under umockdev", "ms", 2,
                                           times_[w][0], work.baselineName,
                                           compared ? times_[w][1] : std::vector<double>{},
                                           work.wallGoal, rounds_[w]});
            }
            if (!marked_[w].empty())
                section.notes.push_back(pythonNote(work, marked_[w], times_[w][0]));
            if (work.moves > 0)
                continue;
            simboard::Testbed testbed;
            work.bus(testbed);
            const std::vector<std::string> env = umockdevOnly(testbed);
            std::vector<std::vector<Costs>> costs;
            std::vector<std::vector<double>> own;
            for (const Way& way : ways) {
                costs.push_back(costsByObject(bench_, way, env));
                own.push_back(millions(costs.back()));
            }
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
            "The bare program makes the same requests on the wire as avrusb: it selects "
            "configuration 1 and claims interface 0 before its transfers and releases the "
            "interface after, as avrusb does (to find out that another program holds the board), "
            "so both put the same configuration, claim, requests and release through umockdev to "
            "the board, and the figure is what avrusb costs beyond "
            "them. It also ends the library (`libusb_exit()`), which avrusb leaves to the end of "
            "the process.");
        section.method = {
            "Command line, `avrusb stop`: avrusb as built (Release), against `bench_bare`, "
            "which calls `libusb_init()`, takes one device list, opens the first device with the "
            "board's IDs, selects configuration 1, claims interface 0, sends request 6 value 0 "
            "(type 0xC0, index 0, 12 "
            "bytes, 5000 ms), releases the interface, closes the board and calls `libusb_exit()`. "
            "Both are built by the same compiler with the same flags; each loads what it links "
            "(avrusb: libusb-1.0, with the C++ runtime linked into it; the bare program: "
            "libusb-1.0). Both are "
            "started by `harness::ProgramUnderTest` (C locale) on the same testbed, the board "
            "behind the root hub, under umockdev's preload library only, and must exit with 0.",
            "Command line, wall time: from just before the fork until the benchmark learns of the "
            "exit (poll() on a pidfd of the child, woken by the kernel), " +
                std::to_string(kPairsPerRun * bench_.options().runs) +
                " runs of each in each of the " + std::to_string(bench_.options().rounds) +
                " rounds, the two ways taking turns after one of each not counted. The board's "
                "side (umockdev's ioctl socket to the testbed in the "
                "benchmark's process) is in it, alike for both.",
            "Command line, instructions: callgrind over the whole process, from its first "
            "instruction (the dynamic loader) to its exit, all threads, counted per object; "
            "umockdev's library is left out and the kernel is never counted, as in the attach "
            "loop's rows. " +
                std::to_string(bench_.options().callgrindRuns) + " runs each.",
            "Command line, `avrusb list`: " + std::to_string(kListBoards) +
                " openable boards after " + std::to_string(kListOthers) +
                " other devices (half on bus 1, half on bus 2), timed and counted as `avrusb "
                "stop`; "
                "it opens each board, reads its two strings, claims and releases interface 0 and "
                "closes it.",
            "Command line, servo moves: " + std::to_string(kMoves) +
                " moves to the slider positions 0, 1, ..., 100, 0, 1, ... in turn (request 9), "
                "as `avrusb servo P` runs one after another, as one `avrusb run` file of `servo "
                "P` lines, and from one `avrusb.Board` of the Python module (Debian's "
                "`/usr/bin/python3`, the module from the source tree), which starts `avrusb "
                "serve` and waits for each answer; the bare program (`bench_bare servo " +
                std::to_string(kMoves) +
                "`) makes the same transfers after one configuration and claim. Each figure is " +
                std::to_string(kMoves) +
                " over the wall time from just before the first fork to the last exit, timed as "
                "`avrusb stop`, " +
                std::to_string(kServoRunsPairsPerRun * bench_.options().runs) +
                " pairs with the `avrusb servo` runs and " +
                std::to_string(kMovePairsPerRun * bench_.options().runs) +
                " with each other way in each round.",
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

    // Where the Python way's time goes, from the marks its runs printed.
    static std::string pythonNote(const Work& work,
                                  const std::vector<std::vector<long long>>& marked,
                                  const std::vector<double>& wallMs)
    {
        std::vector<std::vector<double>> parts(4);
        for (const auto& numbers : marked)
            for (std::size_t i = 0; i < parts.size() && i < numbers.size(); ++i)
                parts[i].push_back(static_cast<double>(numbers[i]) / 1e6);
        const auto ms = [&](std::size_t i) { return formatNumber(summarize(parts[i]).median, 1); };
        const double moves = summarize(parts[2]).median;
        return "Where the Python module's " + formatNumber(summarize(wallMs).median, 1) +
               " ms go (medians of its runs' own marks): " + ms(0) + " ms to import `avrusb`, " +
               ms(1) + " ms to start `avrusb serve` (`Board()`), " + ms(2) + " ms for the " +
               std::to_string(work.moves) + " moves (" +
               formatNumber(moves * 1000 / work.moves, 0) + " µs each, the answer's way back " +
               "through the pipe included), " + ms(3) +
               " ms to end the session; the rest is the interpreter's own start and end.";
    }

    int pairs(const Work& work) const { return work.pairsPerRun * bench_.options().runs; }

    // The moves per second of each run of `moves` moves that took `ms`.
    static std::vector<double> perSecond(const std::vector<double>& ms, int moves)
    {
        std::vector<double> rates;
        for (double each : ms)
            rates.push_back(moves * 1000.0 / each);
        return rates;
    }

    Bench& bench_;
    Scratch scratch_; // before works_, which names it
    std::vector<Work> works_;
    std::vector<std::vector<std::vector<double>>> times_;     // by work, then way
    std::vector<std::vector<int>> rounds_;                    // by work
    std::vector<std::vector<std::vector<long long>>> marked_; // by work: the marks of its runs
};

} // namespace

std::unique_ptr<Part> commandLinePart(Bench& bench)
{
    return std::make_unique<CommandLinePart>(bench);
}

} // namespace bench
