// Start-up and memory with a board: each program against a floor with its
// controls and no USB, from the start to the moment the program settles
// (Settled.cpp), in wall time and memory, and from OnInit() to that moment
// in instructions. Only runs that drew as many frames are compared: GTK
// sometimes draws a second frame before the program settles, which costs
// more than the difference the figures are about.
#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Parts.h"
#include "SimBoard.h"

namespace bench {
namespace {

// Both floors are the same binary told apart by `--dialog`, so this one name serves as the point
// where counting starts for each of them. It has to match the function's full signature as
// callgrind spells it.
const std::string kFloorOnInit = "FloorApp::OnInit()";

// What the toolkit names the conversion of an image into a bitmap, through
// which Ostrevan's picture goes.
const std::string kPictureToBitmap = "wxBitmap::wxBitmap(wxImage const&, int, double)";

// Stands beside the floor's values in the instruction, wall time and memory figures. The picture's
// figure has no floor and goes without it.
const std::string kSameControls = "floor: the same controls, fonts and picture, no USB";

// One program and its floor.
struct Subject {
    // Used in three ways: as the label of the program's launch, as the floor's `--dialog` argument
    // and in the titles of the figures. A new spelling must therefore also be one that
    // `bench_floor` accepts.
    std::string name;
    Launch program;
    std::string onInit; // its application's OnInit(), as callgrind names it
    Launch floor;
    // True adds one more figure, the cost of turning the picture into its bitmap.
    bool picture;
};

// One native start, without callgrind. The order of the fields matters: startOnce() fills the
// first three by position and leaves `round` at 0 for StartupPart::round() to set.
struct Sample {
    double milliseconds = 0;
    double peakMiB = 0;
    long long frames = 0;
    int round = 0;
};

// Starts the program, waits up to 20 seconds for its settled mark, and turns the mark into a
// sample before closing the program. A start without a mark throws, so a missing mark cannot pass
// for a very quick or very small run.
Sample startOnce(Bench& bench, const Launch& launch, const std::vector<std::string>& env)
{
    Started started(bench, launch, env);
    const std::optional<Settled> settled = started.waitSettled(milliseconds(20000));
    if (!settled)
        throw std::runtime_error(launch.label + " did not settle");
    // The mark gives its peak in kB, so 51200 becomes 50 MiB. The mark writes 0 when it finds no
    // VmHWM, which would show here as 0 MiB.
    const Sample sample{started.millisecondsTo(*settled),
                        static_cast<double>(settled->peakKb) / 1024, settled->frames};
    bench.sample(launch.label + ": " + formatNumber(sample.milliseconds, 1) + " ms, " +
                 formatNumber(sample.peakMiB, 2) + " MiB, " + std::to_string(sample.frames) +
                 " frame(s)");
    started.close();
    return sample;
}

// The number of frames that the most pairs of runs both drew (pairs by
// index, or any run of each with `byIndex` false), the fewer on a tie.
long long commonFrames(const std::vector<long long>& program, const std::vector<long long>& floor,
                       bool byIndex)
{
    // `both` maps a number of frames to how many pairs drew it. Being ordered, it is walked from
    // the fewest frames upwards, and the tie rule below depends on that.
    std::map<long long, std::size_t> both, programAt, floorAt;
    // By index, a pair counts when its two runs agree. Program {2, 2, 1} and floor {1, 2, 2} agree
    // at the second place alone, so 2 frames has one pair. The shorter list bounds the walk.
    for (std::size_t i = 0; i < std::min(program.size(), floor.size()); ++i) {
        if (program[i] == floor[i])
            ++both[program[i]];
    }
    for (long long f : program)
        ++programAt[f];
    for (long long f : floor)
        ++floorAt[f];
    // Without an order to respect, the smaller of the two counts says how many pairs could be
    // formed. The same lists {2, 2, 1} and {1, 2, 2} give one pair for 1 frame and two for 2
    // frames, so 2 is chosen. A number the floor never drew gets a count of 0 through the map's
    // operator[].
    if (!byIndex) {
        both.clear();
        for (const auto& [frames, count] : programAt)
            both[frames] = std::min(count, floorAt[frames]);
    }
    // The answer when no number of frames was drawn by both sides, empty lists included. Callers
    // then filter by 1 frame and may be left with no runs on one side or both.
    long long best = 1;
    std::size_t most = 0;
    for (const auto& [frames, count] : both) {
        // Strictly greater, so on a tie the earlier key, the one with fewer frames, stays. It also
        // keeps a number with a count of 0 from being chosen.
        if (count > most) {
            most = count;
            best = frames;
        }
    }
    return best;
}

// Keeps the order of the runs, one entry for each.
std::vector<long long> framesOf(const std::vector<CountedStart>& runs)
{
    std::vector<long long> frames;
    for (const CountedStart& run : runs)
        frames.push_back(run.settled.frames);
    return frames;
}

// Millions of events in those of `runs` that drew `frames` frames, in all
// or in one function and what it called.
std::vector<double> millions(const std::vector<CountedStart>& runs, long long frames,
                             const std::string& function = {})
{
    std::vector<double> values;
    for (const CountedStart& run : runs) {
        // An empty `function` asks for the total of the dump; otherwise the function's inclusive
        // count is taken, which may be absent.
        const auto events =
            function.empty() ? callgrindTotal(run.dump) : callgrindInclusive(run.dump, function);
        // A run without a count is left out rather than entered as 0, so the result can be shorter
        // than the number of runs that drew `frames` frames. A count of 12,500,000 is stored as
        // 12.5.
        if (run.settled.frames == frames && events)
            values.push_back(static_cast<double>(*events) / 1e6);
    }
    return values;
}

std::string framesText(long long frames)
{
    return std::to_string(frames) + (frames == 1 ? " frame" : " frames");
}

// Gathers native samples in round(), then in finish() runs the starts under callgrind and builds
// the figures from both. What ties the steps together is the order of `launches_`: the program of
// subject i is at 2 * i and its floor at 2 * i + 1, and the samples and the callgrind runs are
// indexed in the same way.
class StartupPart : public Part {
public:
    explicit StartupPart(Bench& bench) : bench_(bench)
    {
        const Paths& paths = bench.paths();
        const auto subject = [&](const std::string& name, const std::string& binary,
                                 const std::string& title, const std::string& app, bool picture) {
            return Subject{
                name,
                {name, binary, {}, title},
                app + "::OnInit()",
                {"floor, the controls of " + name, paths.floor, {"--dialog", name}, kFloorTitle},
                picture};
        };
        subjects_ = {subject("ostrevan", paths.ostrevan, kOstrevanTitle, "SterownikDlgApp", true),
                     subject("lumivor", paths.lumivor, kLumivorTitle, "LumivorDlgApp", false)};
        // Program first, then its floor: finish() finds the two by this order, and countStarts()
        // builds its own list in the same one.
        for (const Subject& s : subjects_)
            launches_.insert(launches_.end(), {s.program, s.floor});
        // One empty list for each launch, so that round() can append by index without checking.
        samples_.resize(launches_.size());
    }

