// Programs run to their end against another way of doing the same work on
// the same simulated board: the attach loop, the command line. A row is one
// entry of attachRows() or commandLineRows().
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "Bench.h"
#include "Protocol.h"
#include "Waiting.h"

namespace bench {
namespace {

using Environment = std::vector<std::string>;

// A program run to its end, in the testbed's environment with `extra`
// added; a controller runs without umockdev's library, as on a real
// machine, and hands it on to the program it starts (BENCH_PRELOAD).
struct Way {
    std::string label;
    std::string binary;
    std::vector<std::string> arguments;
    Environment extra = {};
    bool controller = false;
    // Instructions only inside this function; its wall time is then the one
    // it prints itself (the mark "elapsed", in ns).
    std::string function = {};
};

Environment environmentOf(const Way& way, const Environment& testbed)
{
    Environment env = way.controller ? withoutPreloaded(testbed, "umockdev") : testbed;
    for (const std::string& entry : testbed)
        if (way.controller && entry.rfind("LD_PRELOAD=", 0) == 0)
            env.push_back("BENCH_PRELOAD=" + entry.substr(11));
    env.insert(env.end(), way.extra.begin(), way.extra.end());
    return env;
}

// What a row's figure is of its runs.
enum class Metric {
    WallMs,       // from just before the fork until the exit is known
    PerSecond,    // `count` over that time: moves per second
    Instructions, // callgrind, the libraries that stand in for the kernel left out
    PeakPerCount, // peak resident memory beyond the baseline's, in bytes per `count`
};

struct Row {
    std::string name;
    Metric metric;
    Way measured;
    Way baseline;
    std::string baselineName; // empty: the baseline is only subtracted (PeakPerCount)
    Goal goal;
    int count = 0;
    int pairsPerRun = 10; // of a round, for each unit of --runs
    int others = 0;       // other devices on the bus instead of the board
    std::string group = "6";
};

std::vector<Row> attachRows(const Paths& paths)
{
    std::vector<Row> rows;
    const Way loop{"attach loop", paths.attachLoop, {}, {}, false, "bench_attach_loop"};
    const Way scans{"library", paths.scans, {}, {}, false, "bench_scan_calls"};
    const std::string baseline = "libusb_init() + 100 × libusb_get_device_list(), same bus";
    const Goal goal{Goal::Kind::RatioAtMost, 0, 1.05};
    for (int others : {16, 100}) {
        const std::string name = "Attach loop without a board (100 discovery calls), " +
                                 std::to_string(others) + " other devices: ";
        rows.push_back({name + "instructions, umockdev left out", Metric::Instructions, loop, scans,
                        baseline, goal, 0, 0, others, "3"});
        rows.push_back({name + "wall time under umockdev", Metric::WallMs, loop, scans, baseline,
                        goal, 0, 30, others, "3"});
    }
    return rows;
}

// The servo moves, to the slider positions 0, 1, ..., 100, 0, 1, ... in turn.
constexpr int kMoves = 200;
constexpr int kManyMoves = 2000;
constexpr int kScriptLines = 5000000;

// The Python programs (sys.argv[1] moves; [2] avrusb): the module's calls,
// one each or all in one run(), and pyusb making the bare program's
// transfers (Protocol.h: request type 0xC0, request 9, the servo value, 12
// bytes, avrusb's time-out), claim and release.
const std::string kBoardCalls = R"(import sys, avrusb
with avrusb.Board(program=sys.argv[2]) as board:
    for move in range(int(sys.argv[1])):
        board.servo(move % 101)
)";
const std::string kBoardRun = R"(import sys, avrusb
with avrusb.Board(program=sys.argv[2]) as board:
    board.run([f"servo {move % 101}" for move in range(int(sys.argv[1]))])
)";
const std::string kPyusb = R"(import sys, usb.core, usb.util
board = usb.core.find(idVendor=0x16C0, idProduct=0x05DC)
board.set_configuration(1)
usb.util.claim_interface(board, 0)
for move in range(int(sys.argv[1])):
    board.ctrl_transfer(0xC0, 9, 1500 + 15 * (move % 101), 0, 12, 5000)
