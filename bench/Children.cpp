// Programs run to their end against another way of doing the same work on
// the same simulated board: the attach loop, the command line. A row is one
// entry of attachRows() or commandLineRows().
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "Bench.h"
#include "Board.h"
#include "Protocol.h"

namespace bench {
namespace {

using Environment = std::vector<std::string>;

// A program run to its end.
struct Way {
    std::string label;
    std::string binary;
    std::vector<std::string> arguments;
    // The environment from the testbed's; the testbed's where empty.
    std::function<Environment(Environment)> environment = {};
    // Instructions only inside this function; its wall time is then the one
    // it prints itself (the mark "elapsed", in ns).
    std::string function = {};
};

// What a row's figure is of its runs.
enum class Metric {
    WallMs,       // from just before the fork until the exit is known
    PerSecond,    // `count` over that time: moves per second
    Instructions, // callgrind, umockdev left out
    PeakPerCount, // peak resident memory beyond the baseline's, in bytes per `count`
};

struct Row {
    std::string group;
    std::string name;
    Metric metric;
    Way measured;
    Way baseline;
    std::string baselineName; // empty: the baseline is only subtracted (PeakPerCount)
    Goal goal;
    int count = 0;
    int pairsPerRun = 10; // of a round, for each unit of --runs
    std::function<void(simboard::Testbed&)> bus = [](simboard::Testbed& t) { t.addBoard(); };
};

std::vector<Row> attachRows(const Paths& paths)
{
    std::vector<Row> rows;
    for (int others : {16, 100}) {
        const Way loop{"attach loop", paths.attachLoop, {}, {}, "bench_attach_loop"};
        const Way scans{"library", paths.scans, {}, {}, "bench_scan_calls"};
        const std::string name = "Attach loop without a board (100 discovery calls), " +
                                 std::to_string(others) + " other devices: ";
        const auto bus = [others](simboard::Testbed& t) { addOthers(t, others); };
        const std::string baseline = "libusb_init() + 100 × libusb_get_device_list(), same bus";
        const Goal goal{Goal::Kind::RatioAtMost, 0, 1.05};
        rows.push_back({"3", name + "instructions, umockdev left out", Metric::Instructions, loop,
                        scans, baseline, goal, 0, 0, bus});
        rows.push_back({"3", name + "wall time under umockdev", Metric::WallMs, loop, scans,
                        baseline, goal, 0, 30, bus});
    }
    return rows;
}

// The servo moves, to the slider positions 0, 1, ..., 100, 0, 1, ... in turn.
constexpr int kMoves = 200;
// The lines of the long script.
constexpr int kScriptLines = 5000000;

// A controller that runs as on a real machine, without umockdev's library;
// the program it starts for the board gets it back (BENCH_PRELOAD).
Environment handingOnPreload(const Environment& env)
{
    Environment controller = withoutPreloaded(env, "umockdev");
    for (const std::string& entry : env)
        if (entry.rfind("LD_PRELOAD=", 0) == 0)
            controller.push_back("BENCH_PRELOAD=" + entry.substr(11));
    return controller;
}

// The rows' files, and a copy of the Python module (compiled once, as an
// installed one).
class Scratch {
public:
    explicit Scratch(const std::string& pythonModule) : folder_("children")
    {
        std::filesystem::copy(pythonModule + "/avrusb", folder_.path() + "/avrusb",
                              std::filesystem::copy_options::recursive);
    }

    // A file of `lines` lines, line(i) each.
    std::string file(const std::string& name, int lines,
                     const std::function<std::string(int)>& line) const
    {
        const std::string path = folder_.path() + "/" + name;
        std::ofstream out(path);
        for (int i = 0; i < lines; ++i)
            out << line(i) << "\n";
        if (!out.flush())
            throw std::runtime_error("cannot write " + path);
        return path;
    }

