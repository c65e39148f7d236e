// avrusb for programs and long sequences against the simulated board: a
// script of many commands with one configuration and one claim (run), a
// session answering line by line that outlives its board (serve), and
// waiting for a board to be plugged in (--wait), woken by the plug itself.
#include <gtest/gtest.h>
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Answers.h"
#include "DocumentedFields.h"
#include "LiveSession.h"
#include "RunAvrusb.h"
#include "SimBoard.h"
#include "StrictJson.h"
#include "UsbTestSupport.h"

namespace {

using avrusbtest::answerTo;
using avrusbtest::described;
using avrusbtest::has;
using avrusbtest::LiveSession;
using avrusbtest::Outcome;
using avrusbtest::runAvrusb;
using avrusbtest::TextFile;
using simboard::Device;
using simboard::Testbed;
using Args = std::vector<std::string>;
using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Generous: only a failing test waits this long.
constexpr milliseconds kWait{10000};

std::vector<jsontest::Value> objectsOf(const std::string& out)
{
    std::vector<jsontest::Value> objects;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        objects.push_back(jsontest::parse(out.substr(start, end - start)));
    EXPECT_EQ(start, out.size()) << "every object ends its line";
    return objects;
}

// ------------------------------------------------------------------ run

// 200 command lines of every kind, with comments and blank lines between
// them, and the requests each puts on the wire.
struct Script {
    std::string text;
    Lines wire;
    int commands = 0;
};

Script twoHundredLines()
{
    Script script;
    script.wire = {"set configuration 1", "claim interface 0"};
    script.text = "# two hundred commands\n\n";
    for (int i = 0; i < 200; ++i) {
        switch (i % 5) {
        case 0:
            script.text += "servo " + std::to_string(i % 101) + "\n";
            script.wire.push_back("request 9 (servo value) value " +
                                  std::to_string(1500 + 15 * (i % 101)));
            break;
        case 1:
            script.text += "outputs A+ B-   # two on\n";
            script.wire.push_back("request 1 (output pattern) value 9 (A+ B-)");
            break;
        case 2:
            script.text += "\tturn left --rpm 7\t--mode wave\n";
            script.wire.push_back("request 5 (direction) value 1 (left)");
            script.wire.push_back("request 6 (step period) value 892");
            break;
        case 3:
            script.text += "stop\nspeed --rpm 3\n\n";
            script.wire.push_back("request 6 (step period) value 0");
            break;
        default:
            script.text += "mode half\nwait 0\n";
            script.wire.push_back("request 4 (stepping mode) value 1");
            break;
        }
        ++script.commands;
    }
    script.wire.push_back("release interface 0");
    return script;
}

TEST(AvrusbRun, TwoHundredLinesWithOneConfigurationAndOneClaim)
{
    Testbed testbed;
    Device& board = testbed.addBoard();
    const Script script = twoHundredLines();
    TextFile file(script.text);
    avrusbtest::RunOptions fromFile;
    fromFile.input = file.path();
    for (bool fromInput : {false, true}) {
        SCOPED_TRACE(fromInput ? "run -" : "run FILE");
        testbed.clearRequests();
        Outcome run = fromInput ? runAvrusb({"run", "-"}, testbed.childEnvironment(), fromFile)
                                : runAvrusb({"run", file.path()}, testbed.childEnvironment());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(described(testbed.requests()), script.wire);
        // The text of the commands that print one: servo, outputs, turn and
        // speed, 40 each.
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 160);
        EXPECT_EQ(run.out.rfind("servo value 1500\npattern 9 (1001): A+ B-\nstep period 892", 0),
                  0u)
            << run.out;
    }
    EXPECT_EQ(board.programOpens(), 2) << "one open per run";
}

