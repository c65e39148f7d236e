// Start-up and memory with a board: each program against a floor with its
// controls and no USB, from the start to the moment the program settles
// (Settled.cpp), in wall time and memory, and from OnInit() to that moment
// in instructions. Only runs that drew the same number of frames are
// compared: a frame more costs as much as a good part of the difference.
#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "Parts.h"
#include "SimBoard.h"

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

// One program and its floor.
struct Subject {
    std::string name;
    Launch program;
    std::string onInit;
    Launch floor;
    std::vector<Part> parts;
};

std::vector<Subject> subjects(const Paths& paths)
{
    const auto subject = [&](const std::string& name, const std::string& binary,
                             const std::string& title, const std::string& app,
                             const std::string& dialog, bool withPicture) {
        std::vector<Part> parts{
            {dialog + "::arrangeControls()", "its layout from the controls' measured sizes"}};
        if (withPicture)
            parts.push_back({kPictureToBitmap, "the picture into its bitmap"});
        parts.push_back(
            {"usbfun::attachBoard(int (*)(usb_dev_handle**, int, char const*, int, char const*))",
             "the board's attach"});
        parts.push_back({"ui::joinDesktop(wxString const&)", "joining the desktop"});
        return Subject{
            name,
            {name, binary, {}, title},
            app + "::OnInit()",
            {"floor, the controls of " + name, paths.floor, {"--dialog", name}, kFloorTitle},
            parts};
    };
    return {subject("ostrevan", paths.ostrevan, kOstrevanTitle, "SterownikDlgApp", "SterownikDlg",
                    true),
            subject("lumivor", paths.lumivor, kLumivorTitle, "LumivorDlgApp", "LumivorDlg", false)};
}

// The device library's shared objects, whose pages a program has resident
// beyond its floor.
const std::vector<std::string> kDeviceLibrary = {"libusb-1.0.so", "libudev.so"};

struct Sample {
    double milliseconds = 0;
    double peakMiB = 0;
    double deviceLibraryMiB = 0; // resident pages of kDeviceLibrary when settled
    long long frames = 0;
};

Sample startOnce(Bench& bench, const Launch& launch, const std::vector<std::string>& env)
{
    Started started(bench, launch, env);
    const std::optional<Settled> settled = started.waitSettled(milliseconds(20000));
    if (!settled)
        throw std::runtime_error(launch.label + " did not settle");
    // The program waits for the operator now; its mappings stay as they are.
    const std::string smaps = readFile("/proc/" + std::to_string(started.pid()) + "/smaps");
    Sample sample{started.millisecondsTo(*settled), static_cast<double>(settled->peakKb) / 1024,
                  static_cast<double>(residentKbOf(smaps, kDeviceLibrary)) / 1024, settled->frames};
    bench.sample(launch.label + ": " + formatNumber(sample.milliseconds, 1) + " ms, " +
                 formatNumber(sample.peakMiB, 2) + " MiB, " + std::to_string(sample.frames) +
                 " frame(s)");
    started.close();
    return sample;
}

// The number of frames that most pairs of a program's and its floor's runs
// both drew, the fewer frames on a tie.
long long commonFrames(const std::vector<long long>& program, const std::vector<long long>& floor)
{
    std::map<long long, std::size_t> programAt, floorAt;
    for (long long f : program)
        ++programAt[f];
    for (long long f : floor)
        ++floorAt[f];
    long long best = 1;
    std::size_t most = 0;
    for (const auto& [frames, count] : programAt) {
        const std::size_t both = std::min(count, floorAt[frames]);
        if (both > most) {
            most = both;
            best = frames;
        }
    }
    return best;
}

// Of each variant's runs, those that drew `frames` frames.
template <typename T>
std::vector<T> drawing(const std::vector<T>& runs, const std::vector<long long>& framesOf,
                       long long frames)
{
    std::vector<T> kept;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (framesOf[i] == frames)
            kept.push_back(runs[i]);
    }
    return kept;
}

std::string framesText(long long frames)
{
    return std::to_string(frames) + (frames == 1 ? " frame" : " frames");
}

// How many of the runs of a variant drew another number of frames.
std::string leftOut(const std::string& what, const std::vector<long long>& frames, long long kept)
{
    const auto other =
        std::count_if(frames.begin(), frames.end(), [&](long long f) { return f != kept; });
    return what + " " + std::to_string(other) + " of " + std::to_string(frames.size());
}

// The start-ups of a program and its floor under callgrind, round after
// round, until `wanted` runs of each drew the same number of frames (or
// three times as many rounds have been run).
struct Counted {
    std::vector<CountedStart> program, floor;
};