    // Takes one round of native starts against a testbed of its own with a single board. The
    // testbed is a local that lives until the end of the method, so it outlasts the starts that
    // use its environment.
    void round(int round) override
    {
        simboard::Testbed testbed;
        testbed.addBoard();
        const std::vector<std::string> env = testbed.childEnvironment();
        const auto samples = inTurn<Sample>(launches_.size(), pairsPerRound(), [&](std::size_t i) {
            Sample sample = startOnce(bench_, launches_[i], env);
            // startOnce() does not know the round. The number is kept so that the wall times can
            // later be handed over together with the round each pair came from.
            sample.round = round;
            return sample;
        });
        // Appending keeps the pairs together: entry k of a program and entry k of its floor belong
        // to the same pair, which addFigures() relies on. `samples_` is not touched until the
        // whole round has returned.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples_[i].insert(samples_[i].end(), samples[i].begin(), samples[i].end());
    }

    // Expects the rounds to have been run, as the wall time and memory figures come from
    // `samples_`. The callgrind starts happen here, on a fresh testbed with one board.
    Section finish() override
    {
        simboard::Testbed testbed;
        testbed.addBoard();
        const auto counted = countStarts(testbed.childEnvironment());
        Section section;
        std::vector<Figure> memory;
        for (std::size_t i = 0; i < subjects_.size(); ++i)
            addFigures(subjects_[i], samples_[2 * i], samples_[2 * i + 1], counted[2 * i],
                       counted[2 * i + 1], section, memory);
        // Memory figures are collected apart and appended last, so they follow the start-up
        // figures of both programs instead of being mixed in with them.
        section.figures.insert(section.figures.end(), memory.begin(), memory.end());
        section.method = method();
        return section;
    }

private:
    // Used for the measuring and for the method text alike, so the text states the number that was
    // run.
    int pairsPerRound() const { return 2 * bench_.options().runs; }

