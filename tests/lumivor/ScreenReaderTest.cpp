// The output switch dialog as a screen reader finds it through AT-SPI: the
// real program against the simulated board, read once it has settled, with
// no key pressed: the four boxes named by their own texts, the heading the
// label of none of them, and the keyboard on "wyjście A+", the first box of
// the Tab order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReaderTest.h"

namespace {

using harness::ExpectedControl;

const std::string kTitle = "AVR - USB";

const std::vector<ExpectedControl> kControls = {
    {"check box", u8"wyjście A+", "", {}},
    {"check box", u8"wyjście A-", "", {}},
    {"check box", u8"wyjście B+", "", {}},
    {"check box", u8"wyjście B-", "", {}},
};

using LumivorReader = harness::ReaderTest;

TEST_P(LumivorReader, DialogAsAReaderFindsIt)
{
    const harness::AccessibleTree tree = settledDialog(LUMIVOR_BINARY, kTitle);
    ASSERT_FALSE(tree.nodes.empty());

    const std::vector<std::string> faults = labelFaults(tree, kControls);
    EXPECT_TRUE(faults.empty()) << harness::lines(faults) << "\nthe dialog:" << tree.dump();
    EXPECT_EQ(tree.find("label", "STEROWNIK AVR - USB").size(), 1u) << tree.dump();

    const auto focused = tree.focused();
    ASSERT_EQ(focused.size(), 1u) << tree.dump();
    EXPECT_EQ(focused.front()->role, "check box") << tree.dump();
    EXPECT_EQ(focused.front()->name, u8"wyjście A+") << tree.dump();
}

INSTANTIATE_TEST_SUITE_P(Start, LumivorReader,
                         ::testing::ValuesIn(harness::readerCases(POLISH_LOCALES)),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
