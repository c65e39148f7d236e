// The benchmark: start-up, discovery, click-to-wire latency, slider drag and
// memory of the two programs, each beside a baseline measured in the same
// run (the toolkit's floor program, the library's own scans, the simulated
// board alone). Prints one Markdown table and writes it, with the date and
// the core count, to the file given with --out. It never fails because a
// figure is slow; it fails only when something could not be measured at all.
//
// Usage: bench_run [--runs N] [--out FILE] [--verbose]
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Figures.h"
#include "Harness.h"
#include "MapWatcher.h"
#include "Protocol.h"
#include "SimBoard.h"
#include "lumivor/Layout.h"
#include "ostrevan/Layout.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace bench;

const std::string kFloor = BENCH_FLOOR;
const std::string kOstrevan = BENCH_OSTREVAN;
const std::string kLumivor = BENCH_LUMIVOR;
const std::string kRoundTrip = BENCH_ROUNDTRIP;
const std::string kDiscovery = BENCH_DISCOVERY;
const std::string kScans = BENCH_SCANS;

// --verbose: every sample on standard error as it is taken.
bool verbose = false;

const std::string kOstrevanTitle = "Ostrevan";
const std::string kLumivorTitle = "AVR - USB";
const std::string kFloorTitle = "Floor";
const std::string kErrorTitle = "Błąd!";

// Other devices beside the board for the discovery figures, half on bus 1
// (behind the root hub) and half on bus 2.
constexpr int kOtherDevices = 16;

double millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double secondsSinceEpoch(Clock::time_point t)
{
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(milliseconds(ms));
}

// The environment of every child: the testbed, and no accessibility bus
// (there is no session bus under the private X server, and looking for one
// would time every GTK start-up by D-Bus rather than by the toolkit).
std::vector<std::string> childEnvironment(const simboard::Testbed& testbed)
{
    std::vector<std::string> env = testbed.childEnvironment();
    env.push_back("NO_AT_BRIDGE=1");
    return env;
}

void addOthers(simboard::Testbed& testbed)
{
    for (int i = 0; i < kOtherDevices; ++i)
        testbed.addOther(0x1000 + i, 0x2000 + i, i < kOtherDevices / 2 ? 1 : 2);
}

// ---------------------------------------------------------------------------
// Start-up: spawn to the window being mapped.

struct Variant {
    std::string label;
    std::vector<std::string> argv;
    std::string shownTitle;  // the window whose mapping ends the start-up
    std::string dialogTitle; // the program's dialog, closed last
    bool readMemory = false;
};

struct Launch {
    double startupMs = 0;
    long peakKb = 0;
    int width = 0; // of the shown window
    int height = 0;
};

class Desktop {
public:
    harness::XSession session;
    MapWatcher watcher;

    void closeWindow(unsigned long id)
    {
        harness::Window window;
        window.id = id;
        session.close(window);
    }
};

// One start-up. Memory is read 300 ms after the window is mapped, when the
// toolkit has drawn it, just before it is closed.
std::optional<Launch> launchOnce(Desktop& desktop, const Variant& variant,
                                 const std::vector<std::string>& env)
{
    desktop.watcher.reset();
    Clock::time_point start = Clock::now();
    harness::ChildProcess child(variant.argv, env);
    auto shown = desktop.watcher.waitFor(variant.shownTitle, start + std::chrono::seconds(20));
    if (!shown) {
        std::cerr << variant.label << ": no window \"" << variant.shownTitle << "\" within 20 s\n"
                  << child.output();
        return std::nullopt;
    }
    Launch launch;
    launch.startupMs = millisecondsBetween(start, shown->when);
    launch.width = shown->width;
    launch.height = shown->height;
    if (variant.readMemory) {
        sleepMs(300);
        if (auto kb = peakResidentKb(readFile("/proc/" + std::to_string(child.pid()) + "/status")))
            launch.peakKb = *kb;
    }
    if (verbose)
        std::cerr << "  " << variant.label << ": " << formatNumber(launch.startupMs, 1) << " ms, "
                  << launch.peakKb << " kB\n";
    // A message box is closed first, then the dialog behind it.
    desktop.closeWindow(shown->id);
    if (variant.shownTitle != variant.dialogTitle) {
        if (auto dialog = desktop.session.waitForWindow(variant.dialogTitle, milliseconds(5000)))
            desktop.session.close(*dialog);
    }
    if (!child.waitExit(milliseconds(5000)))
        child.kill();
    return launch;
}

