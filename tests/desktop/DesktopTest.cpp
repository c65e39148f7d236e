// Both programs under openbox, a real window manager that frames and places
// windows: each dialog opens centred on the screen with and without a board,
// its window's class is the StartupWMClass of its launcher, and a close asked
// for while the program still looks for the board is carried out once the
// start-up is over.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "EndToEnd.h"
#include "Harness.h"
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

    // The window manager's frame around `window` centred on the 1280 x 1024
    // screen.
    void expectCentred(const harness::Window& window)
    {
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
            auto placed = x->waitForWindow(program.title, kStartTimeout);
            ASSERT_TRUE(placed);
            expectCentred(*placed);

            const harness::WindowClass windowClass = x->windowClass(*placed);
            EXPECT_EQ(windowClass.className, launcherEntry(program.name, "StartupWMClass"));
            EXPECT_EQ(windowClass.instance, program.name);

            if (!board) {
                ASSERT_TRUE(pressKeyIn(kBoxTitle, "Return", kStartTimeout));
                ASSERT_TRUE(x->waitForWindowGone(kBoxTitle, kStartTimeout));
                auto after = x->waitForWindow(program.title, kStartTimeout);
                ASSERT_TRUE(after) << "the dialog stays once the box is dismissed";
                expectCentred(*after);
            }
            x->close(dialog);
            EXPECT_EQ(running.process().waitExit(kStartTimeout), 0);
        }
    }
}

// Without a board among 20 other devices the attach takes seconds; a close
// sent as soon as the dialog is on the screen is carried out after the
// no-device box: dismissing the box ends the program.
TEST_F(Desktop, CloseDuringStartUpIsHonouredAfterTheBox)
{
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        simboard::Testbed testbed;
        for (int i = 0; i < 20; ++i)
            testbed.addOther(0x1209, static_cast<std::uint16_t>(0x0001 + i));
        harness::ProgramUnderTest running(program.binary, testbed.childEnvironment());

        const harness::Window dialog = waitForDialog(program.title, kStartTimeout);
        ASSERT_NE(dialog.id, 0u);
        x->close(dialog);
        EXPECT_LT(testbed.scans(), 100) << "the close came only after the attach";

        ASSERT_TRUE(pressKeyIn(kBoxTitle, "Return", kStartTimeout)) << "no no-device box";
        EXPECT_EQ(running.process().waitExit(kStartTimeout), 0)
            << "the dialog is still open after the box";
        EXPECT_EQ(testbed.scans(), 100) << "the start-up looked for the board as ever";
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
            auto placed = x->waitForWindow(program.title, kStartTimeout);
            ASSERT_TRUE(placed);
            expectCentred(*placed);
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