TEST(AvrusbRun, JsonIsOneObjectPerCommandLineWithItsNumber)
{
    Testbed testbed;
    testbed.addBoard();
    TextFile file("servo 5\n\n# comment\nspeed --rpm 7\nwait 1\nsend 6 1\n");
    Outcome run = runAvrusb({"--json", "run", file.path()}, testbed.childEnvironment());
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<jsontest::Value> objects = objectsOf(run.out);
    ASSERT_EQ(objects.size(), 4u) << run.out;
    const std::pair<const char*, int> expected[] = {
        {"servo", 1}, {"speed", 4}, {"wait", 5}, {"send", 6}};
    for (std::size_t i = 0; i < objects.size(); ++i) {
        EXPECT_EQ(objects[i].at("command"), expected[i].first);
        EXPECT_EQ(objects[i].at("line"), expected[i].second);
        avrusbtest::expectDocumentedFields(objects[i].dump(), expected[i].first, "in a script");
    }
    EXPECT_EQ(objects[2].at("ms"), 1);
}

// A line that cannot be carried out anywhere in the script: status 2 naming
// it, and nothing opened, scanned or sent, not even for the lines before.
TEST(AvrusbRun, AUsageErrorAnywhereStopsItBeforeAnythingIsSent)
{
    Testbed testbed;
    Device& board = testbed.addBoard();
    const std::pair<std::string, std::string> cases[] = {
        {"fly", "line 3: unknown command \"fly\""},
        {"servo", "line 3: servo needs a slider position"},
        {"servo 5 6", "line 3: servo takes a slider position from 0 to 100, not also \"6\""},
        {"servo 101", "line 3: the servo position is a whole number from 0 to 100, not \"101\""},
        {"wait 600001", "line 3: the pause (wait MS) is a whole number from 0 to 600000"},
        {"stop --timeout 5", "line 3: --timeout is not allowed in a script"},
        {"--device 1-1 stop", "line 3: --device is not allowed in a script"},
        {"stop --json", "line 3: --json is not allowed in a script"},
        {"stop --wait 1", "line 3: --wait is not allowed in a script"},
        {"list", "line 3: list is not allowed in a script"},
        {"run other", "line 3: run is not allowed in a script"},
        {"serve", "line 3: serve is not allowed in a script"},
        {"--help", "line 3: --help is not allowed in a script"},
        {"servo \"5\"", "not \"\\\"5\\\"\""},
        {std::string(5000, 'x'), "line 3 is longer than 4096 bytes"},
        {"servo \xff", "line 3 is not UTF-8 text: byte 7 is 0xff"},
    };
    for (const auto& [line, says] : cases) {
        SCOPED_TRACE(line.substr(0, 40));
        TextFile file("servo 5\nstop\n" + line + "\nstop\n");
        Outcome run = runAvrusb({"run", file.path()}, testbed.childEnvironment());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind("avrusb: line 3", 0), 0u) << run.err;
        EXPECT_TRUE(has(run.err, says)) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line";
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(testbed.requests().empty());
    EXPECT_EQ(board.programOpens(), 0);
    EXPECT_EQ(testbed.scans(), 0);
}

TEST(AvrusbRun, AFileThatCannotBeReadIsAFailureWithItsPath)
{
    Testbed testbed;
    testbed.addBoard();
    for (const std::string& path : {std::string("/nonexistent/script"), std::string("/tmp")}) {
        Outcome run = runAvrusb({"run", path}, testbed.childEnvironment());
        EXPECT_EQ(run.status, 1) << path;
        EXPECT_TRUE(has(run.err, "avrusb: cannot read " + path + ": ")) << run.err;
    }
    EXPECT_EQ(testbed.scans(), 0);
}

// The first failure ends the run with its status, naming its line; the
// lines after it are not carried out.
TEST(AvrusbRun, TheFirstFailureStopsItWithThatCommandsStatus)
{
    Testbed testbed;
    Device& board = testbed.addBoard();
    simboard::VendorBehaviour pullsItself;
    pullsItself.unplugAfter = 1;
    board.setVendorBehaviour(pullsItself);
    TextFile file("servo 1\nspeed --rpm 7\nservo 2\nservo 3\n");
    Outcome run = runAvrusb({"--json", "run", file.path()}, testbed.childEnvironment());
    EXPECT_EQ(run.status, 6);
    EXPECT_TRUE(has(run.err, "avrusb: line 3: request 9 (servo value) value 1530")) << run.err;
    EXPECT_TRUE(has(run.err, "device gone")) << run.err;
    const std::vector<jsontest::Value> objects = objectsOf(run.out);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[2].at("line"), 3);
    EXPECT_EQ(objects[2].at("error").at("cause"), "transfer-failed");
    EXPECT_EQ(testbed.vendorRequests().size(), 2u) << "line 4 is not carried out";

    // Without a board the first command that needs one fails with status 3.
    Testbed empty;
    Outcome none = runAvrusb({"run", file.path()}, empty.childEnvironment());
    EXPECT_EQ(none.status, 3);
    EXPECT_TRUE(has(none.err, "avrusb: line 1: no board")) << none.err;
}