usb.util.release_interface(board, 0)
)";

std::string writeFile(const TemporaryFolder& folder, const std::string& name, int lines,
                      const std::function<std::string(int)>& line)
{
    const std::string path = folder.path() + "/" + name;
    std::ofstream out(path);
    for (int i = 0; i < lines; ++i)
        out << line(i) << "\n";
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
    return path;
}

// `folder` holds the rows' files and a copy of the Python module.
std::vector<Row> commandLineRows(const Paths& paths, const TemporaryFolder& folder)
{
    const Way stop{"avrusb stop", paths.avrusb, {"stop"}};
    const Way bareStop{"bare program", paths.bare, {}};
    const std::string stopName = "`avrusb stop` (request 6 value 0), process start to exit: ";
    const std::string bareStopName =
        "bare libusb-1.0 program: the same transfer, claim and release, same board";
    const Goal stopGoal{Goal::Kind::RatioAtMost, 0, 1.2};
    const std::string perSecond = ": moves per second, process start to exit, under umockdev";
    const auto bare = [&](int moves) {
        return Way{"bare program", paths.bare, {"servo", std::to_string(moves)}};
    };
    const auto bareName = [](int moves) {
        return "bare libusb-1.0 program: the same " + std::to_string(moves) +
               " transfers, same board";
    };
    // Both Python ways in the one environment of README.md's "Python".
    const auto python = [&](const std::string& label, const std::string& program, int moves) {
        return Way{label,
                   "/usr/bin/python3",
                   {"-c", program, std::to_string(moves), paths.avrusb},
                   {"PYTHONPATH=" + folder.path(), "PYTHONDONTWRITEBYTECODE="}};
    };
    const std::string movesFile = writeFile(folder, "moves", kMoves, [](int move) {
        return "servo " + std::to_string(move % (protocol::kServoPositions + 1));
    });
    // A script run keeps each of its lines in a few machine words until it
    // ends; a pause of 0 is a line that costs nothing else.
    const auto pauses = [&](int lines) {
        return writeFile(folder, std::to_string(lines) + " pauses", lines,
                         [](int) { return "wait 0"; });
    };
    const Goal atLeast{Goal::Kind::RatioAtLeast, 0.9, 0};
    std::vector<Row> rows = {
        {stopName + "wall time under umockdev", Metric::WallMs, stop, bareStop, bareStopName,
         stopGoal},
        {stopName + "instructions, umockdev left out", Metric::Instructions, stop, bareStop,
         bareStopName, stopGoal},
        {"200 servo moves as one `avrusb run` file" + perSecond, Metric::PerSecond,
         Way{"avrusb run", paths.avrusb, {"run", movesFile}}, bare(kMoves), bareName(kMoves),
         atLeast, kMoves, 4},
    };
    for (const int moves : {kMoves, kManyMoves})
        rows.push_back({std::to_string(moves) +
                            " servo moves from the Python module, one `board.servo()` each" +
                            perSecond,
                        Metric::PerSecond, python("Python module", kBoardCalls, moves),
                        python("pyusb", kPyusb, moves),
                        "pyusb (`python3-usb`) making the bare program's " + std::to_string(moves) +
                            " transfers from Python",
                        Goal{Goal::Kind::RatioAtLeast, 1.0, 0}, moves, moves == kMoves ? 4 : 1});
    rows.push_back({"2000 servo moves as one `Board.run()` of the Python module" + perSecond,
                    Metric::PerSecond, python("Board.run", kBoardRun, kManyMoves), bare(kManyMoves),
                    bareName(kManyMoves), atLeast, kManyMoves, 1});
    rows.push_back({"`avrusb run` of 5 million lines (`wait 0`): peak memory (VmHWM) beyond a "
                    "run of one line, per line",
                    Metric::PeakPerCount,
                    Way{"avrusb run", paths.avrusb, {"run", pauses(kScriptLines)}},
                    Way{"avrusb run of one line", paths.avrusb, {"run", pauses(1)}}, "",
                    Goal{Goal::Kind::AtMost, 0, 32}, kScriptLines, 1});
    if (!paths.mqttMoves.empty())
        rows.push_back(
            {"200 servo moves through the MQTT broker and avrusb-mqtt, each after the state of "
             "the one before came back: moves per second",
             Metric::PerSecond,
             Way{"MQTT bridge", paths.mqttMoves, {"broker", "200"}, {}, true, "moves"},
             Way{"avrusb serve", paths.mqttMoves, {"serve", "200"}, {}, true, "moves"},
             "the same 200 moves through `avrusb serve`, each line after the answer to the one "
             "before",
             Goal{Goal::Kind::RatioAtLeast, 0.7, 0}, kMoves, 1});
    return rows;
}

