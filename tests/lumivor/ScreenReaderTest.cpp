// The output switch dialog as a screen reader finds it through AT-SPI: the
// real program against the simulated board, read once it has settled, with
// no key pressed: the four boxes named by their own texts, the heading the
// label of none of them, and the keyboard on "wyjście A+", the first box of
// the Tab order; and where the first key after start-up takes it.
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

// The first key after start-up moves as every later one does, in the order
// of creation, which runs from the lowest box up: Tab from "wyjście A+" to
// "wyjście A-", Shift+Tab round to "wyjście B-". Space then switches that
// output alone (A- is bit 1, B- bit 0).
using LumivorFirstKey = harness::FirstKeyTest;

TEST_P(LumivorFirstKey, FollowsTheOrderOfCreation)
{
    const harness::FirstKeyCase& how = GetParam();
    const harness::Window dialog = settledForFirstKey(LUMIVOR_BINARY, kTitle);
    ASSERT_NE(dialog.id, 0u);

    x->key(how.key);
    const std::string next = how.forward ? u8"wyjście A-" : u8"wyjście B-";
    if (how.bridge) {
        EXPECT_EQ(focusedControl(dialog, kTitle), "check box '" + next + "'");
    }
    x->key("space");
    EXPECT_EQ(vendorRequestsAfter(dialog, 1),
              std::vector<std::string>{how.forward ? "request 1 value 2" : "request 1 value 1"});
}

INSTANTIATE_TEST_SUITE_P(AfterStartUp, LumivorFirstKey,
                         ::testing::ValuesIn(harness::firstKeyCases()),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
