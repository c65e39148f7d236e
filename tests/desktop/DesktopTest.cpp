// Both programs under openbox, a real window manager that frames and places
// windows: each dialog opens centred on the screen with and without a board,
// its window's class is the StartupWMClass of its launcher, and a close asked
// for while the program still looks for the board, or while its no-device
// box is up, is carried out once the start-up is over.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EndToEnd.h"
#include "WindowManager.h"
#include "XServer.h"
#include "XSession.h"
#include "ProgramUnderTest.h"
#include "SimBoard.h"

namespace {

using namespace std::chrono_literals;

const std::string kBoxTitle = u8"Błąd!";
constexpr auto kStartTimeout = 60s;

struct Program {
    const char* name;
    const char* binary;
    const char* title;
};

const Program kPrograms[] = {
    {"ostrevan", OSTREVAN_BINARY, "Ostrevan"},
    {"lumivor", LUMIVOR_BINARY, "AVR - USB"},
};

// The value of `key` in the launcher packaging/desktop/<name>.desktop.
std::string launcherEntry(const std::string& name, const std::string& key)
{
    std::ifstream in(std::string(LAUNCHERS_DIR) + "/" + name + ".desktop");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return "<no " + key + ">";
}

class Desktop : public harness::EndToEndTest {
protected:
    static void SetUpTestSuite()
    {
        harness::sharedXServer();
        windowManager = std::make_unique<harness::WindowManager>();
    }
    static void TearDownTestSuite() { windowManager.reset(); }

    static bool centred(const harness::Window& window)
    {
        return std::abs(window.outerX - (1280 - window.outerWidth) / 2) <= 1 &&
               std::abs(window.outerY - (1024 - window.outerHeight) / 2) <= 1;
    }

    // The window manager's frame around the window titled `title` centred on
    // the 1280 x 1024 screen. The toolkit centres the frame again once the
    // window manager has told it the frame's size, which may come after the
    // start-up: the wait takes each move of the frame.
    void expectCentred(const std::string& title)
    {
        std::optional<harness::Window> placed = x->waitForWindow(title, kStartTimeout, centred);
        if (!placed) {
            const std::vector<harness::Window> shown = x->windows(title);
            ASSERT_FALSE(shown.empty()) << title << " is gone";
            placed = shown.front();
        }
        const harness::Window& window = *placed;
        EXPECT_GT(window.outerHeight, window.height) << "no frame: is openbox managing it?";
        EXPECT_NEAR(window.outerX, (1280 - window.outerWidth) / 2, 1)
            << "frame " << window.outerWidth << "x" << window.outerHeight << " at " << window.outerX
            << "," << window.outerY;
        EXPECT_NEAR(window.outerY, (1024 - window.outerHeight) / 2, 1)
            << "frame " << window.outerWidth << "x" << window.outerHeight << " at " << window.outerX
            << "," << window.outerY;
    }

    static std::unique_ptr<harness::WindowManager> windowManager;
};

std::unique_ptr<harness::WindowManager> Desktop::windowManager;

// With a board the dialog opens centred; without one it is centred behind the
// no-device box, and stays so once the box is gone. Its window's class is the
// one its launcher names.
TEST_F(Desktop, DialogsOpenCentredAndMatchTheirLaunchers)
{
    for (const Program& program : kPrograms) {
        for (bool board : {true, false}) {
            SCOPED_TRACE(std::string(program.name) +
                         (board ? " with a board" : " without a board"));
            simboard::Testbed testbed;
            if (board)
                testbed.addBoard();
            harness::ProgramUnderTest running(program.binary, testbed.childEnvironment());

            const harness::Window dialog = waitForDialog(program.title, kStartTimeout);
            ASSERT_NE(dialog.id, 0u);
            if (board) {
                ASSERT_TRUE(harness::waitForClaim(testbed, kStartTimeout));
            } else {
                ASSERT_TRUE(x->waitForWindow(kBoxTitle, kStartTimeout)) << "no no-device box";
            }
            // What the window manager has made of it once the start-up is over.
            expectCentred(program.title);
            auto placed = x->waitForWindow(program.title, kStartTimeout);
            ASSERT_TRUE(placed);

            const harness::WindowClass windowClass = x->windowClass(*placed);
            EXPECT_EQ(windowClass.className, launcherEntry(program.name, "StartupWMClass"));
            EXPECT_EQ(windowClass.instance, program.name);

            if (!board) {
                ASSERT_TRUE(pressKeyIn(kBoxTitle, "Return", kStartTimeout));
                ASSERT_TRUE(x->waitForWindowGone(kBoxTitle, kStartTimeout));
                ASSERT_TRUE(x->waitForWindow(program.title, kStartTimeout))
                    << "the dialog stays once the box is dismissed";
                expectCentred(program.title);
            }
            x->close(dialog);
            EXPECT_EQ(running.process().waitExit(kStartTimeout), 0);
        }
    }
}

// Without a board, a close sent while the program looks for one (the
// testbed holds it in its 50th attempt meanwhile) is carried out after the
// no-device box: dismissing the box ends the program.
TEST_F(Desktop, CloseDuringStartUpIsHonouredAfterTheBox)
{
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        simboard::Testbed testbed;
        testbed.holdScan(50);
        harness::ProgramUnderTest running(program.binary, testbed.childEnvironment());

        const harness::Window dialog = waitForDialog(program.title, kStartTimeout);
        ASSERT_NE(dialog.id, 0u);
        ASSERT_TRUE(testbed.waitForScans(50, kStartTimeout));
        x->close(dialog);
        x->sync();
        testbed.releaseScans();

        ASSERT_TRUE(pressKeyIn(kBoxTitle, "Return", kStartTimeout)) << "no no-device box";
        EXPECT_EQ(running.process().waitExit(kStartTimeout), 0)
            << "the dialog is still open after the box";
        EXPECT_EQ(testbed.scans(), 100) << "the start-up looked for the board as ever";
    }
}

