// The output switch dialog's layout computed from measured sizes: sound for
// the sizes a desktop measures at every text scale and for lopsided ones, the
// historic geometry on a default desktop, and growing only where needed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Layout.h"
#include "LayoutChecks.h"

namespace {

namespace layout = lumivor::layout;
using layout::Box;
using layout::Measures;
using layout::Size;

// Every text grown by `scale`; a check box grows with its label.
Measures withText(double scale)
{
    Measures m = layout::kReferenceMeasures;
    for (Size* size : {&m.heading, &m.out1, &m.out2, &m.out3, &m.out4}) {
        size->width = static_cast<int>(size->width * scale + 0.5);
        size->height = static_cast<int>(size->height * scale + 0.5);
    }
    return m;
}

TEST(LumivorLayout, SoundForEveryMeasure)
{
    Measures uneven = layout::kReferenceMeasures;
    uneven.out3 = {200, 45};
    uneven.heading = {300, 40};
    const std::pair<const char*, Measures> cases[] = {
        {"default desktop", layout::kReferenceMeasures},
        {"text 1.25", withText(1.25)},
        {"text 1.5", withText(1.5)},
        {"text 2", withText(2.0)},
        {"text smaller", withText(0.75)},
        {"one large box and a tall heading", uneven},
    };
    for (const auto& [name, measures] : cases) {
        SCOPED_TRACE(name);
        const std::vector<std::string> faults =
            lumivor::test::layoutFaults(layout::arrange(measures), measures);
        std::string text;
        for (const std::string& fault : faults)
            text += "\n  " + fault;
        EXPECT_TRUE(faults.empty()) << text;
    }
}

// On a default desktop the controls sit where they always have: the end-to-end
// tests, the fault tests and the benchmark click these places.
TEST(LumivorLayout, DefaultDesktopKeepsItsGeometry)
{
    const layout::Geometry& g = layout::kReference;
    EXPECT_TRUE(g.heading == (Box{8, 7, 121, 13}));
    EXPECT_TRUE(g.out1 == (Box{16, 32, 97, 20}));
    EXPECT_TRUE(g.out2 == (Box{16, 64, 97, 20}));
    EXPECT_TRUE(g.out3 == (Box{16, 96, 97, 20}));
    EXPECT_TRUE(g.out4 == (Box{16, 128, 97, 20}));
    EXPECT_TRUE(g.client == (Size{176, 200}));
}

// Boxes of one size, evenly spaced, each pitch at least the original 32; the
// client area never shrinks below the original 176 x 200.
TEST(LumivorLayout, EvenBoxesAndAtLeastTheOriginalSize)
{
    for (double scale : {0.75, 1.0, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        const layout::Geometry g = layout::arrange(withText(scale));
        const int pitch = g.out2.y - g.out1.y;
        EXPECT_GE(pitch, 32);
        EXPECT_EQ(g.out3.y - g.out2.y, pitch);
        EXPECT_EQ(g.out4.y - g.out3.y, pitch);
        EXPECT_TRUE(g.out1.size() == g.out4.size());
        EXPECT_GE(g.client.width, 176);
        EXPECT_GE(g.client.height, 200);
    }
    EXPECT_GT(layout::arrange(withText(2.0)).client.width, 176) << "a wide heading widens it";
}

} // namespace
