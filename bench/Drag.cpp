// The servo slider dragged: Ostrevan's servo requests against the bare
// toolkit slider's own drag events, the same drag on the same slider in a
// floor with the same controls. GTK delivers at most one change per frame to
// both; the program is to send one request for every change, dropping none.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Board.h"
#include "Parts.h"
#include "Protocol.h"
#include "ostrevan/Layout.h"

namespace bench {
namespace {

constexpr int kPacedMotions = 24;
constexpr int kPacedStepMs = 40;
// Fewer than six, the fewest pairs whose 95 % interval is narrower than
// their whole range: a round's drags count only among all drags.
constexpr int kDragsPerRound = 5;

double seconds(Clock::time_point t)
{
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// One drag over the slider at `slider` (screen coordinates): press in its
// trough, a paced part (one motion of 5 pixels every 40 ms, slower than the
// toolkit's frame rate, so that every motion is delivered on its own and
// changes the value), then a flood (motions every 250 µs across the trough
// for one second), then a still pointer at a fixed place and the release.
DragTimes drag(harness::XSession& session, const harness::Window& slider)
{
    DragTimes times;
    const int y = slider.y + slider.height / 2;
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
    session.moveTo(slider.x + slider.width / 2, y);
    sleepMs(150);
    session.buttonUp(1);
    sleepMs(150);
    return times;
}

// Starts `launch`, drags its slider once and closes it again.
DragTimes dragOnce(Bench& bench, const Launch& launch, const std::vector<std::string>& env,
                   std::string* output = nullptr)
{
    Started started(bench, launch, env);
    if (!started.waitSettled(milliseconds(20000)))
        throw std::runtime_error(launch.label + " did not settle");
    auto window = started.window();
    if (!window)
        throw std::runtime_error(launch.label + ": no window");
    harness::Window slider = *window;
    slider.x += layout::kServo.x;
    slider.y += layout::kServo.y;
    slider.width = layout::kServo.width;
    slider.height = layout::kServo.height;
    DragTimes times = drag(bench.session(), slider);
    started.close();
    if (output != nullptr)
        *output = started.output();
    return times;
}

class DragPart : public Part {
public:
    explicit DragPart(Bench& bench)
        : bench_(bench), program_{"ostrevan", bench.paths().ostrevan, {}, kOstrevanTitle},
          bare_{"floor, Ostrevan's controls, the slider's events recorded",
                bench.paths().floor,
                {"--dialog", "ostrevan", "--record-slider"},
                kFloorTitle}
    {
    }

    // Drags of each, the program's and the bare slider's in turn: under load
    // a drag may fall behind, and the interval of all drags (25 of each in five rounds)
    // leaves out the seven slowest and the seven fastest ratios, so that
    // a few drags that fell behind do not decide.
    void round(int round) override
    {
        for (int i = 0; i < kDragsPerRound; ++i)
            dragPair(round);
    }

    Section finish() override
    {
        const std::string bareName = "the bare toolkit slider, the same drag";
        const std::string drags = std::to_string(rounds_.size());
        return {{{"5",
                  "Slider drag, `ostrevan`: servo requests per second in the flood",
                  "/s",
                  0,
                  programRates_,
                  bareName + ": its drag events per second",
                  bareRates_,
                  {Goal::Kind::RatioWithin, 0.95, 1.05},
                  rounds_},
                 {"5",
                  "Slider drag, `ostrevan`: paced motions (of " + std::to_string(kPacedMotions) +
                      ") without a servo request",
                  "",
                  0,
                  programMissed_,
                  bareName + ": paced motions without an event",
                  bareMissed_,
                  {Goal::Kind::AtMost, 0, 0},
                  rounds_},
                 {"5",
                  "Slider drag, `ostrevan`: drags (of " + drags +
                      ") whose last servo value is not the bare slider's last value",
                  "",
                  0,
                  {static_cast<double>(endsDiffer_)},
                  {},
                  {},
                  {Goal::Kind::AtMost, 0, 0}}},
                {},
                {"Slider drag: press in the trough, " + std::to_string(kPacedMotions) +
                 " paced motions of 5 pixels " + std::to_string(kPacedStepMs) +
                 " ms apart, then motions every 250 µs for one second (the flood), then the "
                 "release; " +
                 drags + " drags of the program and of the floor, " +
                 std::to_string(kDragsPerRound) + " of each in each of the " +
                 std::to_string(bench_.options().rounds) +
                 " rounds, taking turns, each started afresh. The program's figure is its servo "
                 "requests as the "
                 "board sees them, the floor's its slider's drag events (wxEVT_SCROLL_THUMBTRACK), "
                 "stamped with steady_clock."}};
    }

private:
    void dragPair(int round)
    {
        simboard::Testbed testbed;
        testbed.addBoard();
        const std::vector<std::string> env = testbed.childEnvironment();
        Recorder recorder(testbed);

        const DragTimes programDrag = dragOnce(bench_, program_, env);
        std::vector<double> times;
        std::vector<int> values;
        for (const Recorder::Arrival& arrival : recorder.arrivals()) {
            if (arrival.request.bRequest != protocol::kServo)
                continue;
            times.push_back(seconds(arrival.when));
            values.push_back(protocol::servoPosition(arrival.request.wValue));
        }
        const DragCount sent = countDrag(programDrag, times, values);

        std::string output;
        const DragTimes bareDrag = dragOnce(bench_, bare_, env, &output);
        times.clear();
        values.clear();
        for (const auto& event : marks(output, "thumbtrack")) {
            if (event.size() != 2)
                throw std::runtime_error("the floor's slider events are malformed");
            times.push_back(static_cast<double>(event[0]) / 1e9);
            values.push_back(static_cast<int>(event[1]));
        }
        const DragCount seen = countDrag(bareDrag, times, values);

        bench_.sample(
            "drag " + std::to_string(round) + ": program " + formatNumber(sent.floodRate, 0) +
            "/s, last " + std::to_string(sent.lastValue) + "; bare slider " +
            formatNumber(seen.floodRate, 0) + "/s, last " + std::to_string(seen.lastValue));
        programRates_.push_back(sent.floodRate);
        bareRates_.push_back(seen.floodRate);
        programMissed_.push_back(static_cast<double>(sent.pacedMissed));
        bareMissed_.push_back(static_cast<double>(seen.pacedMissed));
        if (sent.lastValue != seen.lastValue)
            ++endsDiffer_;
        rounds_.push_back(round);
    }

    Bench& bench_;
    Launch program_, bare_;
    std::vector<double> programRates_, bareRates_, programMissed_, bareMissed_;
    std::vector<int> rounds_;
    int endsDiffer_ = 0;
};

} // namespace

std::unique_ptr<Part> dragPart(Bench& bench)
{
    return std::make_unique<DragPart>(bench);
}

} // namespace bench