// ---------------------------------------------------------------- serve

struct Answer {
    std::string line;    // sent, newline added
    const char* command; // null: JSON null
    int status;
};

std::vector<Answer> answers()
{
    return {
        {"servo 50", "servo", 0},
        {"", nullptr, 0},
        {"   \t ", nullptr, 0},
        {"# only a comment", nullptr, 0},
        {"fly", nullptr, 2},
        {"servo 500", "servo", 2},
        {"list", "list", 2},
        {"stop --json", "stop", 2},
        {std::string("servo \xc3\x28"), "servo", 2},
        {std::string(1 << 20, 'y'), nullptr, 2},
        {std::string(4096, ' ') + "x", nullptr, 2},
        {std::string(4090, ' ') + "stop", "stop", 0},
        {"speed --rpm 7", "speed", 0},
        {"wait 10", "wait", 0},
        {"outputs --pattern 6  # A- B+", "outputs", 0},
        {"send 6 1785\r", "send", 0},
    };
}

TEST(AvrusbServe, AnswersEveryLineAndKeepsTheBoardBetweenThem)
{
    Testbed testbed;
    Device& board = testbed.addBoard();
    LiveSession session({"serve"}, testbed.childEnvironment());
    const std::vector<Answer> cases = answers();
    int number = 0;
    for (const Answer& c : cases) {
        ++number;
        SCOPED_TRACE("line " + std::to_string(number) + ": " + c.line.substr(0, 30));
        session.send(c.line + "\n");
        std::optional<std::string> out = session.nextLine(kWait);
        ASSERT_TRUE(out) << session.errors();
        jsontest::Value value = jsontest::parse(*out);
        EXPECT_EQ(value.at("line"), number);
        EXPECT_EQ(value.at("status"), c.status);
        EXPECT_EQ(value.at("ok").get<bool>(), c.status == 0);
        if (c.command != nullptr)
            EXPECT_EQ(value.at("command"), c.command);
        else
            EXPECT_TRUE(value.at("command").is_null());
        if (c.status == 2) {
            EXPECT_EQ(value.at("error").at("cause"), "usage");
            EXPECT_TRUE(has(value.at("error").at("message").get<std::string>(),
                            "line " + std::to_string(number)));
        } else if (c.command != nullptr) {
            avrusbtest::expectDocumentedFields(*out, c.command, "in a script");
        }
    }
    session.closeInput();
    EXPECT_TRUE(session.outputEnds(kWait));
    EXPECT_EQ(session.waitExit(kWait), 0) << session.errors();
    EXPECT_EQ(session.errors(), "");
    EXPECT_EQ(
        described(testbed.requests()),
        (Lines{"set configuration 1", "claim interface 0", "request 9 (servo value) value 2250",
               "request 6 (step period) value 0", "request 1 (output pattern) value 6 (A- B+)",
               "request 6 (step period) value 1785", "release interface 0"}));
    EXPECT_EQ(board.programOpens(), 1);
}

// The messages that say what is wrong with a line that is not a command.
TEST(AvrusbServe, SaysWhatIsWrongWithALine)
{
    Testbed testbed;
    testbed.addBoard();
    LiveSession session({"serve"}, testbed.childEnvironment());
    const std::pair<std::string, std::string> cases[] = {
        {"\xff\xfe", "line 1 is not UTF-8 text: byte 1 is 0xff"},
        {"stop \xed\xa0\x80", "line 2 is not UTF-8 text: byte 6 is 0xed"}, // a surrogate
        {std::string(4097, 'z'), "line 3 is longer than 4096 bytes"},
        {"turn up --rpm 7", "line 4: the direction is left or right, not \"up\""},
    };
    for (const auto& [line, message] : cases) {
        session.send(line + "\n");
        std::optional<std::string> out = session.nextLine(kWait);
        ASSERT_TRUE(out);
        EXPECT_EQ(jsontest::parse(*out).at("error").at("message"), message);
    }
    session.closeInput();
    EXPECT_EQ(session.waitExit(kWait), 0);
}

