// The real lumivor program under a private X server against the simulated
// board, clicked with real X input events.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "EndToEnd.h"
#include "Layout.h"
#include "Outputs.h"
#include "ProgramUnderTest.h"
#include "ScreenPixels.h"
#include "SimBoard.h"
#include "XSession.h"

namespace {

using namespace std::chrono_literals;
namespace layout = lumivor::layout;
using harness::describe;
using simboard::Request;

// UTF-8 titles of the program's windows.
const std::string kDialogTitle = "AVR - USB";
const std::string kBoxTitle = u8"Błąd!";

constexpr auto kStartTimeout = 60s;
constexpr auto kTimeout = 30s;

class LumivorEndToEnd : public harness::EndToEndTest {
protected:
    void SetUp() override
    {
        harness::EndToEndTest::SetUp();
        pixels = std::make_unique<lumivor::test::ScreenPixels>();
    }

    harness::Window waitForDialog()
    {
        return harness::EndToEndTest::waitForDialog(kDialogTitle, kStartTimeout);
    }

    void click(const harness::Window& dialog, const layout::Rect& box)
    {
        x->click(dialog, layout::clickX(box), layout::clickY(box));
    }

    // For a program that finds no board: waits for its start-up box and the
    // dialog behind it (startup.StartUp.* holds that start-up to its
    // details), then dismisses the box. The dialog, or a failure and a
    // window with id 0.
    harness::Window startToTheBox()
    {
        if (!x->waitForWindow(kBoxTitle, kStartTimeout)) {
            ADD_FAILURE() << "no start-up box";
            return {};
        }
        const harness::Window dialog = waitForDialog();
        EXPECT_NE(dialog.id, 0u);
        EXPECT_TRUE(dismissBox()) << "the start-up box did not go away";
        return dialog;
    }

    // Presses Return in the no-device box and waits until it is gone.
    bool dismissBox()
    {
        return pressKeyIn(kBoxTitle, "Return", kTimeout) &&
               x->waitForWindowGone(kBoxTitle, kTimeout);
    }

    // The pixels inside a box's tick square: the left end of the box, inset
    // so that neither the focus outline nor the label is part of it.
    std::vector<unsigned long> tickSquare(const harness::Window& dialog, const layout::Rect& box)
    {
        const int inset = 3;
        const int side = box.height - 2 * inset;
        return pixels->read(dialog.id, box.x + inset, box.y + inset, side, side);
    }

    // Whether the dialog shows exactly these ticks (wait for it with
    // x->waitForDrawing(), which looks again whenever the dialog is drawn): the tick squares of the
    // boxes in the same state look alike, and those of ticked and cleared
    // boxes differ. Comparing the boxes with each other keeps the theme out
    // of it, and a part of the window not yet redrawn after the no-device
    // box has gone matches no box.
    bool showsTicks(const harness::Window& dialog, const outputs::Outputs& outputs)
    {
        const std::pair<layout::Rect, bool> boxes[] = {{layout::kOut4Box, outputs.aPlus},
                                                       {layout::kOut2Box, outputs.bPlus},
                                                       {layout::kOut3Box, outputs.aMinus},
                                                       {layout::kOut1Box, outputs.bMinus}};
        std::vector<unsigned long> ticked, cleared;
        for (const auto& [box, tick] : boxes) {
            const std::vector<unsigned long> square = tickSquare(dialog, box);
            std::vector<unsigned long>& same = tick ? ticked : cleared;
            if (square.empty() || (!same.empty() && square != same))
                return false;
            same = square;
        }
        return ticked != cleared;
    }

    std::unique_ptr<lumivor::test::ScreenPixels> pixels;
};

// With the board attached: each click sends exactly one request 1 with the
// pattern of all four boxes, and closing the dialog ends the program without
// sending anything.
TEST_F(LumivorEndToEnd, EveryToggleSendsTheWholePattern)
{
    simboard::Testbed testbed;
    testbed.addBoard();
    harness::ProgramUnderTest lumivor(LUMIVOR_BINARY, testbed.childEnvironment());

    const harness::Window dialog = waitForDialog();
    ASSERT_NE(dialog.id, 0u);
    ASSERT_TRUE(harness::waitForClaim(testbed, kStartTimeout))
        << "start-up never claimed interface 0";
    const std::size_t atStart = testbed.requests().size();

    struct Step {
        const char* what;
        layout::Rect box;
        int pattern;
    };
    const Step steps[] = {
        {"tick A+", layout::kOut4Box, 8},  {"tick B-", layout::kOut1Box, 9},
        {"clear A+", layout::kOut4Box, 1}, {"clear B-, the last", layout::kOut1Box, 0},
        {"tick B+", layout::kOut2Box, 4},  {"tick A-", layout::kOut3Box, 6},
        {"clear B+", layout::kOut2Box, 2}, {"tick A+", layout::kOut4Box, 10},
        {"tick B+", layout::kOut2Box, 14}, {"tick B-", layout::kOut1Box, 15},
    };
    std::size_t sent = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        click(dialog, step.box);
        ASSERT_TRUE(testbed.waitForVendorRequests(sent + 1, kTimeout))
            << "no request after the click; so far:" << describe(testbed.vendorRequests());
        const Request request = testbed.vendorRequests().at(sent++);
        EXPECT_EQ(request.bmRequestType, 0xC0);
        EXPECT_EQ(request.bRequest, 1);
        EXPECT_EQ(request.wValue, step.pattern);
        EXPECT_EQ(request.wIndex, 0);
        EXPECT_EQ(request.wLength, 12);

        if (step.pattern == 9) {
            // A+ and B- ticked: the picture for the documentation.
            // Waiting for both ticked boxes to look alike also waits until
            // the last one is no longer drawn under the pointer.
            pointerAway();
            const outputs::Outputs shown{true, false, false, true};
            EXPECT_TRUE(x->waitForDrawing(
                dialog, [&] { return showsTicks(dialog, shown); }, kTimeout));
            expectScreenshot(dialog, "LUMIVOR_SCREENSHOT", LUMIVOR_SCREENSHOT_DEFAULT);
        }
    }
    EXPECT_TRUE(x->windows(kBoxTitle).empty()) << "no-device box shown with a board attached";

