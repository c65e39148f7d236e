// Hostile input to the real controller program, through real X input:
// garbage typed into its spin controls, and the servo slider driven as fast
// as the keyboard and the pointer can go.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EndToEnd.h"
#include "XSession.h"
#include "ProgramUnderTest.h"
#include "Programs.h"
#include "SimBoard.h"
#include "ostrevan/Layout.h"

namespace {

using namespace std::chrono_literals;
using harness::describe;
using simboard::Request;

constexpr auto kStartTimeout = 60s;
constexpr auto kTimeout = 30s;

// The step period the board must receive, worked out here from the two
// controls' values in the first stepping mode: (600000 / rpm) / steps with
// truncating division, 0 when either is 0 (the program's choice for 0
// steps: the motor stands), at most 65535 (the program's limit to the
// request's 16 bits).
int expectedPeriod(int rpm, int steps)
{
    if (rpm <= 0 || steps <= 0)
        return 0;
    const int period = 600000 / rpm / steps;
    return period > 65535 ? 65535 : period;
}

std::vector<int> values(const std::vector<Request>& requests)
{
    std::vector<int> out;
    for (const Request& request : requests)
        out.push_back(request.wValue);
    return out;
}

class InputFaults : public harness::EndToEndTest {
protected:
    void SetUp() override
    {
        harness::EndToEndTest::SetUp();
        testbed.addBoard();
        program = std::make_unique<harness::ProgramUnderTest>(faults::ostrevan().binary,
                                                              testbed.childEnvironment());
        dialog =
            x->waitForWindow(faults::ostrevan().title, kStartTimeout).value_or(harness::Window{});
        ASSERT_NE(dialog.id, 0u) << "no dialog; output:\n" << program->process().output();
        ASSERT_TRUE(harness::waitForClaim(testbed, kStartTimeout)) << describe(testbed.requests());
        x->focus(dialog);
    }

    void TearDown() override
    {
        if (dialog.id == 0)
            return;
        EXPECT_TRUE(x->windows(faults::kBoxTitle).empty()) << "a box came up";
        x->close(dialog);
        EXPECT_EQ(program->process().waitExit(kTimeout), 0) << program->process().output();
    }

    void click(int x0, int y0) { x->click(dialog, x0, y0); }
    void click(const layout::Box& box) { click(box.centreX(), box.centreY()); }

    // Replaces the text in a spin control's field with `text` (lower-case
    // letters, digits and '-' only) and presses `finish` unless empty.
    void typeInto(const layout::Box& spin, const std::string& text, const std::string& finish)
    {
        click(spin.x + 12, spin.centreY());
        x->key("End");
        for (int i = 0; i < 8; ++i)
            x->key("BackSpace");
        x->typeText(text);
        if (!finish.empty())
            x->key(finish);
    }

    // Clicks ">>" and returns the period of the request 6 that follows.
    int periodSentByPrawo()
    {
        const std::size_t before = testbed.vendorRequests().size();
        click(layout::kPrawo);
        if (!testbed.waitForVendorRequests(before + 2, kTimeout)) {
            ADD_FAILURE() << "no direction and period after >>:"
                          << describe(testbed.vendorRequests());
            return -1;
        }
        const std::vector<Request> sent = testbed.vendorRequests();
        EXPECT_EQ(sent.size(), before + 2) << describe(sent);
        EXPECT_EQ(sent[before].bRequest, 5) << describe(sent);
        EXPECT_EQ(sent[before + 1].bRequest, 6) << describe(sent);
        return sent[before + 1].wValue;
    }

    // Gives the slider the keyboard focus: Tab from the RPM control, the
    // last in the Tab order, wraps around to it.
    void focusSlider()
    {
        click(layout::kRpm.x + 12, layout::kRpm.centreY());
        x->key("Tab");
    }

    // Presses `key` on the focused slider and returns the servo values it
    // sent; GTK reports a key's move as the move's own event followed by
    // the event for the finished change, so one key gives two requests.
    std::vector<int> servoValuesOfKey(const std::string& key)
    {
        const std::size_t before = testbed.vendorRequests().size();
        x->key(key);
        testbed.waitForVendorRequests(before + 2, kTimeout);
        const std::vector<Request> sent = testbed.vendorRequests();
        return values(std::vector<Request>(sent.begin() + before, sent.end()));
    }

