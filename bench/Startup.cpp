// Start-up with a board (README.md, "Settled"): each program against a floor
// with its controls, in instructions and in peak memory.
#include <algorithm>

#include "Bench.h"

namespace bench {
namespace {

const std::string kSameControls = "floor: the same controls, fonts and picture, no USB";
// What Ostrevan's picture goes through.
const std::string kPictureToBitmap = "wxBitmap::wxBitmap(wxImage const&, int, double)";

struct CountedStart {
    std::string dump;
    long long frames = 0;
};

// The number of frames that most runs of both drew, the fewer on a tie, and
// how many of each drew it (the fewer of the two).
template <typename Run>
std::pair<long long, long long> commonFrames(const std::vector<Run>& program,
                                             const std::vector<Run>& floor)
{
    const auto drew = [](const std::vector<Run>& runs, long long frames) {
        return std::count_if(runs.begin(), runs.end(),
                             [&](const Run& run) { return run.frames == frames; });
    };
    std::pair<long long, long long> best{1, 0};
    for (const Run& run : program) {
        const long long count = std::min(drew(program, run.frames), drew(floor, run.frames));
        if (count > best.second || (count == best.second && run.frames < best.first))
            best = {run.frames, count};
    }
    return best;
}

// Millions of instructions of the runs that drew `frames`, in all or in one
// function and what it called.
std::vector<double> millions(const std::vector<CountedStart>& runs, long long frames,
                             const std::string& function = {})
{
    std::vector<double> values;
    for (const CountedStart& run : runs) {
        const auto events =
            function.empty() ? callgrindTotal(run.dump) : callgrindInclusive(run.dump, function);
        if (run.frames == frames && events)
            values.push_back(static_cast<double>(*events) / 1e6);
    }
    return values;
}

std::string drawn(long long frames, const std::string& name)
{
    return std::to_string(frames) + (frames == 1 ? " frame" : " frames") + " drawn, `" + name + "`";
}

class StartupPart : public Part {
public:
    explicit StartupPart(Bench& bench) : bench_(bench)
    {
        for (const auto& [name, app] :
             {std::pair{"ostrevan", "SterownikDlgApp"}, std::pair{"lumivor", "LumivorDlgApp"}})
            launches_.insert(launches_.end(),
                             {{programLaunch(bench.paths(), name), std::string(app) + "::OnInit()"},
                              {floorLaunch("floor, the controls of " + std::string(name),
                                           bench.paths().floor, name),
                               "FloorApp::OnInit()"}});
        native_.resize(launches_.size());
    }

    // Memory: native starts, the program and its floor in turn.
    void round(int) override
    {
        simboard::Testbed testbed;
        testbed.addBoard();
        const auto runs =
            inTurn<Settled>(launches_.size(), 2 * bench_.options().runs, [&](std::size_t i) {
                Started started(bench_, launches_[i].first, testbed.childEnvironment());
                const Settled settled = started.waitSettled(milliseconds(20000));
                started.close();
                return settled;
            });
        for (std::size_t i = 0; i < runs.size(); ++i)
            native_[i].insert(native_[i].end(), runs[i].begin(), runs[i].end());
    }

