// The real ostrevan program under a private X server against the simulated
// board, driven by real X input events: what goes out on the wire for each
// command, what the achievable-speed field shows, and the no-device boxes.
// Texts the program shows are read back through the PRIMARY selection: a
// triple click selects the speed field's text, and Tab in a message box
// selects its label.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "EndToEnd.h"
#include "Layout.h"
#include "ProgramUnderTest.h"
#include "Selection.h"
#include "SimBoard.h"
#include "XSession.h"

namespace {

using namespace std::chrono_literals;
using harness::describe;
using simboard::Request;

// UTF-8 titles and texts of the program's windows.
const std::string kDialogTitle = "Ostrevan";
const std::string kBoxTitle = u8"Błąd!";
const std::string kCommandText = u8"Nie udało się połączyc z urządzeniem. \nPodłącz urządzenie !!!";

constexpr auto kStartTimeout = 60s;
constexpr auto kTimeout = 30s;

// GTK's spin control: the text field on the left, then "-" and "+", each a
// square of the control's height at its right end.
int spinTextX(const layout::Box& box)
{
    return box.x + 12;
}

int spinPlusX(const layout::Box& box)
{
    return box.right() - box.height / 2;
}

// A vendor request as the wire shows it: request number and value.
using Vendor = std::pair<int, int>;

std::string describe(const std::vector<Vendor>& requests)
{
    std::string text;
    for (auto [request, value] : requests)
        text += "\n  request " + std::to_string(request) + " value " + std::to_string(value);
    return text.empty() ? " none" : text;
}

class OstrevanEndToEnd : public harness::EndToEndTest {
protected:
    // The dialog, with the keyboard focus given to it.
    harness::Window waitForDialog()
    {
        const harness::Window window =
            harness::EndToEndTest::waitForDialog(kDialogTitle, kStartTimeout);
        if (window.id != 0)
            x->focus(window);
        return window;
    }

    void click(const harness::Window& dialog, int x0, int y0) { x->click(dialog, x0, y0); }

    void click(const harness::Window& dialog, const layout::Box& box)
    {
        click(dialog, box.centreX(), box.centreY());
    }

    // Replaces the text of a spin control's field, then presses `finish`
    // ("Return", "Tab", or nothing).
    void typeInto(const harness::Window& dialog, const layout::Box& spin, const std::string& text,
                  const std::string& finish)
    {
        click(dialog, spinTextX(spin), spin.centreY());
        x->key("End");
        for (int i = 0; i < 4; ++i)
            x->key("BackSpace");
        x->typeText(text);
        if (!finish.empty())
            x->key(finish);
    }

    // What the achievable-speed field shows, selected by a triple click.
    std::string display(const harness::Window& dialog)
    {
        selection().clear();
        for (int i = 0; i < 3; ++i)
            click(dialog, layout::kSpeed.x + 20, layout::kSpeed.centreY());
        return selection().read(kTimeout).value_or("<nothing selected>");
    }

    std::string boxText() { return EndToEndTest::boxText(kBoxTitle, kTimeout); }

    bool dismissBox(const harness::Window& dialog)
    {
        return EndToEndTest::dismissBox(kBoxTitle, dialog, kTimeout);
    }

    // Turns the mouse wheel over the mode choice by one notch: GTK moves the
    // selection to the next item (down) or the previous one (up), and each
    // move is one selection event.
    void wheelMode(const harness::Window& dialog, bool down)
    {
        x->click(dialog, layout::kMode.centreX(), layout::kMode.centreY(), down ? 5 : 4);
    }

    // Gives the slider the keyboard focus: Tab from the RPM control, the
    // last in the Tab order, wraps around to it.
    void focusSlider(const harness::Window& dialog)
    {
        click(dialog, spinTextX(layout::kRpm), layout::kRpm.centreY());
        x->key("Tab");
    }