    simboard::Testbed testbed;
    std::unique_ptr<harness::ProgramUnderTest> program;
    harness::Window dialog;
};

// Whatever is typed, the controls hold a value in their range 0 to 100 (the
// toolkit clamps numbers to the range, reads text that is no number as 0 and
// takes the number a text starts with), the program does not stop or
// complain, and ">>" sends the period for the values the controls hold.
TEST_F(InputFaults, GarbageInTheSpinControls)
{
    struct Case {
        const char* what;
        bool rpmField; // else the steps field
        const char* typed;
        const char* finish; // "Tab", or "" to click ">>" with the text still in the field
        int rpm;            // the values the controls then hold
        int steps;
    };
    const Case cases[] = {
        {"letters in RPM", true, "abc", "Tab", 0, 48},
        {"999 in RPM", true, "999", "Tab", 100, 48},
        {"-5 in RPM", true, "-5", "Tab", 0, 48},
        {"RPM emptied", true, "", "Tab", 0, 48},
        {"a number with letters after it in RPM", true, "12ab", "Tab", 12, 48},
        {"letters in steps, not committed", false, "xyz", "", 7, 0},
        {"999 in steps, not committed", false, "999", "", 7, 100},
        {"-5 in steps, not committed", false, "-5", "", 7, 0},
        {"steps emptied, not committed", false, "", "", 7, 0},
        {"a number with letters after it in steps", false, "5x", "Tab", 7, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Known values first: RPM 7, 48 steps.
        typeInto(layout::kRpm, "7", "Tab");
        typeInto(layout::kSteps, "48", "Tab");
        ASSERT_EQ(periodSentByPrawo(), expectedPeriod(7, 48));

        typeInto(c.rpmField ? layout::kRpm : layout::kSteps, c.typed, c.finish);
        EXPECT_EQ(periodSentByPrawo(), expectedPeriod(c.rpm, c.steps));
        ASSERT_TRUE(program->process().running()) << program->process().output();
        EXPECT_TRUE(x->windows(faults::kBoxTitle).empty()) << "a box came up";
    }
}

// Key presses sent back to back, faster than the program answers them: every
// one arrives as its two requests, in order, none lost and none repeated.
TEST_F(InputFaults, FastKeyboardStepsOnTheSlider)
{
    focusSlider();
    // A key that does not move the slider (Home at 0) sends nothing, so the
    // run starts from the far end.
    ASSERT_EQ(servoValuesOfKey("End"), (std::vector<int>{3000, 3000}));
    ASSERT_EQ(servoValuesOfKey("Home"), (std::vector<int>{1500, 1500}));

    const std::size_t before = testbed.vendorRequests().size();
    constexpr int kSteps = 30;
    for (int i = 0; i < kSteps; ++i)
        x->key("Right");
    // End marks the end of the run: its two requests come after everything
    // the steps sent, so anything extra shows up before them.
    x->key("End");
    ASSERT_TRUE(harness::waitForLog(
        testbed,
        [&] {
            const std::vector<Request> sent = testbed.vendorRequests();
            return sent.size() >= before + 2 && sent.back().wValue == 3000 &&
                   sent[sent.size() - 2].wValue == 3000;
        },
        kTimeout))
        << "End never arrived:" << describe(testbed.vendorRequests());

    const std::vector<Request> all = testbed.vendorRequests();
    const std::vector<Request> sent(all.begin() + before, all.end() - 2);
    std::vector<int> expected;
    for (int position = 1; position <= kSteps; ++position)
        expected.insert(expected.end(), 2, 1500 + 15 * position);
    EXPECT_EQ(values(sent), expected) << describe(sent);
    for (const Request& request : sent)
        EXPECT_EQ(request.bRequest, 9) << request.describe();
}

// A fast drag of the thumb across the whole slider: each scroll event sends
// the slider's value at that moment, so the values rise monotonically, each
// is 15 * position + 1500, and the last one is where the slider stopped (a
// key step afterwards starts from there). The pointer moves 3 pixels every
// few milliseconds: GTK merges the motions that queue up while the program
// is busy, and holding still would put GTK's slider into its slow fine-tuning
// mode.
TEST_F(InputFaults, FastDragOfTheSlider)
{
    const int y = layout::kServo.centreY();
    const int left = layout::kServo.x + 4;
    const int right = layout::kServo.right() + 20; // beyond the end: the slider stops at 100
    x->moveTo(dialog.x + left, dialog.y + y);
    x->buttonDown();
    for (int px = left; px <= right; px += 3) {
        x->moveTo(dialog.x + px, dialog.y + y);
        std::this_thread::sleep_for(5ms);
    }
    x->buttonUp();
    ASSERT_TRUE(testbed.waitForVendorRequests(1, kTimeout)) << "the drag sent nothing";

    // The last request of the drag has arrived once a key step shows up.
    x->key("Left");
    ASSERT_TRUE(harness::waitForLog(
        testbed,
        [&] {
            const std::vector<Request> sent = testbed.vendorRequests();
            return sent.size() >= 3 && sent.back().wValue == sent[sent.size() - 2].wValue &&
                   sent.back().wValue == 1500 + 15 * 99;
        },
        kTimeout))
        << "no key step from the end of the slider:" << describe(testbed.vendorRequests());

    const std::vector<Request> all = testbed.vendorRequests();
    const std::vector<Request> drag(all.begin(), all.end() - 2);
    int previous = 1500;
    for (const Request& request : drag) {
        EXPECT_EQ(request.bRequest, 9) << request.describe();
        EXPECT_EQ((request.wValue - 1500) % 15, 0) << request.describe();
        EXPECT_GE(request.wValue, previous) << "the values went back:" << describe(drag);
        previous = request.wValue;
    }
    EXPECT_EQ(drag.back().wValue, 3000)
        << "the drag did not end at the slider's end:" << describe(drag);
}

} // namespace
