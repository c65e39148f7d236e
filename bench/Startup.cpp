// Start-up and memory with a board: each program, a floor with its controls
// and no USB, and an empty dialog of its client size, from the start to the
// moment the program settles (Settled.cpp), in wall time and memory, and
// from OnInit() to that moment in instructions.
#include <stdexcept>
#include <string>
#include <vector>

#include "Parts.h"
#include "SimBoard.h"
#include "lumivor/Layout.h"
#include "ostrevan/Layout.h"

namespace bench {
namespace {

const std::string kFloorOnInit = "FloorApp::OnInit()";

// What the toolkit names the conversion of an image into a bitmap, through
// which Ostrevan's picture goes.
const std::string kPictureToBitmap = "wxBitmap::wxBitmap(wxImage const&, int, double)";

// Parts of a program's start-up worth naming beside its figures: functions
// as callgrind names them, and what they do.
struct Part {
    std::string function;
    std::string what;
};

// One program with its two floors.
struct Subject {
    std::string name;
    Launch program;
    std::string onInit;
    Launch floor;
    Launch empty;
    std::string emptySize;
    std::vector<Part> parts;
};

// A program (`name`, also its floors' --dialog) with its floors: its
// application's and its dialog's classes, as callgrind names them, its
// client size, and whether it has a picture.
Subject subject(const Paths& paths, const std::string& name, const std::string& binary,
                const std::string& title, const std::string& app, const std::string& dialog,
                int width, int height, bool withPicture)
{
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::vector<Part> parts{
        {dialog + "::arrangeControls()", "its layout from the controls' measured sizes"}};
    if (withPicture)
        parts.push_back({kPictureToBitmap, "the picture into its bitmap"});
    parts.push_back(
        {"usbfun::attachBoard(int (*)(usb_dev_handle**, int, char const*, int, char const*))",
         "the board's attach"});
    parts.push_back({"ui::joinDesktop(wxString const&)", "joining the desktop"});
    const std::string& floor = paths.floor;
    return {name,
            {name, binary, {}, title},
            app + "::OnInit()",
            {"floor, the controls of " + name, floor, {"--dialog", name}, kFloorTitle},
            {"floor, empty " + size, floor, {"--dialog", "empty", "--client", size}, kFloorTitle},
            size,
            parts};
}

std::vector<Subject> subjects(const Paths& paths)
{
    return {subject(paths, "ostrevan", paths.ostrevan, kOstrevanTitle, "SterownikDlgApp",
                    "SterownikDlg", layout::kClientWidth, layout::kClientHeight, true),
            subject(paths, "lumivor", paths.lumivor, kLumivorTitle, "LumivorDlgApp", "LumivorDlg",
                    lumivor::layout::kClientWidth, lumivor::layout::kClientHeight, false)};
}

// The device library's shared objects, whose pages a program has resident
// beyond its floor.
const std::vector<std::string> kDeviceLibrary = {"libusb-1.0.so", "libudev.so"};

struct Sample {
    double milliseconds = 0;
    double peakMiB = 0;
    double deviceLibraryMiB = 0; // resident pages of kDeviceLibrary when settled
};

Sample startOnce(Bench& bench, const Launch& launch, const std::vector<std::string>& env)
{
    Started started(bench, launch, env);
    const std::optional<Settled> settled = started.waitSettled(milliseconds(20000));
    if (!settled)
        throw std::runtime_error(launch.label + " did not settle");
    // The program waits for the operator now; its mappings stay as they are.
    const std::string smaps = readFile("/proc/" + std::to_string(started.pid()) + "/smaps");
    Sample sample{started.millisecondsTo(*settled), settled->peakKb / 1024.0,
                  residentKbOf(smaps, kDeviceLibrary) / 1024.0};
    bench.sample(launch.label + ": " + formatNumber(sample.milliseconds, 1) + " ms, " +
                 formatNumber(sample.peakMiB, 2) + " MiB");
    started.close();
    return sample;
}

template <typename Field> Summary summaryOf(const std::vector<Sample>& samples, Field field)
{
    std::vector<double> values;
    for (const Sample& sample : samples)
        values.push_back(sample.*field);
    return summarize(values);
}

// Millions of events in each dump, or of one function's inclusive events.
Summary millions(const std::vector<std::string>& dumps, const std::string& function = {})
{
    std::vector<double> values;
    for (const std::string& dump : dumps) {
        const auto events =
            function.empty() ? callgrindTotal(dump) : callgrindInclusive(dump, function);
        if (events)
            values.push_back(static_cast<double>(*events) / 1e6);
    }
    return summarize(values);
}

// What was measured of one program and its floors.
struct Measured {
    std::vector<Sample> program, floor, empty;
    std::vector<std::string> programDumps, floorDumps, emptyDumps;
};

const std::string kSameControls = "floor: the same controls, fonts and picture slot, no USB";

// The program's start-up figures (instructions and wall time against both
// floors, and the picture's conversion where it has one) and its memory.
void addFigures(const Subject& subject, const Measured& m, std::vector<Figure>& startup,
                std::vector<Figure>& memory)
{
    const Goal startupGoal{Goal::Kind::RatioAtMost, 0, 1.02};
    const Goal memoryGoal{Goal::Kind::RatioAtMost, 0, 1.01};
    const std::string empty = "floor: an empty dialog of " + subject.emptySize;
    const std::string counts = "Start-up instructions, OnInit() to settled, `" + subject.name + "`";
    const std::string wall = "Start-up wall time, start to settled, `" + subject.name + "`";

    const Summary instructions = millions(m.programDumps);
    startup.push_back(figureOf("1", counts, "M instr.", 2, instructions, kSameControls,
                               millions(m.floorDumps), startupGoal));
    startup.push_back(
        figureOf("1", counts, "M instr.", 2, instructions, empty, millions(m.emptyDumps)));
    const Summary ms = summaryOf(m.program, &Sample::milliseconds);
    startup.push_back(
        figureOf("1", wall, "ms", 1, ms, kSameControls, summaryOf(m.floor, &Sample::milliseconds)));
    startup.push_back(
        figureOf("1", wall, "ms", 1, ms, empty, summaryOf(m.empty, &Sample::milliseconds)));
    for (const Part& part : subject.parts) {
        if (part.function == kPictureToBitmap) {
            startup.push_back(figureOf(
                "1", "The picture into its bitmap, inside `" + subject.name + "`'s start-up",
                "M instr.", 2, millions(m.programDumps, part.function), {}, {},
                {Goal::Kind::AtMost, 0, 1.0}));
        }
    }
    memory.push_back(figureOf("2",
                              "Peak resident memory (VmHWM) when settled, `" + subject.name + "`",
                              "MiB", 2, summaryOf(m.program, &Sample::peakMiB), kSameControls,
                              summaryOf(m.floor, &Sample::peakMiB), memoryGoal));
}

// Where the program's own share goes: its named parts, and the device
// library's pages.
std::vector<std::string> notes(const Subject& subject, const Measured& m)
{
    std::string inside;
    for (const Part& part : subject.parts) {
        const Summary partMillions = millions(m.programDumps, part.function);
        inside += (inside.empty() ? "" : "; ") + part.what + " (`" +
                  part.function.substr(0, part.function.find('(')) + "`) " +
                  (partMillions.count > 0 ? formatNumber(partMillions.median, 2) : "n/a") + " M";
    }
    const double library = summaryOf(m.program, &Sample::deviceLibraryMiB).median;
    const double floorPeak = summaryOf(m.floor, &Sample::peakMiB).median;
    return {
        "Inside `" + subject.name + "`'s start-up instructions (median): " + inside +
            ". Measuring the controls makes GTK size and style them before the first frame, "
            "which the floor, placing them without measuring, pays for at that frame instead.",
        "`" + subject.name + "` has " + formatNumber(library * 1024, 0) +
            " kB of the device library's pages (libusb-1.0, libudev) resident when settled, " +
            formatNumber(floorPeak > 0 ? 100 * library / floorPeak : 0, 2) +
            " % of its floor's peak memory.",
    };
}

} // namespace

Section measureStartup(Bench& bench)
{
    const std::vector<Subject> all = subjects(bench.paths());
    std::vector<Launch> launches;
    std::vector<std::pair<Launch, std::string>> counted;
    for (const Subject& subject : all) {
        launches.insert(launches.end(), {subject.program, subject.floor, subject.empty});
        counted.push_back({subject.program, subject.onInit});
        counted.push_back({subject.floor, kFloorOnInit});
        counted.push_back({subject.empty, kFloorOnInit});
    }

    simboard::Testbed testbed;
    testbed.addBoard();
    const std::vector<std::string> env = testbed.childEnvironment();

    bench.progress("start-up and memory with a board");
    const auto samples = inTurn<Sample>(launches.size(), bench.options().runs, [&](std::size_t i) {
        return startOnce(bench, launches[i], env);
    });
    bench.progress("start-up instructions under callgrind");
    const auto dumps = callgrindUntilSettled(bench, counted, env, bench.options().callgrindRuns);

    Section section;
    std::vector<Figure> memory;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::size_t program = 3 * i, floor = 3 * i + 1, empty = 3 * i + 2;
        const Measured measured{samples[program], samples[floor], samples[empty],
                                dumps[program],   dumps[floor],   dumps[empty]};
        addFigures(all[i], measured, section.figures, memory);
        const auto found = notes(all[i], measured);
        section.notes.insert(section.notes.end(), found.begin(), found.end());
    }
    section.figures.insert(section.figures.end(), memory.begin(), memory.end());