    // Waits for the vendor requests so far to be exactly `expected`, each a
    // proper vendor request with index 0 and a 12-byte reply, answered.
    void expectVendor(const simboard::Testbed& testbed, const std::vector<Vendor>& expected)
    {
        testbed.waitForVendorRequests(expected.size(), kTimeout);
        const std::vector<Request> sent = testbed.vendorRequests();
        std::vector<Vendor> seen;
        for (const Request& request : sent) {
            seen.emplace_back(request.bRequest, request.wValue);
            EXPECT_EQ(request.wIndex, 0) << request.describe();
            EXPECT_EQ(request.wLength, 12) << request.describe();
            EXPECT_FALSE(request.discarded) << request.describe() << " timed out";
        }
        EXPECT_EQ(seen, expected) << "sent:" << describe(sent)
                                  << "\nexpected:" << describe(expected);
    }
};

// With the board attached: each command sends exactly its requests; RPM
// steps and Enter change the display and send nothing; closing the dialog
// ends the program with status 0 and sends nothing.
TEST_F(OstrevanEndToEnd, AttachedBoard)
{
    simboard::Testbed testbed;
    testbed.addBoard();
    harness::ProgramUnderTest ostrevan(OSTREVAN_BINARY, testbed.childEnvironment());

    const harness::Window dialog = waitForDialog();
    ASSERT_NE(dialog.id, 0u);
    ASSERT_TRUE(harness::waitForClaim(testbed, kStartTimeout))
        << "start-up never claimed interface 0";

    std::vector<Vendor> expected;
    {
        SCOPED_TRACE("Enter in the RPM control: the display, nothing sent");
        typeInto(dialog, layout::kRpm, "7", "Return");
        EXPECT_EQ(display(dialog), "7.0028");
        expectVendor(testbed, expected);
    }
    {
        SCOPED_TRACE("the screenshot for the documentation");
        typeInto(dialog, layout::kRpm, "7", "");
        pointerAway();
        expectScreenshot(dialog, "OSTREVAN_SCREENSHOT", OSTREVAN_SCREENSHOT_DEFAULT);
    }
    {
        SCOPED_TRACE(">> at RPM 7, 48 steps, pełnokrokowy");
        click(dialog, layout::kPrawo);
        expected.insert(expected.end(), {{5, 0}, {6, 1785}});
        expectVendor(testbed, expected);
    }
    {
        SCOPED_TRACE("falowy: the mode, then half the period");
        wheelMode(dialog, true); // półkrokowy
        expected.push_back({4, 1});
        expectVendor(testbed, expected);
        wheelMode(dialog, true); // falowy
        expected.push_back({4, 2});
        expectVendor(testbed, expected);
        typeInto(dialog, layout::kRpm, "7", "Return");
        EXPECT_EQ(display(dialog), "7.00673");
        click(dialog, layout::kLewo);
        expected.insert(expected.end(), {{5, 1}, {6, 892}});
        expectVendor(testbed, expected);
    }
    {
        SCOPED_TRACE("półkrokowy computes like pełnokrokowy");
        wheelMode(dialog, false);
        expected.push_back({4, 1});
        expectVendor(testbed, expected);
        click(dialog, layout::kPrawo);
        expected.insert(expected.end(), {{5, 0}, {6, 1785}});
        expectVendor(testbed, expected);
    }
    {
        SCOPED_TRACE("stop sends the period 0 and nothing else");
        click(dialog, layout::kStop);
        expected.push_back({6, 0});
        expectVendor(testbed, expected);
    }
    {
        SCOPED_TRACE("no steps per revolution: the motor stands and the display shows 0");
        typeInto(dialog, layout::kSteps, "0", "Tab");
        typeInto(dialog, layout::kRpm, "7", "Return");
        EXPECT_EQ(display(dialog), "0");
        click(dialog, layout::kPrawo);
        expected.insert(expected.end(), {{5, 0}, {6, 0}});
        expectVendor(testbed, expected);
        typeInto(dialog, layout::kRpm, "0", "Return");
        click(dialog, layout::kLewo);
        expected.insert(expected.end(), {{5, 1}, {6, 0}});
        expectVendor(testbed, expected);
    }
    {
        SCOPED_TRACE("a period beyond 16 bits is limited to 65535");
        typeInto(dialog, layout::kSteps, "1", "Tab");
        typeInto(dialog, layout::kRpm, "1", "Return");
        EXPECT_EQ(display(dialog), "9.15541");
        click(dialog, layout::kPrawo);
        expected.insert(expected.end(), {{5, 0}, {6, 65535}});
        expectVendor(testbed, expected);
    }
    {
        SCOPED_TRACE("RPM steps change the display and send nothing");
        typeInto(dialog, layout::kSteps, "48", "Tab");
        typeInto(dialog, layout::kRpm, "59", "Return");
        EXPECT_EQ(display(dialog), "59.2417");
        click(dialog, spinPlusX(layout::kRpm), layout::kRpm.centreY());
        EXPECT_EQ(display(dialog), "60.0962") << "one step up from 59";
        typeInto(dialog, layout::kRpm, "1", "Return");
        EXPECT_EQ(display(dialog), "1");
        typeInto(dialog, layout::kRpm, "1", "Down");
        EXPECT_EQ(display(dialog), "0") << "one step down from 1";
        typeInto(dialog, layout::kRpm, "5", "Return");
        EXPECT_EQ(display(dialog), "5");
        typeInto(dialog, layout::kRpm, "0", "Down");
        EXPECT_EQ(display(dialog), "0") << "a step down at 0 stays at 0";
        // At 100 with the display still showing the speed for 48 steps, a
        // step up with 7 steps shows the speed of 100 with 7 steps.
        typeInto(dialog, layout::kRpm, "100", "Return");
        EXPECT_EQ(display(dialog), "100");
        typeInto(dialog, layout::kSteps, "7", "Tab"); // the focus moves on to the RPM control
        x->key("Up");
        EXPECT_EQ(display(dialog), "100.017") << "a step up at 100 stays at 100";
        expectVendor(testbed, expected);
    }
    {
        SCOPED_TRACE("the slider: one request 9 for each of its scroll events");
        focusSlider(dialog);
        // GTK's slider reports a key's move as the move's own event (to the
        // end, a line, a page) followed by the event for the finished change,
        // so each key sends the servo value twice.
        auto keyTwice = [&](const char* key, int value) {
            x->key(key);
            expected.insert(expected.end(), {{9, value}, {9, value}});
            expectVendor(testbed, expected);
        };
        keyTwice("End", 3000);
        keyTwice("Home", 1500);
        for (int position = 1; position <= 37; ++position)
            keyTwice("Right", 1500 + 15 * position);
        EXPECT_EQ(expected.back(), Vendor(9, 2055)) << "the slider at 37";
        keyTwice("Left", 2040);
    }

    const std::size_t before = testbed.requests().size();
    x->close(dialog);
    EXPECT_EQ(ostrevan.process().waitExit(kTimeout), 0) << ostrevan.process().output();
    EXPECT_EQ(testbed.requests().size(), before)
        << "sent on the way out:" << describe(testbed.requests());
    EXPECT_TRUE(x->windows(kBoxTitle).empty()) << "no-device box shown with a board attached";
}

// Without a board the dialog stays usable: each command shows the shorter
// box once and sends nothing, the choice keeps its new selection, and the
// display works.
TEST_F(OstrevanEndToEnd, WithoutABoard)
{
    simboard::Testbed testbed; // the root hub only
    harness::ProgramUnderTest ostrevan(OSTREVAN_BINARY, testbed.childEnvironment());

    // The start-up box (startup.StartUp.* holds that start-up to its details).
    ASSERT_TRUE(x->waitForWindow(kBoxTitle, kStartTimeout)) << "no start-up box";
    const harness::Window dialog = waitForDialog();
    ASSERT_NE(dialog.id, 0u);
    ASSERT_TRUE(dismissBox(dialog)) << "the start-up box did not go away";

    const std::pair<const char*, layout::Box> buttons[] = {
        {">>", layout::kPrawo}, {"<<", layout::kLewo}, {"stop", layout::kStop}};
    for (const auto& [name, box] : buttons) {
        SCOPED_TRACE(name);
        click(dialog, box);
        EXPECT_EQ(boxText(), kCommandText);
        ASSERT_TRUE(dismissBox(dialog));
        EXPECT_TRUE(x->windows(kBoxTitle).empty()) << "a second box";
    }
    {
        SCOPED_TRACE("each mode change");
        for (int notch = 0; notch < 2; ++notch) { // to falowy
            wheelMode(dialog, true);
            EXPECT_EQ(boxText(), kCommandText);
            ASSERT_TRUE(dismissBox(dialog));
        }
    }
    {
        SCOPED_TRACE("the display works, with the mode chosen without a board");
        typeInto(dialog, layout::kRpm, "7", "Return");
        EXPECT_EQ(display(dialog), "7.00673") << "falowy kept";
    }
    {
        SCOPED_TRACE("one box for each of the slider's scroll events");
        focusSlider(dialog);
        x->key("Right"); // a line event, then the finished change
        EXPECT_EQ(boxText(), kCommandText);
        ASSERT_TRUE(dismissBox(dialog));
        EXPECT_EQ(boxText(), kCommandText);
        ASSERT_TRUE(dismissBox(dialog));
        // With no third box in the way the dialog takes input again.
        typeInto(dialog, layout::kRpm, "10", "Return");
        EXPECT_EQ(display(dialog), "10");
        EXPECT_TRUE(x->windows(kBoxTitle).empty());
    }
    EXPECT_TRUE(testbed.requests().empty())
        << "sent without a board:" << describe(testbed.requests());

    x->close(dialog);
    EXPECT_EQ(ostrevan.process().waitExit(kTimeout), 0) << ostrevan.process().output();
    EXPECT_TRUE(testbed.requests().empty()) << describe(testbed.requests());
}

// A board that fails every request still gets the step period after the
// failed direction; one that is pulled out makes the commands fail silently.
TEST_F(OstrevanEndToEnd, FailingAndUnpluggedBoard)
{
    simboard::Testbed testbed;
    simboard::Device& board = testbed.addBoard();
    harness::ProgramUnderTest ostrevan(OSTREVAN_BINARY, testbed.childEnvironment());

    const harness::Window dialog = waitForDialog();
    ASSERT_NE(dialog.id, 0u);
    ASSERT_TRUE(harness::waitForClaim(testbed, kStartTimeout))
        << "start-up never claimed interface 0";

    std::vector<Vendor> expected;
    {
        SCOPED_TRACE("every request fails: the period still follows the direction");
        simboard::VendorBehaviour failing;
        failing.kind = simboard::VendorBehaviour::Kind::Fail;
        board.setVendorBehaviour(failing);
        typeInto(dialog, layout::kRpm, "10", "Return");
        EXPECT_EQ(display(dialog), "10");
        click(dialog, layout::kLewo);
        expected.insert(expected.end(), {{5, 1}, {6, 1250}});
        expectVendor(testbed, expected);
    }
    {
        SCOPED_TRACE("unplugged: the requests go out and fail, no box");
        board.unplug();
        click(dialog, layout::kPrawo);
        expected.insert(expected.end(), {{5, 0}, {6, 1250}});
        expectVendor(testbed, expected);
        click(dialog, layout::kStop);
        expected.push_back({6, 0});
        expectVendor(testbed, expected);
        wheelMode(dialog, true);
        expected.push_back({4, 1});
        expectVendor(testbed, expected);
        // The dialog takes input, so no box is in the way.
        typeInto(dialog, layout::kRpm, "7", "Return");
        EXPECT_EQ(display(dialog), "7.0028");
        EXPECT_TRUE(x->windows(kBoxTitle).empty()) << "a box for a failed request";
    }

    const std::size_t before = testbed.requests().size();
    x->close(dialog);
    EXPECT_EQ(ostrevan.process().waitExit(kTimeout), 0) << ostrevan.process().output();
    EXPECT_EQ(testbed.requests().size(), before) << describe(testbed.requests());
}

} // namespace