// Runs every variant `runs` times, one after the other in turn so that a
// drift of the machine touches all alike, after one warm-up start of each
// that is not counted.
std::vector<std::vector<Launch>> launchInTurn(Desktop& desktop,
                                              const std::vector<Variant>& variants,
                                              const std::vector<std::string>& env, int runs)
{
    std::vector<std::vector<Launch>> results(variants.size());
    for (int run = -1; run < runs; ++run) {
        for (std::size_t i = 0; i < variants.size(); ++i) {
            auto launch = launchOnce(desktop, variants[i], env);
            if (!launch)
                throw std::runtime_error(variants[i].label + " did not start");
            if (run >= 0)
                results[i].push_back(*launch);
        }
    }
    return results;
}

Summary startupSummary(const std::vector<Launch>& launches)
{
    std::vector<double> values;
    for (const Launch& launch : launches)
        values.push_back(launch.startupMs);
    return summarize(values);
}

Summary memorySummaryMiB(const std::vector<Launch>& launches)
{
    std::vector<double> values;
    for (const Launch& launch : launches)
        values.push_back(launch.peakKb / 1024.0);
    return summarize(values);
}

// ---------------------------------------------------------------------------
// Requests as they reach the simulated board, stamped on arrival.

class Recorder {
public:
    struct Arrival {
        Clock::time_point when;
        simboard::Request request;
    };

    void attach(simboard::Testbed& testbed)
    {
        testbed.setListener([this](const simboard::Request& request) {
            Clock::time_point now = Clock::now();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (request.isVendor())
                    arrivals_.push_back({now, request});
            }
            changed_.notify_all();
        });
    }

    std::size_t count() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrivals_.size();
    }

    // Waits until `count` vendor requests have arrived; returns the arrival
    // of the last of them.
    std::optional<Arrival> waitFor(std::size_t count, milliseconds timeout) const
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return arrivals_.size() >= count; }))
            return std::nullopt;
        return arrivals_[count - 1];
    }

    std::vector<Arrival> arrivals() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrivals_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Arrival> arrivals_;
};

// Starts a program against `testbed` and waits until its dialog is mapped and
// drawn.
struct Running {
    std::unique_ptr<harness::ChildProcess> child;
    harness::Window window;
};

std::optional<Running> startProgram(Desktop& desktop, const std::vector<std::string>& argv,
                                    const std::string& title, const std::vector<std::string>& env)
{
    Running running;
    desktop.watcher.reset();
    running.child = std::make_unique<harness::ChildProcess>(argv, env);
    auto window = desktop.session.waitForWindow(title, milliseconds(20000));
    if (!window) {
        std::cerr << argv[0] << ": no window \"" << title << "\"\n" << running.child->output();
        return std::nullopt;
    }
    running.window = *window;
    sleepMs(300);
    return running;
}

void stopProgram(Desktop& desktop, Running& running)
{
    desktop.session.close(running.window);
    if (!running.child->waitExit(milliseconds(5000)))
        running.child->kill();
}