// The board, or `others` other devices without it, half on bus 1 (behind the
// root hub) and half on bus 2; the environment has umockdev's library only
// (no scan counting).
Environment fillBus(simboard::Testbed& testbed, int others)
{
    if (others == 0)
        testbed.addBoard();
    for (int i = 0; i < others; ++i)
        testbed.addOther(static_cast<std::uint16_t>(0x1000 + i),
                         static_cast<std::uint16_t>(0x2000 + i), i < others / 2 ? 1 : 2);
    return withoutPreloaded(testbed.childEnvironment(), "libsimboard-preload");
}

// The millions of instructions of `way` run to its end under callgrind, from
// its first instruction or only inside its function, without the libraries
// that stand in for the kernel; throws when it fails.
double callgrindMillions(const Way& way, const Environment& env)
{
    const TemporaryFolder folder("bench-callgrind");
    const std::string out = folder.path() + "/out";
    std::vector<std::string> valgrind = callgrindInto(out);
    if (!way.function.empty())
        valgrind.insert(valgrind.end(),
                        {"--collect-atstart=no", "--toggle-collect=" + way.function});
    harness::ProgramUnderTest child(way.binary, environmentOf(way, env), valgrind, way.arguments);
    const auto status = child.process().waitExit(milliseconds(120000));
    const std::string dump = readFile(out);
    if (status != 0 || !callgrindTotal(dump))
        throw std::runtime_error("callgrind of " + way.label + " failed\n" +
                                 child.process().output());
    return static_cast<double>(
               callgrindTotalWithout(dump, {"libumockdev-preload", "libsimboard-preload"})) /
           1e6;
}

struct Sample {
    double ms = 0;
    long peakKb = 0;
};

// The time from `start` until `child` ended (learnt at once, from its
// pidfd) and its peak resident set size; empty when it did not end within
// `timeout`. It is left to be reaped as ever.
std::optional<Sample> waitForEnd(const harness::ChildProcess& child, Clock::time_point start,
                                 milliseconds timeout)
{
    if (harness::waitReadable({child.pidfd()}, start + timeout) != 0)
        return std::nullopt;
    const double ms = msBetween(start, Clock::now());
    // The kernel's waitid() also gives the zombie's resources, which glibc's
    // leaves out; WNOWAIT leaves it to be reaped.
    siginfo_t info{};
    rusage usage{};
    syscall(SYS_waitid, P_PID, child.pid(), &info, WEXITED | WNOWAIT, &usage);
    return Sample{ms, usage.ru_maxrss};
}

