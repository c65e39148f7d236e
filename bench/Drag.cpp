// The servo slider dragged (README.md): Ostrevan's servo requests against
// the floor's slider's own drag events. GTK delivers at most one change per
// frame to both; the program is to send one request for every change.
#include "Bench.h"
#include "Protocol.h"
#include "ostrevan/Layout.h"

namespace bench {
namespace {

constexpr int kPacedMotions = 24;
constexpr int kPacedStepMs = 40;
// Fewer than six: a round's drags count only among all drags.
constexpr int kDragsPerRound = 5;

double seconds(Clock::time_point t)
{
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// One drag of `slider`, on the screen: press in the trough, motions paced
// slower than the toolkit's frames (each delivered on its own), a second's
// flood, a still release.
DragTimes drag(harness::XSession& session, const ui::Box& slider)
{
    DragTimes times;
    const int y = slider.centreY();
    const int left = slider.x + slider.width / 8;
    const int right = slider.x + slider.width * 7 / 8;
    session.moveTo(left, y);
    sleepMs(60);
    session.buttonDown(1);
    sleepMs(100);
    for (int i = 1; i <= kPacedMotions; ++i) {
        times.pacedMotions.push_back(seconds(Clock::now()));
        session.moveTo(left + 5 * i, y);
        sleepMs(kPacedStepMs);
    }
    const Clock::time_point floodStart = Clock::now();
    int x = left + 5 * kPacedMotions;
    int step = 3;
    Clock::time_point next = floodStart;
    while (Clock::now() - floodStart < std::chrono::seconds(1)) {
        x += step;
        if (x >= right || x <= left)
            step = -step;
        session.moveTo(x, y);
        next += std::chrono::microseconds(250);
        while (Clock::now() < next) {
        }
    }
    times.floodStart = seconds(floodStart);
    times.floodEnd = seconds(Clock::now());
    session.moveTo(slider.centreX(), y);
    sleepMs(150);
    session.buttonUp(1);
    sleepMs(150);
    return times;
}

DragTimes dragOnce(Bench& bench, const Launch& launch, const std::vector<std::string>& env,
                   std::string* output = nullptr)
{
    Started started(bench, launch, env);
    const harness::Window dialog = started.settledWindow();
    const DragTimes times =
        drag(bench.session(), ui::boxAt(dialog.x + layout::kServo.x, dialog.y + layout::kServo.y,
                                        layout::kServo.size()));
    started.close();
    if (output != nullptr)
        *output = started.output();
    return times;
}

class DragPart : public Part {
public:
    explicit DragPart(Bench& bench)
        : bench_(bench), program_(programLaunch(bench.paths(), "ostrevan")),
          bare_(floorLaunch("floor, the slider's events recorded", bench.paths().floor, "ostrevan",
                            {"--record-slider"}))
    {
        const std::string slider = "Slider drag, `ostrevan`: ";
        const std::string bare = "the bare toolkit slider, the same drag: ";
        rate_ =
            emptyFigure("5", slider + "servo requests per second in the flood", "/s", 0,
                        bare + "its drag events per second", {Goal::Kind::RatioWithin, 0.95, 1.05});
        missed_ =
            emptyFigure("5",
                        slider + "paced motions (of " + std::to_string(kPacedMotions) +
                            ") without a servo request",
                        "", 0, bare + "paced motions without an event", {Goal::Kind::AtMost, 0, 0});
        ends_ = emptyFigure(
            "5", slider + "drags whose last servo value is not the bare slider's last value", "", 0,
            "", {Goal::Kind::AtMost, 0, 0});
        ends_.measured = {0};
    }

    void round(int round) override
    {
        for (int i = 0; i < kDragsPerRound; ++i) {
            simboard::Testbed testbed;
            testbed.addBoard();
            Recorder recorder(testbed);
            const DragTimes programDrag = dragOnce(bench_, program_, testbed.childEnvironment());
            std::vector<double> times;
            std::vector<int> values;
            for (const Recorder::Arrival& arrival : recorder.arrivals()) {
                if (arrival.request.bRequest == protocol::kServo) {
                    times.push_back(seconds(arrival.when));
                    values.push_back(protocol::servoPosition(arrival.request.wValue));
                }
            }
            const DragCount sent = countDrag(programDrag, times, values);
            std::string output;
            const DragTimes bareDrag = dragOnce(bench_, bare_, testbed.childEnvironment(), &output);
            times.clear();
            values.clear();
            for (const auto& event : marks(output, "thumbtrack")) {
                times.push_back(static_cast<double>(event.at(0)) / 1e9);
                values.push_back(static_cast<int>(event.at(1)));
            }
            const DragCount seen = countDrag(bareDrag, times, values);
            bench_.sample("drag: program " + formatNumber(sent.floodRate, 0) + "/s, last " +
                          std::to_string(sent.lastValue) + "; bare slider " +
                          formatNumber(seen.floodRate, 0) + "/s, last " +
                          std::to_string(seen.lastValue));
            rate_.measured.push_back(sent.floodRate);
            rate_.baseline.push_back(seen.floodRate);
            missed_.measured.push_back(static_cast<double>(sent.pacedMissed));
            missed_.baseline.push_back(static_cast<double>(seen.pacedMissed));
            ends_.measured[0] += sent.lastValue != seen.lastValue ? 1 : 0;
            rate_.rounds.push_back(round);
            missed_.rounds.push_back(round);
        }
    }

    std::vector<Figure> finish() override
    {
        ends_.name += " (of " + std::to_string(rate_.measured.size()) + ")";
        return {rate_, missed_, ends_};
    }

private:
    Bench& bench_;
    Launch program_, bare_;
    Figure rate_, missed_, ends_;
};

} // namespace

std::unique_ptr<Part> dragPart(Bench& bench)
{
    return std::make_unique<DragPart>(bench);
}

} // namespace bench