// Click to wire: a real button press and release on the screen point, then
// the time until the `perClick`-th vendor request of that click reaches the
// board. Clicks are 80 ms apart so that each is a click of its own.
std::vector<double> clickToWire(Desktop& desktop, const Recorder& recorder, int x, int y,
                                std::size_t perClick, int clicks)
{
    std::vector<double> latencies;
    desktop.session.moveTo(x, y);
    sleepMs(100);
    for (int i = 0; i < clicks; ++i) {
        std::size_t before = recorder.count();
        Clock::time_point start = Clock::now();
        desktop.session.buttonDown(1);
        desktop.session.buttonUp(1);
        auto last = recorder.waitFor(before + perClick, milliseconds(5000));
        if (!last)
            throw std::runtime_error("a click reached the board with fewer requests than expected");
        latencies.push_back(millisecondsBetween(start, last->when));
        sleepMs(80);
    }
    return latencies;
}

// ---------------------------------------------------------------------------
// Slider drag.

// One drag over a slider at `slider` (screen coordinates): press in its
// trough, a paced part (one motion of 5 pixels every 40 ms, slower than the
// toolkit's frame rate, so that every motion is delivered on its own and
// changes the value), then a flood (motions every 250 µs across the trough
// for one second), then a still pointer at a fixed place and the release.
struct DragScript {
    std::vector<Clock::time_point> pacedMotions;
    Clock::time_point floodStart;
    Clock::time_point floodEnd;
};

DragScript drag(harness::XSession& session, const harness::Window& slider)
{
    DragScript script;
    int y = slider.y + slider.height / 2;
    int left = slider.x + slider.width / 8;
    int right = slider.x + slider.width * 7 / 8;
    session.moveTo(left, y);
    sleepMs(60);
    session.buttonDown(1);
    sleepMs(100);
    for (int i = 1; i <= 24; ++i) {
        script.pacedMotions.push_back(Clock::now());
        session.moveTo(left + 5 * i, y);
        sleepMs(40);
    }
    script.floodStart = Clock::now();
    int x = left + 5 * 24;
    int step = 3;
    Clock::time_point next = script.floodStart;
    while (Clock::now() - script.floodStart < std::chrono::seconds(1)) {
        x += step;
        if (x >= right || x <= left)
            step = -step;
        session.moveTo(x, y);
        next += std::chrono::microseconds(250);
        while (Clock::now() < next) {
        }
    }
    script.floodEnd = Clock::now();
    session.moveTo(slider.x + slider.width / 2, y);
    sleepMs(150);
    session.buttonUp(1);
    sleepMs(150);
    return script;
}

struct DragFigures {
    std::size_t pacedMotions = 0;
    std::size_t pacedEvents = 0; // events during the paced part
    double floodRate = 0;        // events per second during the flood
    int lastValue = -1;          // the value the drag ended at
};

// Events (program requests or floor slider events) against a drag script.
DragFigures dragFigures(const DragScript& script, const std::vector<double>& times,
                        const std::vector<int>& values)
{
    DragFigures figures;
    figures.pacedMotions = script.pacedMotions.size();
    double pacedFrom = secondsSinceEpoch(script.pacedMotions.front());
    double pacedTo = secondsSinceEpoch(script.pacedMotions.back()) + 0.039;
    figures.pacedEvents = countWithin(times, pacedFrom, pacedTo);
    double floodFrom = secondsSinceEpoch(script.floodStart);
    double floodTo = secondsSinceEpoch(script.floodEnd);
    figures.floodRate = ratePerSecond(countWithin(times, floodFrom, floodTo), floodTo - floodFrom);
    if (!values.empty())
        figures.lastValue = values.back();
    return figures;
}

// ---------------------------------------------------------------------------
// Tools run as children.

std::string temporaryPath(const std::string& stem)
{
    std::string path = "/tmp/bench-" + stem + "-XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    close(fd);
    return path;
}