std::vector<Counted> countStarts(Bench& bench, const std::vector<Subject>& all,
                                 const std::vector<std::string>& env, std::size_t wanted)
{
    std::vector<std::pair<Launch, std::string>> launches;
    for (const Subject& subject : all) {
        launches.push_back({subject.program, subject.onInit});
        launches.push_back({subject.floor, kFloorOnInit});
    }
    std::vector<Counted> counted(all.size());
    const auto framesOf = [](const std::vector<CountedStart>& runs) {
        std::vector<long long> frames;
        for (const CountedStart& run : runs)
            frames.push_back(run.settled.frames);
        return frames;
    };
    const auto enough = [&](const Counted& c) {
        const auto program = framesOf(c.program), floor = framesOf(c.floor);
        const long long frames = commonFrames(program, floor);
        return static_cast<std::size_t>(std::min(std::count(program.begin(), program.end(), frames),
                                                 std::count(floor.begin(), floor.end(), frames))) >=
               wanted;
    };
    for (std::size_t round = 0; round < 3 * wanted; ++round) {
        if (round >= wanted && std::all_of(counted.begin(), counted.end(), enough))
            break;
        const std::vector<CountedStart> runs = callgrindUntilSettled(bench, launches, env);
        for (std::size_t i = 0; i < all.size(); ++i) {
            counted[i].program.push_back(runs[2 * i]);
            counted[i].floor.push_back(runs[2 * i + 1]);
        }
    }
    return counted;
}

// Millions of events in each dump, or of one function's inclusive events.
std::vector<double> millions(const std::vector<CountedStart>& runs,
                             const std::string& function = {})
{
    std::vector<double> values;
    for (const CountedStart& run : runs) {
        const auto events =
            function.empty() ? callgrindTotal(run.dump) : callgrindInclusive(run.dump, function);
        if (events)
            values.push_back(static_cast<double>(*events) / 1e6);
    }
    return values;
}

template <typename Field>
std::vector<double> valuesOf(const std::vector<Sample>& samples, Field field)
{
    std::vector<double> values;
    for (const Sample& sample : samples)
        values.push_back(sample.*field);
    return values;
}

const std::string kSameControls = "floor: the same controls, fonts and picture, no USB";

// The program's figures (instructions, wall time, the picture's conversion
// where it has one, memory), and the notes on where its own share goes.
void addFigures(const Subject& subject, const std::vector<Sample>& programRuns,
                const std::vector<Sample>& floorRuns, const Counted& counted,
                std::vector<Figure>& startup, std::vector<Figure>& memory,
                std::vector<std::string>& notes)
{
    const auto framesOfCounted = [](const std::vector<CountedStart>& runs) {
        std::vector<long long> frames;
        for (const CountedStart& run : runs)
            frames.push_back(run.settled.frames);
        return frames;
    };
    const auto framesOfSamples = [](const std::vector<Sample>& runs) {
        std::vector<long long> frames;
        for (const Sample& run : runs)
            frames.push_back(run.frames);
        return frames;
    };

    // Instructions: the runs under callgrind that drew the common number of
    // frames.
    const auto programFrames = framesOfCounted(counted.program);
    const auto floorFrames = framesOfCounted(counted.floor);
    const long long frames = commonFrames(programFrames, floorFrames);
    const auto program = drawing(counted.program, programFrames, frames);
    const auto floor = drawing(counted.floor, floorFrames, frames);
    startup.push_back({"1",
                       "Start-up instructions, OnInit() to settled, " + framesText(frames) +
                           " drawn, `" + subject.name + "`",
                       "M instr.",
                       2,
                       millions(program),
                       kSameControls,
                       millions(floor),
                       {Goal::Kind::RatioAtMost, 0, 1.02}});

    // Wall time and memory: the pairs of native runs (taken in turn) in
    // which both drew the number of frames that most pairs drew.
    std::vector<long long> programNative = framesOfSamples(programRuns);
    std::vector<long long> floorNative = framesOfSamples(floorRuns);
    const long long nativeFrames = commonFrames(programNative, floorNative);
    std::vector<Sample> programPaired, floorPaired;
    for (std::size_t i = 0; i < std::min(programRuns.size(), floorRuns.size()); ++i) {
        if (programRuns[i].frames == nativeFrames && floorRuns[i].frames == nativeFrames) {
            programPaired.push_back(programRuns[i]);
            floorPaired.push_back(floorRuns[i]);
        }
    }
    startup.push_back({"1",
                       "Start-up wall time, start to settled, " + framesText(nativeFrames) +
                           " drawn, `" + subject.name + "`",
                       "ms",
                       1,
                       valuesOf(programPaired, &Sample::milliseconds),
                       kSameControls,
                       valuesOf(floorPaired, &Sample::milliseconds),
                       {}});
    for (const Part& part : subject.parts) {
        if (part.function == kPictureToBitmap) {
            startup.push_back(
                {"1",
                 "The picture into its bitmap, inside `" + subject.name + "`'s start-up",
                 "M instr.",
                 2,
                 millions(program, part.function),
                 {},
                 {},
                 {Goal::Kind::AtMost, 0, 1.0}});
        }
    }
    memory.push_back({"2",
                      "Peak resident memory (VmHWM) when settled, " + framesText(nativeFrames) +
                          " drawn, `" + subject.name + "`",
                      "MiB",
                      2,
                      valuesOf(programPaired, &Sample::peakMiB),
                      kSameControls,
                      valuesOf(floorPaired, &Sample::peakMiB),
                      {Goal::Kind::RatioAtMost, 0, 1.01}});

    std::string inside;
    for (const Part& part : subject.parts) {
        const Summary partMillions = summarize(millions(program, part.function));
        inside += (inside.empty() ? "" : "; ") + part.what + " (`" +
                  part.function.substr(0, part.function.find('(')) + "`) " +
                  (partMillions.count > 0 ? formatNumber(partMillions.median, 2) : "n/a") + " M";
    }
    const double library = summarize(valuesOf(programPaired, &Sample::deviceLibraryMiB)).median;
    const double floorPeak = summarize(valuesOf(floorPaired, &Sample::peakMiB)).median;
    notes.push_back(
        "Inside `" + subject.name + "`'s start-up instructions (median): " + inside +
        ". Measuring the controls makes GTK size and style them before the first frame, "
        "which the floor, placing them without measuring, pays for at that frame instead.");
    notes.push_back("`" + subject.name + "` has " + formatNumber(library * 1024, 0) +
                    " kB of the device library's pages (libusb-1.0, libudev) resident when "
                    "settled, " +
                    formatNumber(floorPeak > 0 ? 100 * library / floorPeak : 0, 2) +
                    " % of its floor's peak memory.");
    notes.push_back("Runs of `" + subject.name +
                    "` and its floor that drew another number of frames, left out: under "
                    "callgrind " +
                    leftOut("the program", programFrames, frames) + ", " +
                    leftOut("the floor", floorFrames, frames) + "; natively " +
                    std::to_string(programNative.size() - programPaired.size()) + " of " +
                    std::to_string(programNative.size()) + " pairs.");
}

} // namespace