    x->close(dialog);
    EXPECT_EQ(lumivor.process().waitExit(kTimeout), 0) << lumivor.process().output();
    // One request per click and nothing on the way out.
    EXPECT_EQ(testbed.vendorRequests().size(), std::size(steps))
        << describe(testbed.vendorRequests());
    EXPECT_EQ(testbed.requests().size(), atStart + std::size(steps))
        << describe(testbed.requests());
}

// Without a board every click shows the box again and sends nothing, while
// the box still takes the tick.
TEST_F(LumivorEndToEnd, WithoutABoardEveryToggleShowsTheBox)
{
    simboard::Testbed testbed; // the root hub only
    harness::ProgramUnderTest lumivor(LUMIVOR_BINARY, testbed.childEnvironment());

    const harness::Window dialog = startToTheBox();
    ASSERT_NE(dialog.id, 0u);
    ASSERT_TRUE(lumivor.process().running()) << "the program ended after the start-up box";

    pointerAway();
    EXPECT_TRUE(x->waitForDrawing(
        dialog, [&] { return showsTicks(dialog, {}); }, kTimeout))
        << "the boxes do not all show cleared";

    struct Toggle {
        const char* what;
        outputs::Outputs shown; // A+, B+, A-, B-
    };
    const Toggle toggles[] = {{"tick B+", {false, true, false, false}}, {"clear B+", {}}};
    for (const Toggle& toggle : toggles) {
        SCOPED_TRACE(toggle.what);
        click(dialog, layout::kOut2Box);
        ASSERT_TRUE(x->waitForWindow(kBoxTitle, kTimeout)) << "no box after the click";
        EXPECT_EQ(x->windows(kBoxTitle).size(), 1u);
        ASSERT_TRUE(dismissBox());
        pointerAway();
        EXPECT_TRUE(x->waitForDrawing(
            dialog, [&] { return showsTicks(dialog, toggle.shown); }, kTimeout))
            << "the box did not change its tick";
    }

    // Never sent anything and never looked for the board again.
    EXPECT_TRUE(testbed.requests().empty()) << describe(testbed.requests());
    EXPECT_EQ(testbed.scans(), 100);

    x->close(dialog);
    EXPECT_EQ(lumivor.process().waitExit(kTimeout), 0) << lumivor.process().output();
}

// A board pulled while the program runs: the clicks fail without a word and
// the boxes keep their ticks.
TEST_F(LumivorEndToEnd, UnpluggedBoardFailsSilently)
{
    simboard::Testbed testbed;
    simboard::Device& board = testbed.addBoard();
    harness::ProgramUnderTest lumivor(LUMIVOR_BINARY, testbed.childEnvironment());

    const harness::Window dialog = waitForDialog();
    ASSERT_NE(dialog.id, 0u);
    ASSERT_TRUE(harness::waitForClaim(testbed, kStartTimeout))
        << "start-up never claimed interface 0";

    click(dialog, layout::kOut3Box);
    ASSERT_TRUE(testbed.waitForVendorRequests(1, kTimeout));
    EXPECT_EQ(testbed.vendorRequests().at(0).wValue, 2);

    board.unplug();
    click(dialog, layout::kOut4Box);
    click(dialog, layout::kOut1Box);
    // Each failed click still sent the whole pattern.
    ASSERT_TRUE(testbed.waitForVendorRequests(3, kTimeout)) << describe(testbed.vendorRequests());
    std::vector<int> patterns;
    for (const Request& request : testbed.vendorRequests())
        patterns.push_back(request.wValue);
    EXPECT_EQ(patterns, (std::vector<int>{2, 10, 11}));

    pointerAway();
    const outputs::Outputs shown{true, false, true, true}; // A- from before, A+ and B- since
    EXPECT_TRUE(x->waitForDrawing(
        dialog, [&] { return showsTicks(dialog, shown); }, kTimeout))
        << "the boxes did not keep their ticks";
    EXPECT_TRUE(x->windows(kBoxTitle).empty()) << "a failed request was reported";

    // A box would hold the program open; it ends at once instead.
    x->close(dialog);
    EXPECT_EQ(lumivor.process().waitExit(kTimeout), 0) << lumivor.process().output();
    EXPECT_TRUE(x->windows(kBoxTitle).empty()) << "a failed request was reported";
    EXPECT_EQ(testbed.vendorRequests().size(), 3u) << describe(testbed.vendorRequests());
}

} // namespace