    // Python runs without umockdev's library, as on a real machine; its
    // avrusb child gets it back (BENCH_PRELOAD).
    Way python(const std::string& label, const std::string& program,
               const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> words{
            "-c",
            "import os\nos.environ['LD_PRELOAD'] = os.environ.pop('BENCH_PRELOAD')\n" + program};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return {label, "/usr/bin/python3", words, [path = folder_.path()](Environment env) {
                    Environment python = handingOnPreload(env);
                    python.push_back("PYTHONPATH=" + path);
                    return python;
                }};
    }

private:
    TemporaryFolder folder_;
};

std::vector<Row> commandLineRows(const Paths& paths, const Scratch& scratch)
{
    const Way stop{"avrusb stop", paths.avrusb, {"stop"}};
    const Way bareStop{"bare program", paths.bare, {}};
    const std::string stopName = "`avrusb stop` (request 6 value 0), process start to exit: ";
    const std::string bareStopName =
        "bare libusb-1.0 program: the same transfer, claim and release, same board";
    const Goal stopGoal{Goal::Kind::RatioAtMost, 0, 1.2};

    const std::string moves = std::to_string(kMoves);
    const Way bareMoves{"bare program", paths.bare, {"servo", moves}};
    const std::string bareMovesName =
        "bare libusb-1.0 program: the same " + moves + " transfers, same board";
    const std::string perSecond = ": moves per second, process start to exit, under umockdev";
    const Goal movesGoal{Goal::Kind::RatioAtLeast, 0.9, 0};
    const std::string movesFile = scratch.file("moves", kMoves, [](int move) {
        return "servo " + std::to_string(move % (protocol::kServoPositions + 1));
    });
    // A script run keeps each of its lines in a few machine words until it
    // ends; a pause of 0 is a line that costs nothing else.
    const std::string fiveMillion =
        scratch.file("five million pauses", kScriptLines, [](int) { return "wait 0"; });
    const std::string onePause = scratch.file("one pause", 1, [](int) { return "wait 0"; });
    const std::string servoMoves = "import sys, avrusb\n"
                                   "with avrusb.Board(program=sys.argv[1]) as board:\n"
                                   "    for move in range(int(sys.argv[2])):\n"
                                   "        board.servo(move % 101)\n";
    std::vector<Row> rows = {
        {"6", stopName + "wall time under umockdev", Metric::WallMs, stop, bareStop, bareStopName,
         stopGoal},
        {"6", stopName + "instructions, umockdev left out", Metric::Instructions, stop, bareStop,
         bareStopName, stopGoal},
        {"6",
         moves + " servo moves as one `avrusb run` file" + perSecond,
         Metric::PerSecond,
         {"avrusb run", paths.avrusb, {"run", movesFile}},
         bareMoves,
         bareMovesName,
         movesGoal,
         kMoves,
         4},
        {"6", moves + " servo moves through `avrusb serve` from the Python module" + perSecond,
         Metric::PerSecond, scratch.python("Python module", servoMoves, {paths.avrusb, moves}),
         bareMoves, bareMovesName, movesGoal, kMoves, 4},
        {"6",
         "`avrusb run` of 5 million lines (`wait 0`): peak memory (VmHWM) beyond a run of one "
         "line, per line",
         Metric::PeakPerCount,
         {"avrusb run", paths.avrusb, {"run", fiveMillion}},
         {"avrusb run of one line", paths.avrusb, {"run", onePause}},
         "",
         {Goal::Kind::AtMost, 0, 32},
         kScriptLines,
         1},
    };
    // Each move after the one before came back, as a controller that waits
    // for the board's state makes them; the start of the broker, the bridge
    // and serve is left out (bench_mqtt_moves times the moves itself).
    if (!paths.mqttMoves.empty())
        rows.push_back(
            {"6",
             moves + " servo moves through the MQTT broker and avrusb-mqtt, each "
                     "after the state of the one before came back: moves per second",
             Metric::PerSecond,
             {"MQTT bridge", paths.mqttMoves, {"broker", moves}, handingOnPreload, "moves"},
             {"avrusb serve", paths.mqttMoves, {"serve", moves}, handingOnPreload, "moves"},
             "the same " + moves +
                 " moves through `avrusb serve`, each line after the answer to the "
                 "one before",
             Goal{Goal::Kind::RatioAtLeast, 0.7, 0},
             kMoves,
             1});
    return rows;
}

struct Sample {
    double ms = 0;
    long peakKb = 0;
};

// One run of `way`; throws when it fails.
Sample runToEnd(Bench& bench, const Way& way, const Environment& env)
{
    const Clock::time_point start = Clock::now();
    harness::ProgramUnderTest child(way.binary, way.environment ? way.environment(env) : env, {},
                                    way.arguments);
    const auto ended = waitForEnd(child.process().pid(), milliseconds(600000));
    const auto status = child.process().waitExit(milliseconds(5000));
    const auto elapsed = marks(child.process().output(), "elapsed");
    if (!ended || status != 0 || (!way.function.empty() && elapsed.size() != 1))
        throw std::runtime_error(way.label + " failed (" +
                                 (status ? "status " + std::to_string(*status) : "no end") + ")\n" +
                                 child.process().output());
    const Sample sample{way.function.empty()
                            ? std::chrono::duration<double, std::milli>(ended->when - start).count()
                            : static_cast<double>(elapsed[0].at(0)) / 1e6,
                        ended->peakKb};
    bench.sample(way.label + ": " + formatNumber(sample.ms, 2) + " ms, " +
                 std::to_string(sample.peakKb) + " kB");
    return sample;
}

class ChildrenPart : public Part {
public:
    ChildrenPart(Bench& bench, std::vector<Row> rows, std::unique_ptr<Scratch> scratch = {})
        : bench_(bench), scratch_(std::move(scratch)), rows_(std::move(rows))
    {
        for (const Row& row : rows_) {
            const char* const units[] = {"ms", "/s", "M instr.", "B"}; // by Metric
            figures_.push_back({row.group,
                                row.name,
                                units[static_cast<int>(row.metric)],
                                row.metric == Metric::PerSecond ? 0 : 2,
                                {},
                                row.baselineName,
                                {},
                                row.goal});
        }
    }

