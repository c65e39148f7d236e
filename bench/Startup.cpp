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
struct Inside {
    std::string function;
    std::string what;
};

// One program and its floor.
struct Subject {
    std::string name;
    Launch program;
    std::string onInit;
    Launch floor;
    std::vector<Inside> parts;
};

std::vector<Subject> subjects(const Paths& paths)
{
    const auto subject = [&](const std::string& name, const std::string& binary,
                             const std::string& title, const std::string& app,
                             const std::string& dialog, bool withPicture) {
        std::vector<Inside> parts{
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
    int round = 0;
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

template <typename T> std::vector<long long> framesOf(const std::vector<T>& runs)
{
    std::vector<long long> frames;
    for (const T& run : runs)
        frames.push_back(run.settled.frames);
    return frames;
}

// Of a variant's runs, those that drew `frames` frames.
std::vector<CountedStart> drawing(const std::vector<CountedStart>& runs, long long frames)
{
    std::vector<CountedStart> kept;
    for (const CountedStart& run : runs) {
        if (run.settled.frames == frames)
            kept.push_back(run);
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

const std::string kSameControls = "floor: the same controls, fonts and picture, no USB";

class StartupPart : public Part {
public:
    explicit StartupPart(Bench& bench) : bench_(bench), all_(subjects(bench.paths()))
    {
        for (const Subject& subject : all_)
            launches_.insert(launches_.end(), {subject.program, subject.floor});
        samples_.resize(launches_.size());
    }

    void round(int round) override
    {
        simboard::Testbed testbed;
        testbed.addBoard();
        const std::vector<std::string> env = testbed.childEnvironment();
        const auto samples = inTurn<Sample>(launches_.size(), pairsPerRound(), [&](std::size_t i) {
            Sample sample = startOnce(bench_, launches_[i], env);
            sample.round = round;
            return sample;
        });
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples_[i].insert(samples_[i].end(), samples[i].begin(), samples[i].end());
    }

    Section finish() override
    {
        std::vector<Counted> counted;
        {
            simboard::Testbed testbed;
            testbed.addBoard();
            counted = countStarts(bench_, all_, testbed.childEnvironment(),
                                  bench_.options().callgrindRuns);
        }
        Section section;
        std::vector<Figure> memory;
        for (std::size_t i = 0; i < all_.size(); ++i)
            addFigures(all_[i], samples_[2 * i], samples_[2 * i + 1], counted[i], section.figures,
                       memory, section.notes);
        section.figures.insert(section.figures.end(), memory.begin(), memory.end());
        section.method = method();
        return section;
    }

private:
    int pairsPerRound() const { return std::max(1, bench_.options().runs / 2); }

    // The program's figures (instructions, wall time, the picture's
    // conversion where it has one, memory), and the notes on where its own
    // share goes.
    void addFigures(const Subject& subject, const std::vector<Sample>& programRuns,
                    const std::vector<Sample>& floorRuns, const Counted& counted,
                    std::vector<Figure>& startup, std::vector<Figure>& memory,
                    std::vector<std::string>& notes) const
    {
        // Instructions: the runs under callgrind that drew the common number
        // of frames.
        const auto programFrames = framesOf(counted.program);
        const auto floorFrames = framesOf(counted.floor);
        const long long frames = commonFrames(programFrames, floorFrames);
        const auto program = drawing(counted.program, frames);
        const auto floor = drawing(counted.floor, frames);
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
        std::vector<long long> programNative, floorNative;
        for (std::size_t i = 0; i < programRuns.size(); ++i) {
            programNative.push_back(programRuns[i].frames);
            floorNative.push_back(floorRuns[i].frames);
        }
        const long long nativeFrames = commonFrames(programNative, floorNative);
        std::vector<double> programMs, floorMs, programMiB, floorMiB, library;
        std::vector<int> rounds;
        for (std::size_t i = 0; i < programRuns.size(); ++i) {
            const Sample& p = programRuns[i];
            const Sample& f = floorRuns[i];
            if (p.frames != nativeFrames || f.frames != nativeFrames)
                continue;
            programMs.push_back(p.milliseconds);
            floorMs.push_back(f.milliseconds);
            programMiB.push_back(p.peakMiB);
            floorMiB.push_back(f.peakMiB);
            library.push_back(p.deviceLibraryMiB);
            rounds.push_back(p.round);
        }
        const std::string drawn = framesText(nativeFrames) + " drawn, `" + subject.name + "`";
        startup.push_back({"1",
                           "Start-up wall time, start to settled, " + drawn,
                           "ms",
                           1,
                           programMs,
                           kSameControls,
                           floorMs,
                           {},
                           rounds});
        for (const Inside& part : subject.parts) {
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
                          "Peak resident memory (VmHWM) when settled, " + drawn,
                          "MiB",
                          2,
                          programMiB,
                          kSameControls,
                          floorMiB,
                          {Goal::Kind::RatioAtMost, 0, 1.01},
                          rounds});

        std::string inside;
        for (const Inside& part : subject.parts) {
            const Summary partMillions = summarize(millions(program, part.function));
            inside += (inside.empty() ? "" : "; ") + part.what + " (`" +
                      part.function.substr(0, part.function.find('(')) + "`) " +
                      (partMillions.count > 0 ? formatNumber(partMillions.median, 2) : "n/a") +
                      " M";
        }
        const double libraryMiB = summarize(library).median;
        const double floorPeak = summarize(floorMiB).median;
        notes.push_back(
            "Inside `" + subject.name + "`'s start-up instructions (median): " + inside +
            ". Measuring the controls makes GTK size and style them before the first frame, "
            "which the floor, placing them without measuring, pays for at that frame instead.");
        notes.push_back("`" + subject.name + "` has " + formatNumber(libraryMiB * 1024, 0) +
                        " kB of the device library's pages (libusb-1.0, libudev) resident when "
                        "settled, " +
                        formatNumber(floorPeak > 0 ? 100 * libraryMiB / floorPeak : 0, 2) +
                        " % of its floor's peak memory.");
        notes.push_back("Runs of `" + subject.name +
                        "` and its floor that drew another number of frames, left out: under "
                        "callgrind " +
                        leftOut("the program", programFrames, frames) + ", " +
                        leftOut("the floor", floorFrames, frames) + "; natively " +
                        std::to_string(programRuns.size() - rounds.size()) + " of " +
                        std::to_string(programRuns.size()) + " pairs.");
    }

    std::vector<std::string> method() const
    {
        const Options& o = bench_.options();
        return {
            "Settled: the first idle event of the main event loop after the first paint, marked "
            "inside the program by `libbench-settled.so` (LD_PRELOAD: a wx event filter that "
            "asks the toolkit for an idle event after each paint and, through `gtk_main()`, as "
            "the loop starts; the toolkit makes one only when an event wakes it, which GTK's "
            "drawing does not, so a program that drew its dialog during OnInit() would wait for "
            "the operator's first move). The mark counts the frames drawn until then (the "
            "dialog's paint events); GTK sometimes draws a second one first, so only runs that "
            "drew the same number are compared. The programs and the floors do the same "
            "otherwise.",
            "Floors: `bench_floor --dialog ostrevan|lumivor` builds the program's controls with "
            "the program's own function for them and leaves them where they are created, where "
            "the program's layout puts them on a default desktop, without measuring them; it "
            "links no USB library.",
            "Start-up instructions: callgrind, all threads, counts zeroed as the application's "
            "OnInit() is entered (`--zero-before`) and dumped at the settled moment, two "
            "processes at a time, in rounds of one run of each until " +
                std::to_string(o.callgrindRuns) +
                " runs of the program and of its floor drew the same number of frames. The "
                "parts inside a start-up are their functions' inclusive counts in the same "
                "dumps.",
            "Start-up wall time: from just before the fork to the settled moment (the "
            "program's CLOCK_MONOTONIC); " +
                std::to_string(pairsPerRound()) + " pairs in each of the " +
                std::to_string(o.rounds) +
                " rounds, the program and its floor taking turns after one start of each that "
                "is not counted; the pairs in which both drew the same number of frames are "
                "kept. Memory: VmHWM of /proc/self/status at the settled moment, read by the "
                "program, in the same runs.",
            "Every program runs on one Xvfb (1280x1024x24) without a window manager, as "
            "`harness::ProgramUnderTest` starts it (C locale, no accessibility bus), under the "
            "simulated board's preload libraries with one board; the floors too.",
        };
    }

    Bench& bench_;
    std::vector<Subject> all_;
    std::vector<Launch> launches_;
    std::vector<std::vector<Sample>> samples_;
};

} // namespace

std::unique_ptr<Part> startupPart(Bench& bench)
{
    return std::make_unique<StartupPart>(bench);
}

} // namespace bench