Section measureStartup(Bench& bench)
{
    const std::vector<Subject> all = subjects(bench.paths());
    std::vector<Launch> launches;
    for (const Subject& subject : all)
        launches.insert(launches.end(), {subject.program, subject.floor});

    simboard::Testbed testbed;
    testbed.addBoard();
    const std::vector<std::string> env = testbed.childEnvironment();

    bench.progress("start-up and memory with a board");
    const auto samples = inTurn<Sample>(launches.size(), bench.options().runs, [&](std::size_t i) {
        return startOnce(bench, launches[i], env);
    });
    bench.progress("start-up instructions under callgrind");
    const auto counted = countStarts(bench, all, env, bench.options().callgrindRuns);

    Section section;
    std::vector<Figure> memory;
    for (std::size_t i = 0; i < all.size(); ++i)
        addFigures(all[i], samples[2 * i], samples[2 * i + 1], counted[i], section.figures, memory,
                   section.notes);
    section.figures.insert(section.figures.end(), memory.begin(), memory.end());

    section.method = {
        "Settled: the first idle event of the main event loop after the first paint, marked "
        "inside the program by `libbench-settled.so` (LD_PRELOAD: a wx event filter that asks "
        "the toolkit for an idle event after each paint and, through `gtk_main()`, as the loop "
        "starts; the toolkit makes one only when an event wakes it, which GTK's drawing does "
        "not, so a program that drew its dialog during OnInit() would wait for the operator's "
        "first move). The mark counts the frames drawn until then (the dialog's paint events); "
        "GTK sometimes draws a second one first, so only runs that drew the same number are "
        "compared. The programs and the floors do the same otherwise.",
        "Floors: `bench_floor --dialog ostrevan|lumivor` builds the program's controls with "
        "the program's own function for them and leaves them where they are created, where "
        "the program's layout puts them on a default desktop, without measuring them; it "
        "links no USB library.",
        "Start-up instructions: callgrind, all threads, counts zeroed as the application's "
        "OnInit() is entered (`--zero-before`) and dumped at the settled moment, two processes "
        "at a time, in rounds of one run of each until " +
            std::to_string(bench.options().callgrindRuns) +
            " runs of the program and of its floor drew the same number of frames. The parts "
            "inside a start-up are their functions' inclusive counts in the same dumps.",
        "Start-up wall time: from just before the fork to the settled moment (the program's "
        "CLOCK_MONOTONIC); " +
            std::to_string(bench.options().runs) +
            " runs of each, the program and its floor taking turns after one start of each "
            "that is not counted; the pairs in which both drew the same number of frames are "
            "kept. Memory: VmHWM of /proc/self/status at the settled moment, read by the "
            "program, in the same runs.",
        "Every program runs on one Xvfb (1280x1024x24) without a window manager, as "
        "`harness::ProgramUnderTest` starts it (C locale, no accessibility bus), under the "
        "simulated board's preload libraries with one board; the floors too.",
    };
    return section;
}

} // namespace bench