    section.method = {
        "Settled: the first idle event of the main event loop after the first paint, marked "
        "inside the program by `libbench-settled.so` (LD_PRELOAD: a wx event filter that asks "
        "the toolkit for an idle event after each paint and, through `gtk_main()`, as the loop "
        "starts; the toolkit makes one only when an event wakes it, which GTK's drawing does "
        "not, so a program that drew its dialog during OnInit() would wait for the operator's "
        "first move). The programs and the floors do the same otherwise.",
        "Floors: `bench_floor --dialog ostrevan|lumivor` builds the program's controls (kinds, "
        "identifiers, texts, styles, values, the programs' fonts) where the program's layout "
        "puts them on a default desktop, without measuring them, and for Ostrevan a picture "
        "slot (an 84x84 static bitmap holding a blank bitmap); it links no USB library. The "
        "empty floor has the program's client size and no controls.",
        "Start-up instructions: callgrind, all threads, counts zeroed as the application's "
        "OnInit() is entered (`--zero-before`) and dumped at the settled moment; " +
            std::to_string(bench.options().callgrindRuns) +
            " runs of each, two processes at a time. The parts inside a start-up are their "
            "functions' inclusive counts in the same dumps.",
        "Start-up wall time: from just before the fork to the settled moment (the program's "
        "CLOCK_MONOTONIC); " +
            std::to_string(bench.options().runs) +
            " runs of each, the variants taking turns after one start of each that is not "
            "counted. Memory: VmHWM of /proc/self/status at the settled moment, read by the "
            "program.",
        "Every program runs on one Xvfb (1280x1024x24) without a window manager, as "
        "`harness::ProgramUnderTest` starts it (C locale, no accessibility bus), under the "
        "simulated board's preload libraries with one board; the floors too.",
    };
    return section;
}

} // namespace bench