// One run of `way`; throws when it fails.
Sample runToEnd(Bench& bench, const Way& way, const Environment& env)
{
    const Clock::time_point start = Clock::now();
    harness::ProgramUnderTest child(way.binary, environmentOf(way, env), {}, way.arguments);
    const auto ended = waitForEnd(child.process(), start, milliseconds(600000));
    const auto status = child.process().waitExit(milliseconds(5000));
    const auto elapsed = marks(child.process().output(), "elapsed");
    if (!ended || status != 0 || (!way.function.empty() && elapsed.size() != 1))
        throw std::runtime_error(way.label + " failed (" +
                                 (status ? "status " + std::to_string(*status) : "no end") + ")\n" +
                                 child.process().output());
    const Sample sample = way.function.empty()
                              ? *ended
                              : Sample{static_cast<double>(elapsed[0].at(0)) / 1e6, ended->peakKb};
    bench.sample(way.label + ": " + formatNumber(sample.ms, 2) + " ms, " +
                 std::to_string(sample.peakKb) + " kB");
    return sample;
}

class ChildrenPart : public Part {
public:
    ChildrenPart(Bench& bench, std::vector<Row> rows, std::unique_ptr<TemporaryFolder> folder = {})
        : bench_(bench), folder_(std::move(folder)), rows_(std::move(rows))
    {
        const char* const units[] = {"ms", "/s", "M instr.", "B"}; // by Metric
        for (const Row& row : rows_)
            figures_.push_back(emptyFigure(row.group, row.name, units[static_cast<int>(row.metric)],
                                           row.metric == Metric::PerSecond ? 0 : 2,
                                           row.baselineName, row.goal));
    }

    void round(int round) override
    {
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            const Row& row = rows_[r];
            if (row.metric == Metric::Instructions)
                continue;
            simboard::Testbed testbed;
            const Environment env = fillBus(testbed, row.others);
            const auto runs =
                inTurn<Sample>(2, row.pairsPerRun * bench_.options().runs, [&](std::size_t i) {
                    return runToEnd(bench_, i == 0 ? row.measured : row.baseline, env);
                });
            Figure& f = figures_[r];
            const auto timed = [&](const Sample& s) {
                return row.metric == Metric::WallMs ? s.ms : row.count * 1000.0 / s.ms;
            };
            for (std::size_t i = 0; i < runs[0].size(); ++i) {
                const Sample& m = runs[0][i];
                const Sample& b = runs[1][i];
                f.rounds.push_back(round);
                if (row.metric == Metric::PeakPerCount) {
                    f.measured.push_back(static_cast<double>(m.peakKb - b.peakKb) * 1024 /
                                         row.count);
                } else {
                    f.measured.push_back(timed(m));
                    f.baseline.push_back(timed(b));
                }
            }
        }
    }

    std::vector<Figure> finish() override
    {
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            const Row& row = rows_[r];
            if (row.metric != Metric::Instructions)
                continue;
            simboard::Testbed testbed;
            const Environment env = fillBus(testbed, row.others);
            for (int run = 0; run < bench_.options().callgrindRuns; ++run) {
                for (auto [way, values] : {std::pair{&row.measured, &figures_[r].measured},
                                           std::pair{&row.baseline, &figures_[r].baseline}})
                    values->push_back(callgrindMillions(*way, env));
            }
        }
        return figures_;
    }

private:
    Bench& bench_;
    std::unique_ptr<TemporaryFolder> folder_;
    std::vector<Row> rows_;
    std::vector<Figure> figures_; // by row
};

} // namespace

std::unique_ptr<Part> attachPart(Bench& bench)
{
    return std::make_unique<ChildrenPart>(bench, attachRows(bench.paths()));
}

std::unique_ptr<Part> commandLinePart(Bench& bench)
{
    auto folder = std::make_unique<TemporaryFolder>("bench-children");
    std::filesystem::copy(bench.paths().pythonModule + "/avrusb", folder->path() + "/avrusb",
                          std::filesystem::copy_options::recursive);
    std::vector<Row> rows = commandLineRows(bench.paths(), *folder);
    return std::make_unique<ChildrenPart>(bench, std::move(rows), std::move(folder));
}

} // namespace bench
