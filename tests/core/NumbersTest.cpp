/*
 * Checks that whole numbers are read from plain decimal digits within inclusive bounds, and that
 * other input yields nullopt instead of a partial or clamped value.
 */
#include "Numbers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Numbers, AcceptsDigitsWithinTheRange)
{
    EXPECT_EQ(numbers::parseWhole("0", 0, 5), 0);
    EXPECT_EQ(numbers::parseWhole("5", 0, 5), 5);
    EXPECT_EQ(numbers::parseWhole("007", 0, 10), 7);
    // Leading zeros don't count towards overflow: the value decides, not the length.
    EXPECT_EQ(numbers::parseWhole("0000000000000000000000012", 0, 100), 12);
    EXPECT_EQ(numbers::parseWhole("4294967295", 0, 4294967295LL), 4294967295LL);
    EXPECT_EQ(numbers::parseWhole("9223372036854775807", 0, 9223372036854775807LL),
              9223372036854775807LL);
}

TEST(Numbers, RefusesEverythingElse)
{
    // 6 is just past the upper bound, and 9223372036854775808 is one more than a signed 64-bit
    // integer holds.
    for (const std::string text : {"", "6", "-1", "+1", " 1", "1 ", "1.0", "0x1", "1e2", "x", "1x",
                                   "٣", "9223372036854775808", "99999999999999999999999"}) {
        EXPECT_EQ(numbers::parseWhole(text, 0, 5), std::nullopt) << '"' << text << '"';
    }
    EXPECT_EQ(numbers::parseWhole("0", 1, 5), std::nullopt);
}

} // namespace
