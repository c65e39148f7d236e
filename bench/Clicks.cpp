// Click to wire: a real click on Ostrevan's ">>" and on Lumivor's "wyjście
// B-", until its last request reaches the simulated board, against the same
// click on the click floor, which sends the same requests through the same
// device link.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "Bench.h"
#include "Board.h"
#include "lumivor/Layout.h"
#include "ostrevan/Layout.h"

namespace bench {
namespace {

// Clear of the program's centred dialog, which would take its clicks.
const std::string kFloorPlace = "0,0";

// The pointer rests before and after a click long enough for GTK to draw
// the hover or the click's change.
constexpr int kRestMs = 15;

// GTK's settings for the clicked programs and floors, with its animations
// off: a click that comes while a transition's frame is drawn waits for it.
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

// One click at `x`, `y` on the screen after the pointer rests there: the time
// from sending the press and release until its `perClick`-th request
// reaches the board.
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

// The program and its floor side by side, clicked in turn: their latencies.
std::pair<std::vector<double>, std::vector<double>>
clicksInTurn(Bench& bench, const Recorder& recorder, const Target& target,
             const std::vector<std::string>& env, int clicks)
{
    Started program(bench, target.program, env);
    Started floor(bench, target.floor, env);
    const harness::Window windows[] = {program.settledWindow(), floor.settledWindow()};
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

// Clicks of each in a round for each unit of --runs, shared among fresh
// starts, so that a round does not rest on one start of the pair.
constexpr int kClicksPerRun = 25;
constexpr int kStartsPerRound = 5;

const std::string kFloorName = "the same click on a floor with the same controls that sends the "
                               "same requests through the same device link";

class ClicksPart : public Part {
public:
    explicit ClicksPart(Bench& bench) : bench_(bench)
    {
        const Paths& paths = bench.paths();
        const auto floor = [&](const std::string& name) {
            return Launch{"click floor, " + name + "'s controls",
                          paths.floorWired,
                          {"--dialog", name, "--at", kFloorPlace},
                          kFloorTitle};
        };
        targets_ = {
            {"`ostrevan` \">>\" to its 2nd request (6, the step period)",
             {"ostrevan", paths.ostrevan, {}, kOstrevanTitle},
             floor("ostrevan"),
             layout::kPrawo,
             2},
            {"`lumivor` check box \"wyjście B-\" to its request (1, the outputs)",
             {"lumivor", paths.lumivor, {}, kLumivorTitle},
             floor("lumivor"),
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

    std::vector<Figure> finish() override { return figures_; }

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
