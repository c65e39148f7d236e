// What a toggle of any of the four boxes sends: request 1 with the pattern
// of all four, each box at its output's bit, which the number in its name
// does not give.
#include <gtest/gtest.h>

#include "LumivorRequests.h"

namespace {

TEST(LumivorRequests, PatternOfTheTicks)
{
    struct Case {
        lumivor::Ticks ticks; // OUT4_box, OUT3_box, OUT2_box, OUT1_box
        int pattern;
    };
    const Case cases[] = {
        {{}, 0},
        {{true, false, false, false}, 8}, // A+
        {{false, false, true, false}, 4}, // OUT2_box is B+
        {{false, true, false, false}, 2}, // OUT3_box is A-
        {{false, false, false, true}, 1}, // B-
        {{false, true, true, false}, 6},
        {{true, false, false, true}, 9},
        {{true, true, true, true}, 15},
    };
    for (const Case& c : cases) {
        const actions::VendorRequest sent = lumivor::toggleRequest(c.ticks);
        EXPECT_EQ(sent.request, 1);
        EXPECT_EQ(sent.value, c.pattern);
    }
}

} // namespace