// The board pulled while the session runs: the command that meets it gone
// fails (6), the next ones find no board (3), and once it is back the
// session opens it again by itself and goes on.
TEST(AvrusbServe, SurvivesAnUnplugAndAReplug)
{
    Testbed testbed;
    Device& board = testbed.addBoard();
    LiveSession session({"serve"}, testbed.childEnvironment());
    auto ask = [&](const std::string& line) { return answerTo(session, line); };
    EXPECT_EQ(ask("servo 10").at("status"), 0);

    board.unplug();
    jsontest::Value gone = ask("servo 20");
    EXPECT_EQ(gone.at("status"), 6);
    EXPECT_TRUE(has(gone.at("error").at("message").get<std::string>(), "device gone"));
    jsontest::Value none = ask("stop");
    EXPECT_EQ(none.at("status"), 3);
    EXPECT_EQ(none.at("error").at("cause"), "no-board");
    EXPECT_EQ(ask("speed --rpm 7").at("status"), 0) << "needs no board";

    testbed.clearRequests();
    board.replug();
    // Opened on its arrival, before any line asks for it.
    ASSERT_TRUE(testbed.waitForRequests(2, kWait));
    EXPECT_EQ(described(testbed.requests()), (Lines{"set configuration 1", "claim interface 0"}));
    EXPECT_EQ(ask("servo 30").at("status"), 0);
    session.closeInput();
    EXPECT_EQ(session.waitExit(kWait), 0) << session.errors();
    EXPECT_EQ(described(testbed.requests()),
              (Lines{"set configuration 1", "claim interface 0",
                     "request 9 (servo value) value 1950", "release interface 0"}));
}

// A transfer whose error says the board is gone (ENOENT here, which only
// libusb-1.0 can give, so a stand-in for it gives it) ends the session's
// hold on the board as a pull does: the next line opens it afresh.
TEST(AvrusbServe, OpensTheBoardAgainAfterATransferFoundItGone)
{
    Testbed testbed;
    Device& board = testbed.addBoard();
    LiveSession session({"serve"}, testbed.childEnvironment());
    auto ask = [&](const std::string& line) { return answerTo(session, line); };
    EXPECT_EQ(ask("servo 10").at("status"), 0);
    board.setLibraryTransferError(LIBUSB_ERROR_NOT_FOUND);
    const jsontest::Value gone = ask("servo 20");
    EXPECT_EQ(gone.at("status"), 6);
    EXPECT_EQ(gone.at("requests").at(0).at("errno"), "ENOENT");
    EXPECT_TRUE(has(gone.at("error").at("message").get<std::string>(), "device gone")) << gone;
    board.setLibraryTransferError(0);
    EXPECT_EQ(ask("servo 30").at("status"), 0);
    session.closeInput();
    EXPECT_EQ(session.waitExit(kWait), 0) << session.errors();
    EXPECT_EQ(
        described(testbed.requests()),
        (Lines{"set configuration 1", "claim interface 0", "request 9 (servo value) value 1650",
               "release interface 0", "set configuration 1", "claim interface 0",
               "request 9 (servo value) value 1950", "release interface 0"}));
    EXPECT_EQ(board.programOpens(), 2);
}

// Started without a board: each command that needs one says so, and the
// board is taken as soon as it is plugged in.
TEST(AvrusbServe, TakesABoardPluggedInAfterItStarted)
{
    Testbed testbed;
    LiveSession session({"serve"}, testbed.childEnvironment());
    session.send("stop\n");
    std::optional<std::string> out = session.nextLine(kWait);
    ASSERT_TRUE(out);
    EXPECT_EQ(jsontest::parse(*out).at("status"), 3);

    testbed.addBoard();
    ASSERT_TRUE(testbed.waitForRequests(2, kWait)) << "opened when it arrived";
    session.send("stop\n");
    out = session.nextLine(kWait);
    ASSERT_TRUE(out);
    EXPECT_EQ(jsontest::parse(*out).at("status"), 0) << *out;
    session.closeInput();
    EXPECT_EQ(session.waitExit(kWait), 0);
}