// Instructions callgrind counts inside `function` of `program`.
std::optional<double> callgrindInstructions(const std::string& program, const std::string& function,
                                            const std::vector<std::string>& env)
{
    std::string out = temporaryPath("callgrind");
    harness::ChildProcess valgrind({"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                                    "--collect-atstart=no", "--toggle-collect=" + function,
                                    program},
                                   env);
    auto status = valgrind.waitExit(milliseconds(120000));
    auto total = callgrindTotal(readFile(out));
    unlink(out.c_str());
    if (status != 0 || !total) {
        std::cerr << "callgrind of " << program << " failed\n" << valgrind.output();
        return std::nullopt;
    }
    return static_cast<double>(*total);
}

struct BoardAlone {
    Summary microsecondsPerRequest;
    Summary requestsPerSecond;
};

// The benchmark's name in Google Benchmark's output (it times real time, as
// the request waits on the board rather than on this process's CPU).
const std::string kRoundTripRun = "vendorRequest/real_time";

// Median, min and max of one field of Google Benchmark's repetitions.
std::optional<Summary> repetitionSummary(const std::string& json, const std::string& field,
                                         int repetitions)
{
    auto median = benchmarkAggregate(json, kRoundTripRun, "median", field);
    auto min = benchmarkAggregate(json, kRoundTripRun, "min", field);
    auto max = benchmarkAggregate(json, kRoundTripRun, "max", field);
    if (!median || !min || !max)
        return std::nullopt;
    return Summary{*median, *min, *max, static_cast<std::size_t>(repetitions)};
}

std::optional<BoardAlone> boardAlone(const std::vector<std::string>& env, int repetitions)
{
    std::string out = temporaryPath("roundtrip");
    harness::ChildProcess child(
        {kRoundTrip, "--benchmark_repetitions=" + std::to_string(repetitions),
         "--benchmark_min_time=0.1", "--benchmark_report_aggregates_only=true",
         "--benchmark_out=" + out, "--benchmark_out_format=json"},
        env);
    auto status = child.waitExit(milliseconds(120000));
    std::string json = readFile(out);
    unlink(out.c_str());
    auto time = repetitionSummary(json, "real_time", repetitions);
    auto rate = repetitionSummary(json, "items_per_second", repetitions);
    if (status != 0 || !time || !rate) {
        std::cerr << "bench_roundtrip failed\n" << child.output();
        return std::nullopt;
    }
    return BoardAlone{*time, *rate};
}

// ---------------------------------------------------------------------------
// The table.

std::string verdict(bool met)
{
    return met ? "met" : "**missed**";
}

std::string ratioText(double value, double baseline, int decimals = 2)
{
    if (baseline == 0)
        return "n/a";
    return formatNumber(value / baseline, decimals) + "×";
}

int coreCount()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
    return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
}

std::string today()
{
    std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d", std::gmtime(&now));
    return text;
}

std::string screenSize(const Launch& launch)
{
    return std::to_string(launch.width) + "x" + std::to_string(launch.height);
}

struct Options {
    int runs = 10;
    std::string out;
};

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--out" && i + 1 < argc) {
            options.out = argv[++i];
        } else {
            std::cerr << "usage: bench_run [--runs N] [--out FILE] [--verbose]\n";
            std::exit(2);
        }
    }
    return options;
}

void progress(const std::string& what)
{
    std::cerr << "bench: " << what << "\n";
}

// The first figure of /proc/loadavg: other work on the machine shows in the
// wall-clock figures, so the report names it.
std::string loadAverage()
{
    std::istringstream in(readFile("/proc/loadavg"));
    std::string first;
    in >> first;
    return first.empty() ? "unknown" : first;
}