    std::vector<Figure> finish() override
    {
        simboard::Testbed testbed;
        testbed.addBoard();
        const auto counted = countStarts(testbed.childEnvironment());
        std::vector<Figure> instructions, memory;
        for (std::size_t i = 0; i < launches_.size() / 2; ++i) {
            const std::string& name = launches_[2 * i].first.label;
            const auto& program = counted[2 * i];
            const auto& floor = counted[2 * i + 1];
            const long long frames = commonFrames(program, floor).first;
            Figure all = emptyFigure(
                "1", "Start-up instructions, OnInit() to settled, " + drawn(frames, name),
                "M instr.", 2, kSameControls, {Goal::Kind::RatioAtMost, 0, 1.02});
            all.measured = millions(program, frames);
            all.baseline = millions(floor, frames);
            instructions.push_back(all);
            if (name == "ostrevan") {
                Figure picture =
                    emptyFigure("1", "The picture into its bitmap, inside `ostrevan`'s start-up",
                                "M instr.", 2, "", {Goal::Kind::AtMost, 0, 1.0});
                picture.measured = millions(program, frames, kPictureToBitmap);
                instructions.push_back(picture);
            }
            memory.push_back(memoryFigure(name, native_[2 * i], native_[2 * i + 1]));
        }
        instructions.insert(instructions.end(), memory.begin(), memory.end());
        return instructions;
    }

private:
    // Callgrind start-ups, a run of each launch at a time, until
    // --callgrind-runs of each program and of its floor drew as many frames,
    // or three times as many have been run.
    std::vector<std::vector<CountedStart>> countStarts(const std::vector<std::string>& env)
    {
        const long long wanted = bench_.options().callgrindRuns;
        std::vector<std::vector<CountedStart>> counted(launches_.size());
        const auto enough = [&] {
            for (std::size_t i = 0; i < counted.size(); i += 2) {
                if (commonFrames(counted[i], counted[i + 1]).second < wanted)
                    return false;
            }
            return true;
        };
        for (long long run = 0; run < 3 * wanted && (run < wanted || !enough()); ++run)
            countOnce(env, counted);
        return counted;
    }

    // Each launch once more under callgrind, counted from the entry of its
    // function (OnInit()) until it settled, a program and its floor at a time
    // (callgrind runs one thread at a time, and the counts do not depend on
    // the machine's speed); throws when one does not settle.
    void countOnce(const std::vector<std::string>& env,
                   std::vector<std::vector<CountedStart>>& counted)
    {
        for (std::size_t first = 0; first < launches_.size(); first += 2) {
            const TemporaryFolder folder("bench-callgrind");
            std::vector<std::unique_ptr<Started>> started;
            for (std::size_t i = first; i < first + 2; ++i) {
                std::vector<std::string> valgrind =
                    callgrindInto(folder.path() + "/" + std::to_string(i));
                valgrind.push_back("--zero-before=" + launches_[i].second);
                started.push_back(
                    std::make_unique<Started>(bench_, launches_[i].first, env, valgrind));
            }
            for (std::size_t i = first; i < first + 2; ++i) {
                Started& one = *started[i - first];
                // The mark dumps the counts (to the file's first part, ".1")
                // before it prints its line.
                const Settled settled = one.waitSettled(milliseconds(240000));
                counted[i].push_back(
                    {readFile(folder.path() + "/" + std::to_string(i) + ".1"), settled.frames});
                bench_.sample(launches_[i].first.label + " under callgrind: " +
                              std::to_string(callgrindTotal(counted[i].back().dump).value_or(0)) +
                              " instructions, " + std::to_string(settled.frames) + " frame(s)");
                one.kill();
            }
        }
    }

    // The pairs in which both drew the number of frames that most runs drew.
    static Figure memoryFigure(const std::string& name, const std::vector<Settled>& program,
                               const std::vector<Settled>& floor)
    {
        const long long frames = commonFrames(program, floor).first;
        Figure figure =
            emptyFigure("2", "Peak resident memory (VmHWM) when settled, " + drawn(frames, name),
                        "MiB", 2, kSameControls, {Goal::Kind::RatioAtMost, 0, 1.01});
        for (std::size_t i = 0; i < program.size(); ++i) {
            if (program[i].frames == frames && floor[i].frames == frames) {
                figure.measured.push_back(static_cast<double>(program[i].peakKb) / 1024);
                figure.baseline.push_back(static_cast<double>(floor[i].peakKb) / 1024);
            }
        }
        return figure;
    }

    Bench& bench_;
    // Each program, then its floor; with the function callgrind counts from.
    std::vector<std::pair<Launch, std::string>> launches_;
    std::vector<std::vector<Settled>> native_; // by launch
};

} // namespace

// The way in from other files, since the class itself is local to this one.
std::unique_ptr<Part> startupPart(Bench& bench)
{
    return std::make_unique<StartupPart>(bench);
}

} // namespace bench