// ----------------------------------------------------------------- wait

struct WaitCase {
    const char* name;
    Args args;
    std::size_t requests; // that reach the board once it is there
};

void PrintTo(const WaitCase& c, std::ostream* os)
{
    *os << c.name;
}

class AvrusbWait : public testing::TestWithParam<WaitCase> {};

// Started without a board, the board plugged in a second later: the command
// goes through, woken by the plug (a scan before it and one after, never
// more: no looking again and again), long before its five seconds are up:
// a wait that only its deadline ended would take four more.
TEST_P(AvrusbWait, FindsABoardPluggedInAfterOneSecond)
{
    const WaitCase& c = GetParam();
    Testbed testbed;
    const Clock::time_point start = Clock::now();
    Args args = {"--wait", "5"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    LiveSession command(args, testbed.childEnvironment());
    command.send("stop\n"); // for run - and serve
    command.closeInput();
    ASSERT_TRUE(testbed.waitForScans(1, kWait));
    std::this_thread::sleep_until(start + std::chrono::seconds(1));
    testbed.addBoard();
    const Clock::time_point plugged = Clock::now();

    EXPECT_EQ(command.waitExit(kWait), 0) << command.errors();
    const Clock::time_point ended = Clock::now();
    EXPECT_LT(ended - plugged, std::chrono::seconds(3)) << "woken by the plug, not by its time";
    EXPECT_LE(testbed.scans(), 2);
    EXPECT_EQ(testbed.vendorRequests().size(), c.requests);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, AvrusbWait,
    testing::Values(WaitCase{"Stop", {"stop"}, 1},
                    WaitCase{"AtItsPort", {"--device", "1-1", "servo", "5"}, 1},
                    WaitCase{"List", {"list"}, 0}, WaitCase{"Run", {"run", "-"}, 1},
                    WaitCase{"Serve", {"serve"}, 1}),
    usbtest::caseName<WaitCase>);

// Two programs waiting on one machine both hear the plugs: each has a uevent
// socket of its own, though both got the same descriptor for it. (Each
// waits for a board of its own, so that neither finds the other's claim.)
TEST(AvrusbWaitFor, TwoWaitingAtOnceBothHearThePlugs)
{
    Testbed testbed;
    LiveSession first({"--wait", "10", "--device", "001:002", "stop"}, testbed.childEnvironment());
    ASSERT_TRUE(testbed.waitForScans(1, kWait));
    LiveSession second({"--wait", "10", "--device", "001:003", "stop"}, testbed.childEnvironment());
    ASSERT_TRUE(testbed.waitForScans(2, kWait));
    ASSERT_EQ(testbed.addBoard().node(), "001/002");
    ASSERT_EQ(testbed.addBoard().node(), "001/003");

    EXPECT_EQ(first.waitExit(kWait), 0) << first.errors();
    EXPECT_EQ(second.waitExit(kWait), 0) << second.errors();
    std::vector<std::string> nodes;
    for (const simboard::Request& request : testbed.vendorRequests())
        nodes.push_back(request.node);
    std::sort(nodes.begin(), nodes.end());
    EXPECT_EQ(nodes, (Lines{"001/002", "001/003"}));
}

TEST(AvrusbWaitFor, NoBoardWithinItsTimeIsStatus3)
{
    Testbed testbed;
    const Clock::time_point start = Clock::now();
    Outcome run = runAvrusb({"--wait", "1", "stop"}, testbed.childEnvironment());
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(has(run.err, "no board")) << run.err;
    EXPECT_EQ(testbed.scans(), 1) << "asleep in between, not looking again";

    // A board that is there but refuses us is not waited for.
    simboard::DeviceSpec refusing;
    refusing.openable = false;
    testbed.addBoard(refusing);
    const Clock::time_point refused = Clock::now();
    Outcome at = runAvrusb({"--wait", "60", "stop"}, testbed.childEnvironment());
    EXPECT_EQ(at.status, 4);
    EXPECT_LT(Clock::now() - refused, std::chrono::seconds(30));
}

} // namespace