    // The start-ups under callgrind, round after round (one run of each
    // launch), until `--callgrind-runs` runs of each program and of its floor
    // drew as many frames, or three times as many rounds have been run.
    std::vector<std::vector<CountedStart>> countStarts(const std::vector<std::string>& env)
    {
        // The same order as `launches_`, each launch with the function at whose entry its counts
        // are zeroed.
        std::vector<std::pair<Launch, std::string>> launches;
        for (const Subject& s : subjects_) {
            launches.push_back({s.program, s.onInit});
            launches.push_back({s.floor, kFloorOnInit});
        }
        const std::size_t wanted = static_cast<std::size_t>(bench_.options().callgrindRuns);
        std::vector<std::vector<CountedStart>> counted(launches.size());
        // Looks at each program with its floor. commonFrames() picks the number of frames with the
        // largest smaller count, so if that one falls short of `wanted`, no other number of frames
        // can reach it.
        const auto enough = [&] {
            for (std::size_t i = 0; i < counted.size(); i += 2) {
                const auto program = framesOf(counted[i]), floor = framesOf(counted[i + 1]);
                const long long frames = commonFrames(program, floor, false);
                if (static_cast<std::size_t>(
                        std::min(std::count(program.begin(), program.end(), frames),
                                 std::count(floor.begin(), floor.end(), frames))) < wanted)
                    return false;
            }
            return true;
        };
        // With 3 runs wanted, three rounds are run without asking, then enough() is asked before
        // each further round, up to nine in all. If the limit ends the loop, the figures rest on
        // fewer matching runs than wanted.
        for (std::size_t round = 0; round < 3 * wanted && (round < wanted || !enough()); ++round) {
            const std::vector<CountedStart> runs = callgrindUntilSettled(bench_, launches, env);
            for (std::size_t i = 0; i < runs.size(); ++i)
                counted[i].push_back(runs[i]);
        }
        return counted;
    }

