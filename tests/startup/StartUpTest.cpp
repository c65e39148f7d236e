// Both programs' start-up against the simulated board: the same start-up
// (ui::startUp) and attach (usbfun::attachBoard) in each, so one suite over
// both. With a board the program takes it (configuration 1, interface 0)
// and sends nothing; one that appears only at the 100th attempt still
// counts. Without a board it can take, the box comes up once after exactly
// 100 attempts, over the dialog, and says why; the program then goes on
// without a board, where each command shows its box and sends nothing, and
// never looks for the board again.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "EndToEnd.h"
#include "ProgramUnderTest.h"
#include "Selection.h"
#include "SimBoard.h"
#include "lumivor/Layout.h"
#include "ostrevan/Layout.h"

namespace {

using namespace std::chrono_literals;
using harness::describe;
using simboard::Request;

constexpr auto kStartTimeout = 60s;
constexpr auto kTimeout = 30s;

const std::string kBoxTitle = u8"Błąd!";
const std::string kNoBoardText = u8"Nie udało się połączyc z urządzeniem. \nPodłącz urządzenie a "
                                 u8"następnie uruchom tą aplikację ponownie.";

// The start-up box for a board whose node refuses the program.
std::string accessText(const std::string& node)
{
    return u8"Brak dostępu do urządzenia " + node +
           u8".\nZainstaluj pakiet ostrevan albo regułę udev opisaną w pliku README, a następnie "
           u8"odłącz urządzenie i podłącz je ponownie.";
}

// A control that sends a request, and the text of the box it shows without
// a board.
struct Command {
    std::string what;
    ui::Box box;
    std::string boxText;
};

struct Program {
    std::string name;
    std::string binary;
    std::string title;
    std::vector<Command> commands;
};

void PrintTo(const Program& program, std::ostream* out)
{
    *out << program.name;
}

const std::string kOstrevanCommandText =
    u8"Nie udało się połączyc z urządzeniem. \nPodłącz urządzenie !!!";

const Program kPrograms[] = {
    {"ostrevan",
     OSTREVAN_BINARY,
     "Ostrevan",
     {{">>", layout::kPrawo, kOstrevanCommandText}, {"stop", layout::kStop, kOstrevanCommandText}}},
    {"lumivor",
     LUMIVOR_BINARY,
     "AVR - USB",
     {{"tick A+", lumivor::layout::kOut4Box, kNoBoardText}}},
};

class StartUp : public harness::EndToEndTest, public ::testing::WithParamInterface<Program> {
protected:
    void start()
    {
        program = std::make_unique<harness::ProgramUnderTest>(GetParam().binary,
                                                              testbed.childEnvironment());
    }

    // The dialog, with the keyboard focus given to it.
    harness::Window dialog()
    {
        const harness::Window window = waitForDialog(GetParam().title, kStartTimeout);
        if (window.id != 0)
            x->focus(window);
        return window;
    }

    std::string boxText() { return EndToEndTest::boxText(kBoxTitle, kTimeout); }

    bool dismissBox(const harness::Window& dialog)
    {
        return EndToEndTest::dismissBox(kBoxTitle, dialog, kTimeout);
    }

    // The program took the board: configuration 1, then interface 0, no
    // box, and nothing else on the wire.
    void expectTaken(int scans)
    {
        const harness::Window window = dialog();
        ASSERT_NE(window.id, 0u);
        ASSERT_TRUE(harness::waitForClaim(testbed, kStartTimeout)) << describe(testbed.requests());
        EXPECT_EQ(testbed.scans(), scans);
        const std::vector<Request> atStart = testbed.requests();
        ASSERT_EQ(atStart.size(), 2u) << describe(atStart);
        EXPECT_EQ(atStart[0].kind, Request::Kind::SetConfiguration);
        EXPECT_EQ(atStart[0].number, 1u);
        EXPECT_EQ(atStart[1].kind, Request::Kind::ClaimInterface);
        EXPECT_EQ(atStart[1].number, 0u);
        EXPECT_TRUE(x->windows(kBoxTitle).empty()) << "a box with a board attached";
        expectClosedAfterSending(window, 2);
    }

    // No board taken: one box after exactly 100 attempts, over the dialog,
    // saying `text`; then each command shows its box and sends nothing, and
    // no attempt follows.
    void expectGoesOnWithoutABoard(const std::string& text)
    {
        ASSERT_TRUE(x->waitForWindow(kBoxTitle, kStartTimeout)) << "no start-up box";
        EXPECT_EQ(testbed.scans(), 100);
        EXPECT_EQ(x->windows(kBoxTitle).size(), 1u);
        EXPECT_FALSE(x->windows(GetParam().title).empty()) << "the dialog is not on the screen";
        EXPECT_EQ(boxText(), text);
        const harness::Window window = dialog();
        ASSERT_NE(window.id, 0u);
        ASSERT_TRUE(dismissBox(window)) << "the start-up box did not go away";
        ASSERT_TRUE(program->process().running()) << "the program ended after the start-up box";
        for (const Command& command : GetParam().commands) {
            SCOPED_TRACE(command.what);
            x->click(window, command.box.centreX(), command.box.centreY());
            EXPECT_EQ(boxText(), command.boxText);
            ASSERT_TRUE(dismissBox(window));
        }
        EXPECT_EQ(testbed.scans(), 100) << "an attempt after the start-up";
        expectClosedAfterSending(window, 0);
    }

    // Closing the dialog ends the program with 0, and nothing went out but
    // the first `requests`.
    void expectClosedAfterSending(const harness::Window& window, std::size_t requests)
    {
        x->close(window);
        EXPECT_EQ(program->process().waitExit(kTimeout), 0) << program->process().output();
        EXPECT_EQ(testbed.requests().size(), requests) << describe(testbed.requests());
    }

    simboard::Testbed testbed;
    std::unique_ptr<harness::ProgramUnderTest> program;
};

TEST_P(StartUp, TakesTheBoardAndSendsNothing)
{
    testbed.addBoard();
    start();
    expectTaken(1);
}

TEST_P(StartUp, TakesABoardThatAppearsAtTheHundredthAttempt)
{
    simboard::DeviceSpec spec;
    spec.appearOnScan = 100;
    testbed.addBoard(spec);
    start();
    expectTaken(100);
}

TEST_P(StartUp, WithoutABoardGoesOnWithoutOne)
{
    start(); // the root hub only
    expectGoesOnWithoutABoard(kNoBoardText);
}

// A board whose node refuses writing, as without the udev rule: every
// attempt finds it and cannot open it, and the box names the node.
TEST_P(StartUp, RefusedBoardGoesOnWithoutOne)
{
    simboard::DeviceSpec spec;
    spec.openable = false;
    simboard::Device& board = testbed.addBoard(spec);
    start();
    expectGoesOnWithoutABoard(accessText(board.devicePath()));
    EXPECT_EQ(board.programOpens(), 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, StartUp, ::testing::ValuesIn(kPrograms),
                         [](const auto& param) { return param.param.name; });

} // namespace
