// The pattern of vendor request 1: one bit per ticked box, with the boxes
// named as the dialog names them (the numbers in the names are not the bits).
#include <gtest/gtest.h>

#include "Outputs.h"

namespace {

using outputs::Outputs;

struct Case {
    const char* what;
    Outputs outputs; // A+ (OUT4_box), B+ (OUT2_box), A- (OUT3_box), B- (OUT1_box)
    int pattern;
};

const Case kCases[] = {
    {"only A+ (OUT4_box)", {true, false, false, false}, 8},
    {"only B+ (OUT2_box)", {false, true, false, false}, 4},
    {"only A- (OUT3_box)", {false, false, true, false}, 2},
    {"only B- (OUT1_box)", {false, false, false, true}, 1},
    {"all four", {true, true, true, true}, 15},
    {"the last ticked box cleared", {false, false, false, false}, 0},
    {"A- with B+", {false, true, true, false}, 6},
    {"A+ ticked from all cleared", {true, false, false, false}, 8},
    {"then B- ticked as well", {true, false, false, true}, 9},
    {"all but A+", {false, true, true, true}, 7},
    {"all but B-", {true, true, true, false}, 14},
};

TEST(OutputPattern, OneBitPerTickedBox)
{
    for (const Case& c : kCases)
        EXPECT_EQ(outputs::pattern(c.outputs), c.pattern) << c.what;
}

// Read back from a pattern, as the command-line tool and the simulated board
// show it: every pattern comes back to itself.
TEST(OutputPattern, ReadsBackFromEveryPattern)
{
    for (int value = 0; value <= 15; ++value)
        EXPECT_EQ(outputs::pattern(outputs::fromPattern(value)), value);
    const std::pair<int, const char*> names[] = {{0, "all off"}, {8, "A+"},           {9, "A+ B-"},
                                                 {6, "A- B+"},   {15, "A+ A- B+ B-"}, {2, "A-"}};
    for (const auto& [value, text] : names)
        EXPECT_EQ(outputs::names(value), text) << value;
    const std::pair<int, const char*> bits[] = {
        {0, "0000"}, {9, "1001"}, {6, "0110"}, {15, "1111"}};
    for (const auto& [value, text] : bits)
        EXPECT_EQ(outputs::bits(value), text) << value;
    EXPECT_EQ(outputs::namesOn(9), (std::vector<std::string>{"A+", "B-"}));
    EXPECT_EQ(outputs::bitValues(), "8 A+, 4 B+, 2 A-, 1 B-");
}

} // namespace