int runBenchmark(const Options& options)
{
    const int runs = options.runs;
    const std::string loadAtStart = loadAverage();
    std::vector<Row> rows;
    std::vector<std::string> notes;

    harness::sharedXServer();
    Desktop desktop;

    // Row 1 and 5: start-up and memory with a board, against the floor sized
    // like each program's dialog.
    {
        progress("start-up and memory with a board");
        simboard::Testbed testbed;
        testbed.addBoard();
        auto env = childEnvironment(testbed);

        Variant ostrevan{"ostrevan", {kOstrevan}, kOstrevanTitle, kOstrevanTitle, true};
        Variant lumivor{"lumivor", {kLumivor}, kLumivorTitle, kLumivorTitle, true};
        // The floor gets the client size each program's dialog really has.
        auto ostrevanFirst = launchOnce(desktop, ostrevan, env);
        auto lumivorFirst = launchOnce(desktop, lumivor, env);
        if (!ostrevanFirst || !lumivorFirst)
            return 1;
        Variant floorO{"floor (Ostrevan's size)",
                       {kFloor, "--client", screenSize(*ostrevanFirst)},
                       kFloorTitle,
                       kFloorTitle,
                       true};
        Variant floorL{"floor (Lumivor's size)",
                       {kFloor, "--client", screenSize(*lumivorFirst)},
                       kFloorTitle,
                       kFloorTitle,
                       true};
        auto results = launchInTurn(desktop, {floorO, ostrevan, floorL, lumivor}, env, runs);

        Summary fo = startupSummary(results[0]), o = startupSummary(results[1]);
        Summary fl = startupSummary(results[2]), l = startupSummary(results[3]);
        rows.push_back({"1", "Start-up to shown dialog, `ostrevan`, board attached",
                        formatSummary(o, 1) + " ms",
                        "floor, empty dialog " + screenSize(*ostrevanFirst),
                        formatSummary(fo, 1) + " ms", ratioText(o.median, fo.median), "≤ 1.10×",
                        verdict(o.median <= 1.10 * fo.median)});
        rows.push_back({"1", "Start-up to shown dialog, `lumivor`, board attached",
                        formatSummary(l, 1) + " ms",
                        "floor, empty dialog " + screenSize(*lumivorFirst),
                        formatSummary(fl, 1) + " ms", ratioText(l.median, fl.median), "≤ 1.10×",
                        verdict(l.median <= 1.10 * fl.median)});

        Summary mfo = memorySummaryMiB(results[0]), mo = memorySummaryMiB(results[1]);
        Summary mfl = memorySummaryMiB(results[2]), ml = memorySummaryMiB(results[3]);
        rows.push_back({"5", "Peak resident memory (VmHWM), `ostrevan`",
                        formatSummary(mo, 1) + " MiB", "floor, empty dialog",
                        formatSummary(mfo, 1) + " MiB", ratioText(mo.median, mfo.median), "≤ 1.10×",
                        verdict(mo.median <= 1.10 * mfo.median)});
        rows.push_back({"5", "Peak resident memory (VmHWM), `lumivor`",
                        formatSummary(ml, 1) + " MiB", "floor, empty dialog",
                        formatSummary(mfl, 1) + " MiB", ratioText(ml.median, mfl.median), "≤ 1.10×",
                        verdict(ml.median <= 1.10 * mfl.median)});
    }

    // Row 2: start-up without a board (100 discovery attempts, up to the
    // message box) against start-up with a board, 16 other devices present.
    // The toolkit's own cost of a message box is measured with the floor and
    // taken off, so that what remains is the attempts'.
    {
        progress("start-up without a board");
        simboard::Testbed withBoard;
        addOthers(withBoard);
        simboard::DeviceSpec onBus2;
        onBus2.bus = 2;
        withBoard.addBoard(onBus2);
        auto envWith = childEnvironment(withBoard);
        simboard::Testbed noBoard;
        addOthers(noBoard);
        auto envWithout = childEnvironment(noBoard);

        struct Case {
            std::string name;
            std::string binary;
            std::string title;
        };
        std::vector<Case> cases{{"ostrevan", kOstrevan, kOstrevanTitle},
                                {"lumivor", kLumivor, kLumivorTitle}};
        Variant floorPlain{"floor", {kFloor}, kFloorTitle, kFloorTitle, false};
        Variant floorBox{
            "floor with message box", {kFloor, "--message"}, kErrorTitle, kFloorTitle, false};
        auto floors = launchInTurn(desktop, {floorPlain, floorBox}, envWithout, runs);
        Summary plain = startupSummary(floors[0]), box = startupSummary(floors[1]);
        double boxCost = box.median - plain.median;
        notes.push_back("The toolkit's own message box adds " + formatNumber(boxCost, 1) +
                        " ms to the floor's start-up (" + formatSummary(plain, 1) +
                        " ms without, " + formatSummary(box, 1) +
                        " ms with); row 2 takes it off the programs' difference.");
        for (const Case& c : cases) {
            Variant attached{c.name, {c.binary}, c.title, c.title, false};
            Variant missing{c.name + " without a board", {c.binary}, kErrorTitle, c.title, false};
            // Alternate the two testbeds run by run.
            std::vector<Launch> with, without;
            for (int run = -1; run < runs; ++run) {
                auto a = launchOnce(desktop, attached, envWith);
                auto b = launchOnce(desktop, missing, envWithout);
                if (!a || !b)
                    return 1;
                if (run >= 0) {
                    with.push_back(*a);
                    without.push_back(*b);
                }
            }
            Summary sw = startupSummary(with), so = startupSummary(without);
            double added = so.median - sw.median - boxCost;
            rows.push_back({"2", "Start-up without a board to \"Błąd!\", `" + c.name + "`",
                            formatSummary(so, 1) + " ms",
                            "with a board to its dialog; 16 other devices in both",
                            formatSummary(sw, 1) + " ms", ratioText(so.median, sw.median),
                            "attempts add ≤ 50 ms: add " + formatNumber(added, 1) + " ms",
                            verdict(added <= 50)});
        }

        progress("discovery instructions under callgrind");
        std::vector<double> discovery, scans;
        for (int run = 0; run < 3; ++run) {
            auto d = callgrindInstructions(kDiscovery, "bench_discovery_calls", envWithout);
            auto s = callgrindInstructions(kScans, "bench_scan_calls", envWithout);
            if (!d || !s)
                return 1;
            discovery.push_back(*d / 1e6);
            scans.push_back(*s / 1e6);
        }
        Summary sd = summarize(discovery), ss = summarize(scans);
        rows.push_back({"2", "Discovery, 100 calls of `nawiaz_kontakt`, no board (callgrind)",
                        formatSummary(sd, 2) + " M instr.",
                        "library's usb_init + 100 × usb_find_busses/usb_find_devices",
                        formatSummary(ss, 2) + " M instr.", ratioText(sd.median, ss.median, 3),
                        "≤ 1.05×", verdict(sd.median <= 1.05 * ss.median)});
    }

    // Rows 3 and 4: click to wire and slider drag, against the board alone.
    {
        progress("the simulated board alone");
        simboard::Testbed testbed;
        testbed.addBoard();
        auto env = childEnvironment(testbed);
        auto board = boardAlone(env, runs);
        if (!board)
            return 1;
        Recorder recorder;
        recorder.attach(testbed);

        progress("click to wire");
        const int clicks = std::max(20, 4 * runs);
        auto ostrevan = startProgram(desktop, {kOstrevan}, kOstrevanTitle, env);
        if (!ostrevan)
            return 1;
        const layout::Box prawo = layout::kPrawo;
        auto prawoLatency = clickToWire(desktop, recorder, ostrevan->window.x + prawo.centreX(),
                                        ostrevan->window.y + prawo.centreY(), 2, clicks);

        progress("slider drag");
        std::vector<DragFigures> programDrags;
        for (int run = 0; run < std::max(3, runs / 2); ++run) {
            harness::Window slider = ostrevan->window;
            slider.x += layout::kServo.x;
            slider.y += layout::kServo.y;
            slider.width = layout::kServo.width;
            slider.height = layout::kServo.height;
            std::size_t before = recorder.count();
            DragScript script = drag(desktop.session, slider);
            std::vector<double> times;
            std::vector<int> values;
            auto arrivals = recorder.arrivals();
            for (std::size_t i = before; i < arrivals.size(); ++i) {
                if (arrivals[i].request.bRequest != protocol::kServo)
                    continue;
                times.push_back(secondsSinceEpoch(arrivals[i].when));
                values.push_back(protocol::servoPosition(arrivals[i].request.wValue));
            }
            programDrags.push_back(dragFigures(script, times, values));
        }
        stopProgram(desktop, *ostrevan);

        std::vector<DragFigures> floorDrags;
        std::string sliderArg =
            std::to_string(layout::kServo.x) + "," + std::to_string(layout::kServo.y) + "," +
            std::to_string(layout::kServo.width) + "," + std::to_string(layout::kServo.height);
        for (std::size_t run = 0; run < programDrags.size(); ++run) {
            auto floor = startProgram(
                desktop,
                {kFloor, "--client",
                 std::to_string(layout::kClientWidth) + "x" + std::to_string(layout::kClientHeight),
                 "--slider", sliderArg},
                kFloorTitle, env);
            if (!floor)
                return 1;
            harness::Window slider = floor->window;
            slider.x += layout::kServo.x;
            slider.y += layout::kServo.y;
            slider.width = layout::kServo.width;
            slider.height = layout::kServo.height;
            DragScript script = drag(desktop.session, slider);
            stopProgram(desktop, *floor);
            std::vector<double> times;
            std::vector<int> values;
            std::istringstream lines(floor->child->output());
            std::string word;
            long long ns = 0;
            int value = 0;
            while (lines >> word) {
                if (word == "thumbtrack" && lines >> ns >> value) {
                    times.push_back(static_cast<double>(ns) / 1e9);
                    values.push_back(value);
                }
            }
            floorDrags.push_back(dragFigures(script, times, values));
        }

        auto lumivor = startProgram(desktop, {kLumivor}, kLumivorTitle, env);
        if (!lumivor)
            return 1;
        const lumivor::layout::Rect box = lumivor::layout::kOut1Box;
        auto boxLatency =
            clickToWire(desktop, recorder, lumivor->window.x + lumivor::layout::clickX(box),
                        lumivor->window.y + lumivor::layout::clickY(box), 1, clicks);
        stopProgram(desktop, *lumivor);
        testbed.setListener(nullptr);

        Summary prawoS = summarize(prawoLatency), boxS = summarize(boxLatency);
        Summary rt = board->microsecondsPerRequest;
        Summary rtMs{rt.median / 1000, rt.min / 1000, rt.max / 1000, rt.count};
        rows.push_back({"3", "Click to wire, `ostrevan` \">>\" to its 2nd transfer (request 6)",
                        formatSummary(prawoS, 2) + " ms", "one vendor request's round trip alone",
                        formatSummary(rtMs, 3) + " ms", ratioText(prawoS.median, rtMs.median, 1),
                        "median < 5 ms", verdict(prawoS.median < 5)});
        rows.push_back({"3", "Click to wire, `lumivor` check box to its transfer (request 1)",
                        formatSummary(boxS, 2) + " ms", "one vendor request's round trip alone",
                        formatSummary(rtMs, 3) + " ms", ratioText(boxS.median, rtMs.median, 1),
                        "median < 5 ms", verdict(boxS.median < 5)});

        // None dropped: every paced motion gave a request, the flood's
        // request rate keeps up with the bare slider's event rate, and the
        // drag ends at the value the bare slider ends at.
        std::vector<double> programRates, floorRates;
        std::size_t pacedMotions = 0, programPaced = SIZE_MAX, floorPaced = SIZE_MAX;
        bool lastValuesMatch = true;
        for (std::size_t run = 0; run < programDrags.size(); ++run) {
            programRates.push_back(programDrags[run].floodRate);
            floorRates.push_back(floorDrags[run].floodRate);
            pacedMotions = programDrags[run].pacedMotions;
            programPaced = std::min(programPaced, programDrags[run].pacedEvents);
            floorPaced = std::min(floorPaced, floorDrags[run].pacedEvents);
            if (programDrags[run].lastValue != floorDrags[run].lastValue)
                lastValuesMatch = false;
        }
        Summary pr = summarize(programRates), fr = summarize(floorRates);
        Summary br = board->requestsPerSecond;
        bool noneDropped =
            programPaced >= pacedMotions && lastValuesMatch && pr.median >= 0.9 * fr.median;
        rows.push_back({"4", "Slider drag, `ostrevan`: servo requests per second",
                        formatSummary(pr, 0) + " /s", "simulated board's request rate alone",
                        formatSummary(br, 0) + " /s", ratioText(pr.median, br.median, 3), "≥ 0.9×",
                        verdict(pr.median >= 0.9 * br.median)});
        rows.push_back({"4", "Slider drag, `ostrevan`: events dropped",
                        "paced: " + std::to_string(programPaced) + " of " +
                            std::to_string(pacedMotions) + " motions sent; last value " +
                            (lastValuesMatch ? "as the bare slider's" : "differs"),
                        "the toolkit's bare slider, same drag: paced " +
                            std::to_string(floorPaced) + " of " + std::to_string(pacedMotions) +
                            " events; flood events/s",
                        formatSummary(fr, 0) + " /s", ratioText(pr.median, fr.median, 2),
                        "none dropped", verdict(noneDropped)});
    }

    std::string table = markdownTable(rows);
    std::ostringstream report;
    report << "Run on " << today() << ", " << coreCount() << " cores (`nproc`), Release build, "
           << runs << " runs per start-up figure; load average " << loadAtStart
           << " at the start and " << loadAverage() << " at the end.\n\n"
           << table << "\n";
    for (const std::string& note : notes)
        report << "- " << note << "\n";
    report << "\nHow the figures are taken:\n\n"
           << "- One Xvfb (1280x1024x24) without a window manager. Every program, the floor "
              "included, runs with the simulated board's environment (umockdev's preload "
              "library and the usb_open stand-in) and NO_AT_BRIDGE=1.\n"
           << "- Shown: the X server's MapNotify for the top-level window with the title, seen "
              "through SubstructureNotify on the root window; start-up is from just before the "
              "fork to that notification. The variants take turns, after one start of each that "
              "is not counted.\n"
           << "- Memory: VmHWM of /proc/<pid>/status 300 ms after the dialog is mapped, just "
              "before it is closed.\n"
           << "- Discovery: callgrind's instruction count inside the function that makes the 100 "
              "calls, in a child process under the preload library; the board's side (the "
              "testbed's thread) is not counted.\n"
           << "- Click to wire: from sending the XTEST press and release to the simulated board "
              "seeing the click's last transfer (steady_clock in the board's listener). The round "
              "trip alone is Google Benchmark's real time per vendor request from one client, "
              "back to back.\n"
           << "- Slider drag: press in the trough, 24 paced motions of 5 pixels 40 ms apart, then "
              "motions every 250 µs for one second (the flood), then the release; the rate is "
              "servo requests (or the bare slider's drag events) per second during the flood.\n";
    std::cout << report.str();
    if (!options.out.empty()) {
        std::ofstream out(options.out);
        out << "# Benchmark results\n\n"
            << "Written by `scripts/bench`; each figure is the median of repeated runs, with the "
               "smallest and largest in brackets.\n\n"
            << report.str();
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    simboard::runUnderPreload(argv);
    Options options = parseOptions(argc, argv);
    try {
        return runBenchmark(options);
    } catch (const std::exception& error) {
        std::cerr << "bench: " << error.what() << "\n";
        return 1;
    }
}