    void addFigures(const Subject& subject, const std::vector<Sample>& programRuns,
                    const std::vector<Sample>& floorRuns, const std::vector<CountedStart>& program,
                    const std::vector<CountedStart>& floor, Section& section,
                    std::vector<Figure>& memory) const
    {
        // Instructions: the runs under callgrind that drew the common number
        // of frames.
        const auto programFrames = framesOf(program), floorFrames = framesOf(floor);
        // Chosen apart from `nativeFrames` below: the runs under callgrind and the native ones may
        // settle after different numbers of frames, and each title names its own.
        const long long frames = commonFrames(programFrames, floorFrames, false);
        const std::vector<double> instructions = millions(program, frames);
        section.figures.push_back({"1",
                                   "Start-up instructions, OnInit() to settled, " +
                                       framesText(frames) + " drawn, `" + subject.name + "`",
                                   "M instr.",
                                   2,
                                   instructions,
                                   kSameControls,
                                   millions(floor, frames),
                                   {Goal::Kind::RatioAtMost, 0, 1.02}});

        // Wall time and memory: the pairs of native runs (taken in turn) in
        // which both drew the number of frames that most pairs drew. Memory
        // does not wait on the machine: its pairs are judged together, not
        // round by round.
        std::vector<long long> programNative, floorNative;
        // Walks both lists by the program's length, so the floor must have at least as many
        // samples. round() gives them equal numbers.
        for (std::size_t i = 0; i < programRuns.size(); ++i) {
            programNative.push_back(programRuns[i].frames);
            floorNative.push_back(floorRuns[i].frames);
        }
        const long long nativeFrames = commonFrames(programNative, floorNative, true);
        std::vector<double> programMs, floorMs, programMiB, floorMiB;
        std::vector<int> rounds;
        for (std::size_t i = 0; i < programRuns.size(); ++i) {
            const Sample& p = programRuns[i];
            const Sample& f = floorRuns[i];
            // The pair is dropped whole if either side differs, which keeps the five lists below
            // aligned by index. With program frames {1, 2, 1} and floor frames {1, 1, 1}, the
            // common number is 1 and the second pair goes, leaving two.
            if (p.frames != nativeFrames || f.frames != nativeFrames)
                continue;
            programMs.push_back(p.milliseconds);
            floorMs.push_back(f.milliseconds);
            programMiB.push_back(p.peakMiB);
            floorMiB.push_back(f.peakMiB);
            rounds.push_back(p.round);
        }
        const std::string drawn = framesText(nativeFrames) + " drawn, `" + subject.name + "`";
        // Carries no goal of its own, but passes `rounds`, one entry for each kept pair, in step
        // with the two lists of times.
        section.figures.push_back({"1",
                                   "Start-up wall time, start to settled, " + drawn,
                                   "ms",
                                   1,
                                   programMs,
                                   kSameControls,
                                   floorMs,
                                   {},
                                   rounds});
        // Taken from the same dumps and the same number of frames as the instruction figure, so
        // this cost is a part of that one and not in addition to it.
        if (subject.picture)
            section.figures.push_back(
                {"1",
                 "The picture into its bitmap, inside `" + subject.name + "`'s start-up",
                 "M instr.",
                 2,
                 millions(program, frames, kPictureToBitmap),
                 {},
                 {},
                 {Goal::Kind::AtMost, 0, 1.0}});
        memory.push_back({"2",
                          "Peak resident memory (VmHWM) when settled, " + drawn,
                          "MiB",
                          2,
                          programMiB,
                          kSameControls,
                          floorMiB,
                          {Goal::Kind::RatioAtMost, 0, 1.01}});

        // Goes by the number of frames alone, and takes the full list so that the note can give
        // the share, such as "1 of 6".
        const auto other = [&](const std::vector<long long>& all, long long kept) {
            return std::to_string(std::count_if(all.begin(), all.end(),
                                                [&](long long f) { return f != kept; })) +
                   " of " + std::to_string(all.size());
        };
        // Tells the reader how much was left out. The native count comes from `rounds`, which has
        // one entry for each kept pair, so the difference is the number of dropped pairs.
        section.notes.push_back("Runs of `" + subject.name +
                                "` and its floor left out because they drew another number of "
                                "frames: under callgrind " +
                                other(programFrames, frames) + " of the program's and " +
                                other(floorFrames, frames) + " of the floor's; natively " +
                                std::to_string(programRuns.size() - rounds.size()) + " of " +
                                std::to_string(programRuns.size()) + " pairs.");
    }

    // The numbers of runs, pairs and rounds come from the options and follow them. The rest is
    // fixed wording about the settled mark, the floors and the way of counting, and has to be
    // changed by hand along with the code it describes.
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
            "dialog's paint events). The programs and the floors do the same otherwise.",
            "Floors: `bench_floor --dialog ostrevan|lumivor` builds the program's controls with "
            "the program's own function for them and leaves them where they are created, where "
            "the program's layout puts them on a default desktop, without measuring them; it "
            "links no USB library.",
            "Start-up instructions: callgrind, all threads, counts zeroed as the application's "
            "OnInit() is entered (`--zero-before`) and dumped at the settled moment, two "
            "processes at a time, in rounds of one run of each until " +
                std::to_string(o.callgrindRuns) +
                " runs of the program and of its floor drew as many frames. The picture's "
                "figure is its function's inclusive count in the same dumps.",
            "Start-up wall time: from just before the fork to the settled moment (the "
            "program's CLOCK_MONOTONIC); " +
                std::to_string(pairsPerRound()) + " pairs in each of the " +
                std::to_string(o.rounds) +
                " rounds, the program and its floor taking turns after one start of each that "
                "is not counted; the pairs in which both drew as many frames are kept. Memory: "
                "VmHWM of /proc/self/status at the settled moment, read by the program, in the "
                "same runs.",
            "Every program runs on one Xvfb (1280x1024x24) without a window manager, as "
            "`harness::ProgramUnderTest` starts it (C locale, no accessibility bus), under the "
            "simulated board's preload libraries with one board; the floors too.",
        };
    }

    // Held by reference, so the Bench must outlive this part.
    Bench& bench_;
    std::vector<Subject> subjects_;
    // Program and floor in turn, in the order of `subjects_`.
    std::vector<Launch> launches_;
    std::vector<std::vector<Sample>> samples_; // by launch
};

} // namespace

// The way in from other files, since the class itself is local to this one.
std::unique_ptr<Part> startupPart(Bench& bench)
{
    return std::make_unique<StartupPart>(bench);
}

} // namespace bench