// Without a board, a close sent while the no-device box is up leaves the box
// modal and the dialog open, and is carried out once the box is dismissed.
TEST_F(Desktop, CloseWhileTheBoxIsUpIsHonouredAfterIt)
{
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        simboard::Testbed testbed;
        harness::ProgramUnderTest running(program.binary, testbed.childEnvironment());

        const harness::Window dialog = waitForDialog(program.title, kStartTimeout);
        ASSERT_NE(dialog.id, 0u);
        const std::optional<harness::Window> box = x->waitForWindow(kBoxTitle, kStartTimeout);
        ASSERT_TRUE(box) << "no no-device box";
        x->close(dialog);
        // Once the program has answered a ping it has read the close.
        ASSERT_TRUE(x->ping(dialog, kStartTimeout));
        EXPECT_TRUE(running.process().running());
        EXPECT_EQ(x->windows(program.title).size(), 1u) << "the dialog went while the box is up";
        EXPECT_EQ(x->windows(kBoxTitle).size(), 1u) << "the box went with the close";

        ASSERT_TRUE(pressKeyIn(kBoxTitle, "Return", kStartTimeout));
        EXPECT_EQ(running.process().waitExit(kStartTimeout), 0)
            << "the dialog is still open after the box";
    }
}

// Larger text (GDK_DPI_SCALE=1.5) and the dark theme on the framed desktop:
// the dialogs open centred, and their pictures go to the documentation. A
// shot goes to the path in <PROGRAM>_<KIND>_SCREENSHOT, or else into the
// build folder.
TEST_F(Desktop, LargeTextAndDarkThemeScreenshots)
{
    struct Look {
        const char* kind;
        const char* setting;
    };
    const Look looks[] = {{"large", "GDK_DPI_SCALE=1.5"}, {"dark", "GTK_THEME=Adwaita:dark"}};
    for (const Program& program : kPrograms) {
        for (const Look& look : looks) {
            SCOPED_TRACE(std::string(program.name) + " " + look.setting);
            simboard::Testbed testbed;
            testbed.addBoard();
            std::vector<std::string> environment = testbed.childEnvironment();
            environment.push_back(look.setting);
            harness::ProgramUnderTest running(program.binary, environment);
            ASSERT_NE(waitForDialog(program.title, kStartTimeout).id, 0u);
            ASSERT_TRUE(harness::waitForClaim(testbed, kStartTimeout));
            expectCentred(program.title);
            auto placed = x->waitForWindow(program.title, kStartTimeout);
            ASSERT_TRUE(placed);
            pointerAway();
            std::string variable = std::string(program.name) + "_" + look.kind + "_SCREENSHOT";
            for (char& c : variable)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            expectScreenshot(*placed, variable.c_str(),
                             std::string(SCREENSHOTS_DEFAULT_DIR) + "/" + program.name + "-" +
                                 look.kind + ".png");
            x->close(*placed);
            EXPECT_EQ(running.process().waitExit(kStartTimeout), 0);
        }
    }
}

} // namespace
