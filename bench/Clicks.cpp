// Click to wire: a real click on Ostrevan's ">>" and on Lumivor's first
// check box, until the click's last request reaches the simulated board,
// against the same click on the click floor, whose handler sends the same
// requests through the same device link to the same board.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Board.h"
#include "Parts.h"
#include "lumivor/Layout.h"
#include "ostrevan/Layout.h"

namespace bench {
namespace {

// Where the click floor stands: in the screen's top left corner, clear of
// the program's centred dialog (without a window manager the one mapped last
// would lie on top of the other and take both's clicks).
const std::string kFloorPlace = "0,0";

// How long the pointer rests before and after a click: long enough for GTK
// to draw the hover or the click's change (one frame, with the animations
// off).
constexpr int kRestMs = 15;

// A settings file of its own for the clicked programs and floors, with GTK's
// animations off: a hover or a click would otherwise start a transition
// that GTK draws frame after frame, and a click that came while a frame was
// drawn waited for it, which gave the latencies of both a long tail (a tenth
// of the clicks took over twice the median).
class StillToolkit {
public:
    StillToolkit() : folder_("clicks")
    {
        std::filesystem::create_directory(folder_.path() + "/gtk-3.0");
        std::ofstream file(folder_.path() + "/gtk-3.0/settings.ini");
        file << "[Settings]\ngtk-enable-animations=false\n";
        if (!file.flush())
            throw std::runtime_error("cannot write GTK's settings in " + folder_.path());
    }

    // `env` with GTK's settings taken from here.
    std::vector<std::string> environment(std::vector<std::string> env) const
    {
        const std::string name = "XDG_CONFIG_HOME=";
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [&](const std::string& entry) {
                                     return entry.compare(0, name.size(), name) == 0;
                                 }),
                  env.end());
        env.push_back(name + folder_.path());
        return env;
    }

private:
    TemporaryFolder folder_;
};

struct Target {
    std::string name;
    Launch program;
    Launch floor;
    ui::Box box;          // what is clicked, in the client area
    std::size_t perClick; // vendor requests a click sends; the last one ends the figure
};

