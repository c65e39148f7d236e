// The controller dialog's layout computed from measured sizes: sound for the
// sizes a desktop measures at every text scale and for lopsided ones, the
// historic geometry on a default desktop, and growing only where needed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Layout.h"
#include "LayoutChecks.h"

namespace {

using layout::Box;
using layout::Measures;
using layout::Size;

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "\n  " + line;
    return text;
}

// The labels' text sizes grown by `scale`, as larger text gives them; the
// controls keep theirs (their own padding does not grow with the text).
Measures withText(double scale, Measures m = layout::kReferenceMeasures)
{
    for (Size* label : {&m.servoLabel, &m.modeLabel, &m.stepsLabel, &m.actualLabel, &m.setLabel,
                        &m.brace, &m.rpmLabel}) {
        label->width = static_cast<int>(label->width * scale + 0.5);
        label->height = static_cast<int>(label->height * scale + 0.5);
    }
    return m;
}

struct Case {
    const char* name;
    Measures measures;
};

std::vector<Case> cases()
{
    std::vector<Case> list = {
        {"default desktop", layout::kReferenceMeasures},
        {"text 1.25", withText(1.25)},
        {"text 1.5", withText(1.5)},
        {"text 2", withText(2.0)},
        {"text 3", withText(3.0)},
        {"text smaller", withText(0.75)},
    };
    Measures tall = layout::kReferenceMeasures;
    for (Size* control : {&tall.mode, &tall.speed, &tall.steps, &tall.rpm, &tall.stop, &tall.prawo,
                          &tall.lewo, &tall.servo})
        control->height = 60;
    list.push_back({"tall controls", tall});
    Measures wide = layout::kReferenceMeasures;
    wide.mode.width = 400;
    wide.rpm.width = 300;
    wide.stop.width = 150;
    wide.servo.width = 500;
    list.push_back({"wide controls", wide});
    Measures brace = layout::kReferenceMeasures;
    brace.brace = {20, 140}; // taller than both of its rows together
    list.push_back({"tall brace", brace});
    Measures longLabels = layout::kReferenceMeasures;
    longLabels.modeLabel.width = 250;
    longLabels.actualLabel.width = 260;
    longLabels.rpmLabel.width = 90;
    longLabels.servoLabel.width = 600;
    list.push_back({"long labels", longLabels});
    return list;
}

TEST(OstrevanLayout, SoundForEveryMeasure)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const layout::Geometry g = layout::arrange(c.measures);
        const std::vector<std::string> faults = ostrevan::test::layoutFaults(g, c.measures);
        EXPECT_TRUE(faults.empty()) << joined(faults);
    }
}

// On a default desktop the controls sit where they always have: the end-to-end
// tests, the fault tests and the benchmark click these places.
TEST(OstrevanLayout, DefaultDesktopKeepsItsGeometry)
{
    const layout::Geometry& g = layout::kReference;
    const std::pair<Box, Box> boxes[] = {
        {g.servoLabel, {14, 214, 101, 13}}, {g.servo, {7, 230, 299, 45}},
        {g.stop, {111, 172, 75, 34}},       {g.prawo, {191, 172, 75, 34}},
        {g.lewo, {31, 172, 75, 34}},        {g.picture, {0, 0, 84, 84}},
        {g.modeLabel, {97, 18, 58, 13}},    {g.stepsLabel, {20, 138, 160, 13}},
        {g.actualLabel, {119, 58, 64, 13}}, {g.setLabel, {121, 98, 57, 13}},
        {g.brace, {99, 69, 17, 32}},        {g.rpmLabel, {71, 79, 22, 13}},
        {g.mode, {161, 8, 145, 34}},        {g.speed, {188, 88, 118, 34}},
        {g.steps, {188, 128, 118, 34}},     {g.rpm, {188, 48, 118, 34}},
    };
    for (std::size_t i = 0; i < std::size(boxes); ++i) {
        const auto& [actual, expected] = boxes[i];
        EXPECT_TRUE(actual == expected) << "control " << i << ": " << actual.x << "," << actual.y
                                        << " " << actual.width << "x" << actual.height;
    }
    EXPECT_TRUE(g.client == (Size{314, 284}));
}

// Larger text moves the columns right and the rows down, never the other
// way, and the client area grows with them; the buttons keep the original
// size while their labels fit.
TEST(OstrevanLayout, LargerTextOnlyGrows)
{
    const layout::Geometry base = layout::kReference;
    for (double scale : {1.25, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        const layout::Geometry g = layout::arrange(withText(scale));
        EXPECT_GE(g.rpm.x, base.rpm.x);
        EXPECT_GE(g.servo.y, base.servo.y);
        EXPECT_GT(g.client.width, base.client.width) << "the longest label needs more room";
        EXPECT_GE(g.client.height, base.client.height);
        EXPECT_TRUE(g.stop.size() == base.stop.size());
        EXPECT_EQ(g.rpm.right(), g.client.width - 8) << "the same right margin";
    }
}

} // namespace
