// The controller dialog as a screen reader finds it through AT-SPI: the real
// program against the simulated board, read once it has settled, with no
// key pressed: the names and descriptions of its controls, which text labels
// which control, the brace and the picture left out as decoration, the
// slider's value as a text that says what the board receives, and the
// keyboard on the slider, the first control of the Tab order; and where the
// first key after start-up takes it.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "ReaderTest.h"

namespace {

using namespace std::chrono_literals;
using harness::ExpectedControl;

const std::string kTitle = "Ostrevan";

const std::vector<ExpectedControl> kControls = {
    {"slider", "Serwomechanizm", "", {"Serwomechanizm:"}},
    {"push button", "stop", "zatrzymanie silnika", {}},
    {"push button", ">>", u8"obrót w prawo", {}},
    {"push button", "<<", u8"obrót w lewo", {}},
    {"combo box", "tryb pracy", "", {"tryb pracy:"}},
    {"text", "RPM ustawione", "", {"RPM", "ustawione"}},
    {"spin button", u8"liczba kroków na pełny obrót", "", {u8"liczba kroków na pełny obrót:"}},
    {"spin button", "RPM rzeczywiste", "", {"RPM", "rzeczywiste"}},
};

using OstrevanReader = harness::ReaderTest;

TEST_P(OstrevanReader, DialogAsAReaderFindsIt)
{
    const harness::AccessibleTree tree = settledDialog(OSTREVAN_BINARY, kTitle);
    ASSERT_FALSE(tree.nodes.empty());

    const std::vector<std::string> faults = labelFaults(tree, kControls);
    EXPECT_TRUE(faults.empty()) << harness::lines(faults) << "\nthe dialog:" << tree.dump();

    // The brace and the picture, and nothing else, are decoration.
    std::multiset<std::string> decorations;
    for (const harness::AccessibleNode* node : tree.find("redundant object"))
        decorations.insert(node->name);
    EXPECT_EQ(decorations, (std::multiset<std::string>{"", "{"})) << tree.dump();
    EXPECT_TRUE(tree.find("icon").empty() && tree.find("image").empty()) << tree.dump();

    const auto focused = tree.focused();
    ASSERT_EQ(focused.size(), 1u) << tree.dump();
    EXPECT_EQ(focused.front()->role, "slider") << tree.dump();
    EXPECT_EQ(focused.front()->name, "Serwomechanizm") << tree.dump();

    const auto sliders = tree.find("slider", "Serwomechanizm");
    ASSERT_EQ(sliders.size(), 1u);
    const harness::AccessibleNode& slider = *sliders.front();
    EXPECT_EQ(slider.valueText, "0 (1500)");
    // Orca reads a value's text only from the object attribute.
    EXPECT_EQ(slider.attributes.count("valuetext") ? slider.attributes.at("valuetext") : "(none)",
              "0 (1500)")
        << tree.dump();

    // A reader's user moves the slider (without a board that only brings the
    // no-device box): the value text follows and says what the board then
    // receives.
    if (!GetParam().board)
        return;
    ASSERT_TRUE(harness::setValue(slider, 50));
    EXPECT_TRUE(
        harness::waitUntil([&] { return harness::valueTextNow(slider) == "50 (2250)"; }, 30s))
        << "the value text is '" << harness::valueTextNow(slider).value_or("(none)") << "'";
    EXPECT_EQ(harness::attributeNow(slider, "valuetext").value_or("(none)"), "50 (2250)");
    std::vector<simboard::Request> servo;
    harness::waitUntil(
        [&] {
            servo.clear();
            for (const simboard::Request& request : testbed.vendorRequests()) {
                if (request.bRequest == 9)
                    servo.push_back(request);
            }
            return !servo.empty();
        },
        30s);
    ASSERT_EQ(servo.size(), 1u) << harness::describe(testbed.vendorRequests());
    EXPECT_EQ(servo.front().wValue, 2250) << harness::describe(servo);
}

INSTANTIATE_TEST_SUITE_P(Start, OstrevanReader,
                         ::testing::ValuesIn(harness::readerCases(POLISH_LOCALES)),
                         [](const auto& param) { return std::string(param.param.name); });

// The first key after start-up moves as every later one does, in the order
// of creation: Tab from the slider to stop (not to the mode choice, the next
// on the screen), Shift+Tab round to the RPM control, the last. From there
// the keys to stop, and Space, which sends the stop alone.
using OstrevanFirstKey = harness::FirstKeyTest;

TEST_P(OstrevanFirstKey, FollowsTheOrderOfCreation)
{
    const harness::FirstKeyCase& how = GetParam();
    const harness::Window dialog = settledForFirstKey(OSTREVAN_BINARY, kTitle);
    ASSERT_NE(dialog.id, 0u);

    x->key(how.key);
    if (how.bridge) {
        EXPECT_EQ(focusedControl(dialog, kTitle),
                  how.forward ? "push button 'stop'" : "spin button 'RPM rzeczywiste'");
    }
    if (!how.forward) {
        x->key("Tab"); // round to the slider
        x->key("Tab");
    }
    x->key("space");
    EXPECT_EQ(vendorRequestsAfter(dialog, 1), std::vector<std::string>{"request 6 value 0"});
}

INSTANTIATE_TEST_SUITE_P(AfterStartUp, OstrevanFirstKey,
                         ::testing::ValuesIn(harness::firstKeyCases()),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