    void round(int round) override
    {
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            const Row& row = rows_[r];
            if (row.metric == Metric::Instructions)
                continue;
            simboard::Testbed testbed;
            row.bus(testbed);
            const Environment env = umockdevOnly(testbed);
            const auto runs =
                inTurn<Sample>(2, row.pairsPerRun * bench_.options().runs, [&](std::size_t i) {
                    return runToEnd(bench_, i == 0 ? row.measured : row.baseline, env);
                });
            Figure& f = figures_[r];
            for (std::size_t i = 0; i < runs[0].size(); ++i) {
                const Sample& m = runs[0][i];
                const Sample& b = runs[1][i];
                f.rounds.push_back(round);
                if (row.metric == Metric::WallMs) {
                    f.measured.push_back(m.ms);
                    f.baseline.push_back(b.ms);
                } else if (row.metric == Metric::PerSecond) {
                    f.measured.push_back(row.count * 1000.0 / m.ms);
                    f.baseline.push_back(row.count * 1000.0 / b.ms);
                } else {
                    f.measured.push_back(static_cast<double>(m.peakKb - b.peakKb) * 1024 /
                                         row.count);
                }
            }
        }
    }

    // The instructions, --callgrind-runs runs of each way.
    std::vector<Figure> finish() override
    {
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            const Row& row = rows_[r];
            if (row.metric != Metric::Instructions)
                continue;
            simboard::Testbed testbed;
            row.bus(testbed);
            const Environment env = umockdevOnly(testbed);
            for (int run = 0; run < bench_.options().callgrindRuns; ++run) {
                for (auto [way, values] : {std::pair{&row.measured, &figures_[r].measured},
                                           std::pair{&row.baseline, &figures_[r].baseline}}) {
                    const std::string dump =
                        callgrindRun(way->binary, way->arguments,
                                     way->environment ? way->environment(env) : env, way->function);
                    values->push_back(static_cast<double>(callgrindTotalWithout(dump, kStandIns)) /
                                      1e6);
                }
            }
        }
        return figures_;
    }

private:
    Bench& bench_;
    std::unique_ptr<Scratch> scratch_;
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
    auto scratch = std::make_unique<Scratch>(bench.paths().pythonModule);
    std::vector<Row> rows = commandLineRows(bench.paths(), *scratch);
    return std::make_unique<ChildrenPart>(bench, std::move(rows), std::move(scratch));
}

} // namespace bench