// One click at `x`, `y` on the screen: the pointer moves there and rests,
// then a press and release through XTEST; the time from sending them until
// the click's `perClick`-th request reaches the board.
double clickToWire(Bench& bench, const Recorder& recorder, int x, int y, std::size_t perClick)
{
    bench.session().moveTo(x, y);
    sleepMs(kRestMs);
    const std::size_t before = recorder.count();
    const Clock::time_point start = Clock::now();
    bench.session().buttonDown(1);
    bench.session().buttonUp(1);
    auto last = recorder.waitFor(before + perClick, milliseconds(5000));
    if (!last)
        throw std::runtime_error("a click reached the board with fewer requests than expected");
    sleepMs(kRestMs);
    const double ms = std::chrono::duration<double, std::milli>(last->when - start).count();
    bench.sample("click at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                 formatNumber(ms, 3) + " ms");
    return ms;
}

// The program and its floor side by side, clicked in turn, one click each,
// so that whatever drifts on the machine touches both alike; their
// latencies.
std::pair<std::vector<double>, std::vector<double>>
clicksInTurn(Bench& bench, const Recorder& recorder, const Target& target,
             const std::vector<std::string>& env, int clicks)
{
    Started program(bench, target.program, env);
    Started floor(bench, target.floor, env);
    std::vector<harness::Window> windows;
    for (Started* started : {&program, &floor}) {
        if (!started->waitSettled(milliseconds(20000)))
            throw std::runtime_error(started->label() + " did not settle");
        auto window = started->window();
        if (!window)
            throw std::runtime_error(started->label() + ": no window");
        windows.push_back(*window);
    }
    std::pair<std::vector<double>, std::vector<double>> latencies;
    for (int i = 0; i < 2 * clicks; ++i) {
        // Each takes the first click of a pair as often as the second.
        const bool programNow = (i % 2 == 0) == (i / 2 % 2 == 0);
        const harness::Window& window = windows[programNow ? 0 : 1];
        (programNow ? latencies.first : latencies.second)
            .push_back(clickToWire(bench, recorder, window.x + target.box.centreX(),
                                   window.y + target.box.centreY(), target.perClick));
    }
    program.close();
    floor.close();
    return latencies;
}

// Clicks of each in a round for each unit of --runs.
constexpr int kClicksPerRun = 25;
// How often a round starts the program and its floor afresh, the clicks
// shared out among the starts, so that a round's median does not rest on
// one start of the pair (where each lies in memory, which window the server
// mapped first).
constexpr int kStartsPerRound = 5;

const std::string kFloorName = "the same click on a floor with the same controls that sends the "
                               "same requests through the same device link";

class ClicksPart : public Part {
public:
    explicit ClicksPart(Bench& bench) : bench_(bench)
    {
        const Paths& paths = bench.paths();
        targets_ = {
            {"`ostrevan` \">>\" to its 2nd request (6, the step period)",
             {"ostrevan", paths.ostrevan, {}, kOstrevanTitle},
             {"click floor, Ostrevan's controls",
              paths.floorWired,
              {"--dialog", "ostrevan", "--at", kFloorPlace},
              kFloorTitle},
             layout::kPrawo,
             2},
            {"`lumivor` check box \"wyjście B-\" to its request (1, the outputs)",
             {"lumivor", paths.lumivor, {}, kLumivorTitle},
             {"click floor, Lumivor's controls",
              paths.floorWired,
              {"--dialog", "lumivor", "--at", kFloorPlace},
              kFloorTitle},
             lumivor::layout::kOut1Box,
             1},
        };
        for (const Target& target : targets_)
            figures_.push_back({"4",
                                "Click to wire, " + target.name,
                                "ms",
                                2,
                                {},
                                kFloorName,
                                {},
                                {Goal::Kind::RatioAtMost, 0, 1.05}});
    }

    void round(int round) override
    {
        simboard::Testbed testbed;
        testbed.addBoard();
        const StillToolkit still;
        const std::vector<std::string> env = still.environment(testbed.childEnvironment());
        Recorder recorder(testbed);
        for (int start = 0; start < kStartsPerRound; ++start) {
            for (std::size_t t = 0; t < targets_.size(); ++t) {
                auto [program, floor] =
                    clicksInTurn(bench_, recorder, targets_[t], env, clicksPerStart());
                Figure& figure = figures_[t];
                figure.measured.insert(figure.measured.end(), program.begin(), program.end());
                figure.baseline.insert(figure.baseline.end(), floor.begin(), floor.end());
                figure.rounds.insert(figure.rounds.end(), program.size(), round);
            }
        }
    }

    Section finish() override
    {
        return {figures_,
                {},
                {"Click to wire: from sending the XTEST press and release to the simulated board "
                 "seeing the click's last request (steady_clock in the board's listener). The "
                 "program (centred) and its floor (in the screen's top left corner) run side by "
                 "side on the same testbed and are clicked in turn once both have settled, " +
                 std::to_string(clicksPerStart() * kStartsPerRound) +
                 " clicks of each in each of the " + std::to_string(bench_.options().rounds) +
                 " rounds, both started afresh " + std::to_string(kStartsPerRound) +
                 " times in each (" + std::to_string(clicksPerStart()) +
                 " clicks of each per start), at the same place of the same layout, "
                 "the pointer resting " +
                 std::to_string(kRestMs) +
                 " ms before and after each; GTK's animations are off for them (a settings "
                 "file of their own), so that no hover transition is being drawn when a click "
                 "comes."}};
    }

private:
    int clicksPerStart() const
    {
        return std::max(1, kClicksPerRun * bench_.options().runs / kStartsPerRound);
    }

    Bench& bench_;
    std::vector<Target> targets_;
    std::vector<Figure> figures_;
};

} // namespace

std::unique_ptr<Part> clicksPart(Bench& bench)
{
    return std::make_unique<ClicksPart>(bench);
}

} // namespace bench
