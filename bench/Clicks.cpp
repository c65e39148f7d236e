// Click to wire (README.md): a real click on the program and on its click
// floor, until the click's last request reaches the simulated board.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "Bench.h"
#include "lumivor/Layout.h"
#include "ostrevan/Layout.h"

namespace bench {
namespace {

// The pointer rests before and after a click long enough for GTK to draw
// the hover or the click's change.
constexpr int kRestMs = 15;
// Clicks of each in a round for each unit of --runs, shared among fresh
// starts, so that a round does not rest on one start of the pair.
constexpr int kClicksPerRun = 25;
constexpr int kStartsPerRound = 5;

// `env` with GTK's settings in `folder`, its animations off: a click that
// comes while a transition's frame is drawn waits for it.
std::vector<std::string> stillToolkit(const TemporaryFolder& folder, std::vector<std::string> env)
{
    std::filesystem::create_directory(folder.path() + "/gtk-3.0");
    std::ofstream file(folder.path() + "/gtk-3.0/settings.ini");
    file << "[Settings]\ngtk-enable-animations=false\n";
    if (!file.flush())
        throw std::runtime_error("cannot write GTK's settings in " + folder.path());
    env.push_back("XDG_CONFIG_HOME=" + folder.path());
    return env;
}

struct Target {
    std::string program;
    std::string what;
    ui::Box box;          // what is clicked, in the client area
    std::size_t perClick; // vendor requests a click sends; the last one ends the figure
};
const Target kTargets[] = {
    {"ostrevan", "\">>\" to its 2nd request (6, the step period)", layout::kPrawo, 2},
    {"lumivor", "check box \"wyjście B-\" to its request (1, the outputs)",
     lumivor::layout::kOut1Box, 1},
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
    const double ms = msBetween(start, last->when);
    bench.sample("click at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                 formatNumber(ms, 3) + " ms");
    return ms;
}

class ClicksPart : public Part {
public:
    explicit ClicksPart(Bench& bench) : bench_(bench)
    {
        for (const Target& t : kTargets)
            figures_.push_back(emptyFigure("4", "Click to wire, `" + t.program + "` " + t.what,
                                           "ms", 2,
                                           "the same click on a floor with the same controls that "
                                           "sends the same requests through the same device link",
                                           {Goal::Kind::RatioAtMost, 0, 1.05}));
    }

    void round(int round) override
    {
        simboard::Testbed testbed;
        testbed.addBoard();
        const TemporaryFolder settings("bench-clicks");
        const std::vector<std::string> env = stillToolkit(settings, testbed.childEnvironment());
        Recorder recorder(testbed);
        const int clicks = std::max(1, kClicksPerRun * bench_.options().runs / kStartsPerRound);
        for (int start = 0; start < kStartsPerRound; ++start) {
            for (std::size_t t = 0; t < std::size(kTargets); ++t)
                clicksInTurn(recorder, kTargets[t], env, clicks, round, figures_[t]);
        }
    }

    std::vector<Figure> finish() override { return figures_; }

private:
    void clicksInTurn(const Recorder& recorder, const Target& target,
                      const std::vector<std::string>& env, int clicks, int round, Figure& figure)
    {
        Started program(bench_, programLaunch(bench_.paths(), target.program), env);
        // The floor at the top left, clear of the program's centred dialog.
        Started floor(bench_,
                      floorLaunch("click floor, " + target.program + "'s controls",
                                  bench_.paths().floorWired, target.program, {"--top-left"}),
                      env);
        const harness::Window windows[] = {program.settledWindow(), floor.settledWindow()};
        for (int i = 0; i < 2 * clicks; ++i) {
            // Each takes the first click of a pair as often as the second.
            const bool programNow = (i % 2 == 0) == (i / 2 % 2 == 0);
            const harness::Window& window = windows[programNow ? 0 : 1];
            (programNow ? figure.measured : figure.baseline)
                .push_back(clickToWire(bench_, recorder, window.x + target.box.centreX(),
                                       window.y + target.box.centreY(), target.perClick));
        }
        figure.rounds.insert(figure.rounds.end(), clicks, round);
        program.close();
        floor.close();
    }

    Bench& bench_;
    std::vector<Figure> figures_; // by target
};

} // namespace

std::unique_ptr<Part> clicksPart(Bench& bench)
{
    return std::make_unique<ClicksPart>(bench);
}

} // namespace bench
