// Every way avrusb ends, against the simulated board: a signal (the request
// in flight cancelled, the board released, where it stopped said, the end by
// the same signal), the fail-safe of --stop-at-end on the wire for each way
// a run or a session ends early, and standard streams closed at the start.
// The tests wait for the board's log and the program's output, never for a
// fixed time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <string>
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
using simboard::VendorBehaviour;
using Args = std::vector<std::string>;
using Lines = std::vector<std::string>;
using std::chrono::milliseconds;

// Generous: only a failing test waits this long.
constexpr milliseconds kWait{10000};

const Lines kTaken = {"set configuration 1", "claim interface 0"};
const char* const kStop = "request 6 (step period) value 0";
const char* const kOff = "request 1 (output pattern) value 0 (all off)";
const char* const kRelease = "release interface 0";
const char* const kStopped =
    "avrusb: --stop-at-end: sent the stop (request 6 value 0) and the outputs off (request 1 "
    "value 0) to the board at port 1-1 (bus 1, device 2)\n";

Lines taken(const Lines& then)
{
    Lines all = kTaken;
    all.insert(all.end(), then.begin(), then.end());
    return all;
}

Device& hangingBoard(Testbed& testbed)
{
    Device& board = testbed.addBoard();
    VendorBehaviour hang;
    hang.kind = VendorBehaviour::Kind::Hang;
    board.setVendorBehaviour(hang);
    return board;
}

// ---------------------------------------------------------------- signals

struct SignalCase {
    const char* name;
    int signal;
};

void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.name;
}

class AvrusbSignals : public testing::TestWithParam<SignalCase> {};

// A request the board leaves unanswered, with a minute's time-out: the
// signal cancels it (the board sees it discarded long before its time),
// nothing after it is sent, the interface is released, the program names
// the line and ends by the signal itself.
TEST_P(AvrusbSignals, CancelTheTransferReleaseTheBoardAndEndByTheSignal)
{
    const int signal = GetParam().signal;
    Testbed testbed;
    hangingBoard(testbed);
    TextFile script("speed --rpm 7\nservo 5\nservo 6\n");
    LiveSession run({"--timeout", "60000", "run", script.path()}, testbed.childEnvironment());
    ASSERT_TRUE(testbed.waitForVendorRequests(1, kWait));
    kill(run.pid(), signal);
    EXPECT_EQ(run.waitExit(kWait), 128 + signal) << run.errors();
    EXPECT_EQ(run.errors(), "avrusb: interrupted at line 2\n");
    EXPECT_EQ(run.nextLine(kWait), "step period 1785, achievable speed 7.0028 rpm");
    EXPECT_TRUE(run.outputEnds(kWait)) << "nothing printed for the line interrupted";
    EXPECT_EQ(described(testbed.requests()),
              taken({"request 9 (servo value) value 1575", kRelease}));
    const std::vector<simboard::Request> sent = testbed.vendorRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].discarded);
    EXPECT_LT(sent[0].discardedAfterMs, 60000u) << "cancelled, not timed out";
}

INSTANTIATE_TEST_SUITE_P(Ending, AvrusbSignals,
                         testing::Values(SignalCase{"Int", SIGINT}, SignalCase{"Term", SIGTERM},
                                         SignalCase{"Hup", SIGHUP}),
                         usbtest::caseName<SignalCase>);

// One command: its request cancelled, or its wait for a board ended, and no
// line to name.
TEST(AvrusbSignalsInACommand, EndTheRequestOrTheWaitForABoard)
{
    Testbed testbed;
    {
        LiveSession wait({"--wait", "60", "stop"}, testbed.childEnvironment());
        ASSERT_TRUE(testbed.waitForScans(1, kWait));
        kill(wait.pid(), SIGTERM);
        EXPECT_EQ(wait.waitExit(kWait), 128 + SIGTERM);
        EXPECT_EQ(wait.errors(), "avrusb: interrupted\n");
    }
    hangingBoard(testbed);
    LiveSession servo({"--timeout", "60000", "servo", "5"}, testbed.childEnvironment());
    ASSERT_TRUE(testbed.waitForVendorRequests(1, kWait));
    kill(servo.pid(), SIGINT);
    EXPECT_EQ(servo.waitExit(kWait), 128 + SIGINT);
    EXPECT_EQ(servo.errors(), "avrusb: interrupted\n");
    EXPECT_EQ(described(testbed.requests()),
              taken({"request 9 (servo value) value 1575", kRelease}));
    EXPECT_TRUE(testbed.vendorRequests().at(0).discarded);
}

// Between lines, serve answers nothing more; with --stop-at-end the motor
// is stopped and the outputs switched off before the board is released.
TEST(AvrusbSignalsInServe, BetweenLinesNothingMoreIsAnswered)
{
    Testbed testbed;
    testbed.addBoard();
    for (bool stopAtEnd : {false, true}) {
        SCOPED_TRACE(stopAtEnd ? "--stop-at-end" : "without");
        testbed.clearRequests();
        LiveSession serve(stopAtEnd ? Args{"--stop-at-end", "serve"} : Args{"serve"},
                          testbed.childEnvironment());
        EXPECT_EQ(answerTo(serve, "turn right --rpm 30").at("status"), 0);
        kill(serve.pid(), SIGTERM);
        EXPECT_EQ(serve.waitExit(kWait), 128 + SIGTERM);
        EXPECT_TRUE(serve.outputEnds(kWait));
        Lines wire = {"request 5 (direction) value 0 (right)", "request 6 (step period) value 416"};
        if (stopAtEnd)
            wire.insert(wire.end(), {kStop, kOff});
        wire.push_back(kRelease);
        EXPECT_EQ(described(testbed.requests()), taken(wire));
        EXPECT_EQ(serve.errors(),
                  std::string("avrusb: interrupted after line 1\n") + (stopAtEnd ? kStopped : ""));
    }
}

// A signal while a line of a batch waits for the board: the answers of the
// lines before it come out before the session ends (a batch's answers are
// written a few at a time), the line itself gets none.
TEST(AvrusbSignalsInServe, TheBatchsAnswersSoFarComeOutFirst)
{
    Testbed testbed;
    hangingBoard(testbed);
    LiveSession serve({"--timeout", "60000", "serve"}, testbed.childEnvironment());
    serve.send("batch 3\nspeed --rpm 7\n\nservo 5\n");
    ASSERT_TRUE(testbed.waitForVendorRequests(1, kWait));
    kill(serve.pid(), SIGTERM);
    EXPECT_EQ(serve.waitExit(kWait), 128 + SIGTERM);
    EXPECT_EQ(serve.errors(), "avrusb: interrupted at line 4\n");
    for (const char* command : std::initializer_list<const char*>{"batch", "speed", nullptr}) {
        const std::optional<std::string> answer = serve.nextLine(kWait);
        ASSERT_TRUE(answer) << "no answer for " << (command ? command : "the blank line");
        const jsontest::Value got = jsontest::parse(*answer);
        EXPECT_EQ(got.at("command"), command ? jsontest::Value(command) : jsontest::Value());
        EXPECT_EQ(got.at("status"), 0);
    }
    EXPECT_TRUE(serve.outputEnds(kWait)) << "nothing for the line interrupted";
}

// Its reader gone, serve's next answer meets SIGPIPE: the session ends by
// it, after the stop.
TEST(AvrusbSignalsInServe, AReaderGoneEndsItBySigpipe)
{
    Testbed testbed;
    testbed.addBoard();
    LiveSession serve({"--stop-at-end", "serve"}, testbed.childEnvironment());
    EXPECT_EQ(answerTo(serve, "servo 10").at("status"), 0);
    serve.closeOutput();
    serve.send("servo 20\n");
    EXPECT_EQ(serve.waitExit(kWait), 128 + SIGPIPE) << serve.errors();
    EXPECT_EQ(serve.errors(), std::string("avrusb: interrupted at line 2\n") + kStopped);
    EXPECT_EQ(described(testbed.requests()),
              taken({"request 9 (servo value) value 1650", "request 9 (servo value) value 1800",
                     kStop, kOff, kRelease}));
}

// The stop of --stop-at-end waits for a board that does not answer; a
// second signal ends the program at once, by that signal.
TEST(AvrusbSignals, ASecondSignalEndsItAtOnce)
{
    Testbed testbed;
    hangingBoard(testbed);
    TextFile script("servo 5\n");
    LiveSession run({"--timeout", "60000", "--stop-at-end", "run", script.path()},
                    testbed.childEnvironment());
    ASSERT_TRUE(testbed.waitForVendorRequests(1, kWait));
    kill(run.pid(), SIGTERM);
    ASSERT_TRUE(testbed.waitForVendorRequests(2, kWait)) << "the stop";
    kill(run.pid(), SIGINT);
    EXPECT_EQ(run.waitExit(kWait), 128 + SIGINT);
    EXPECT_EQ(run.errors(), "avrusb: interrupted at line 1\n");
    EXPECT_EQ(described(testbed.vendorRequests()),
              (Lines{"request 9 (servo value) value 1575", kStop}));
}

// ------------------------------------------------------------ stop at end

// A run that fails at line 2 (an echo that comes back wrong, the board
// otherwise well) stops the motor and switches the outputs off, and keeps
// the status it failed with; one that reaches its last line, or runs
// without the option, sends nothing more.
TEST(AvrusbStopAtEnd, ARunThatFailsStopsTheBoardAndKeepsItsStatus)
{
    Testbed testbed;
    Device& board = testbed.addBoard();
    board.setVendorBehaviour(VendorBehaviour::swappedEcho());
    TextFile failing("turn right --rpm 30\necho --count 1 --seed 1\nservo 5\n");
    const Lines turned = {"request 5 (direction) value 0 (right)",
                          "request 6 (step period) value 416"};
    auto wire = [&](Lines then) {
        Lines all = turned;
        all.insert(all.end(), then.begin(), then.end());
        return taken(all);
    };
    for (bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "text");
        testbed.clearRequests();
        Args args = {"--stop-at-end", "run", failing.path()};
        if (json)
            args.insert(args.begin(), "--json");
        const Outcome run = runAvrusb(args, testbed.childEnvironment());
        EXPECT_EQ(run.status, 7) << run.err;
        const std::vector<simboard::Request> sent = testbed.requests();
        const Lines log = described(sent);
        ASSERT_EQ(sent.size(), 8u) << testing::PrintToString(log);
        EXPECT_EQ(sent[4].bRequest, 0) << "the echo";
        EXPECT_EQ(Lines(log.begin() + 5, log.end()), (Lines{kStop, kOff, kRelease}));
        EXPECT_TRUE(has(run.err, "avrusb: line 2: echo mismatch")) << run.err;
        EXPECT_TRUE(has(run.err, kStopped)) << run.err;
        if (json) {
            const std::string last = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
            const jsontest::Value stop = jsontest::parse(last);
            EXPECT_EQ(stop.at("command"), "stop-at-end");
            EXPECT_EQ(stop.at("status"), 0);
            EXPECT_TRUE(stop.at("line").is_null());
            EXPECT_EQ(stop.at("requests").size(), 2u);
            avrusbtest::expectDocumentedFields(last, R"(stop\-at\-end)");
        }
    }
    testbed.clearRequests();
    const Outcome without = runAvrusb({"run", failing.path()}, testbed.childEnvironment());
    EXPECT_EQ(without.status, 7);
    EXPECT_EQ(described(testbed.requests()).back(), kRelease);
    EXPECT_EQ(testbed.vendorRequests().size(), 3u) << "nothing sent at the end";

    board.setVendorBehaviour({});
    testbed.clearRequests();
    TextFile whole("turn right --rpm 30\n");
    const Outcome done =
        runAvrusb({"--stop-at-end", "run", whole.path()}, testbed.childEnvironment());
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(described(testbed.requests()), wire({kRelease})) << "it came to its end";
    EXPECT_EQ(done.err, "");
}

// Output that cannot be written ends a run early too.
TEST(AvrusbStopAtEnd, ARunWhoseOutputFailsStopsTheBoard)
{
    Testbed testbed;
    testbed.addBoard();
    TextFile script("servo 5\nservo 6\n");
    avrusbtest::RunOptions full;
    full.output = "/dev/full";
    const Outcome run =
        runAvrusb({"--stop-at-end", "run", script.path()}, testbed.childEnvironment(), full);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(has(run.err, "cannot write to standard output: No space left on device"))
        << run.err;
    EXPECT_TRUE(has(run.err, kStopped)) << run.err;
    EXPECT_EQ(described(testbed.requests()),
              taken({"request 9 (servo value) value 1575", kStop, kOff, kRelease}));
}

// A signal in a run: after the interruption, the stop.
TEST(AvrusbStopAtEnd, ARunEndedByASignalStopsTheBoard)
{
    Testbed testbed;
    testbed.addBoard();
    TextFile script("outputs A+\nwait 600000\nservo 5\n");
    LiveSession run({"--stop-at-end", "run", script.path()}, testbed.childEnvironment());
    ASSERT_TRUE(testbed.waitForVendorRequests(1, kWait));
    ASSERT_TRUE(run.nextLine(kWait)) << "line 1 carried out";
    kill(run.pid(), SIGTERM);
    EXPECT_EQ(run.waitExit(kWait), 128 + SIGTERM);
    EXPECT_EQ(run.errors(), std::string("avrusb: interrupted at line 2\n") + kStopped);
    EXPECT_EQ(described(testbed.requests()),
              taken({"request 1 (output pattern) value 8 (A+)", kStop, kOff, kRelease}));
}

// The end of serve's input: the stop, then its answer, the last.
TEST(AvrusbStopAtEnd, TheEndOfServesInputStopsTheBoard)
{
    Testbed testbed;
    testbed.addBoard();
    LiveSession serve({"--stop-at-end", "serve"}, testbed.childEnvironment());
    EXPECT_EQ(answerTo(serve, "outputs A+ B-").at("status"), 0);
    serve.closeInput();
    const std::optional<std::string> last = serve.nextLine(kWait);
    ASSERT_TRUE(last);
    const jsontest::Value stop = jsontest::parse(*last);
    EXPECT_EQ(stop.at("command"), "stop-at-end");
    EXPECT_EQ(stop.at("ok"), true);
    EXPECT_EQ(stop.at("device").at("port"), "1-1");
    EXPECT_EQ(stop.at("requests").at(0).at("request"), 6);
    EXPECT_EQ(stop.at("requests").at(1).at("request"), 1);
    EXPECT_EQ(stop.at("requests").at(1).at("value"), 0);
    avrusbtest::expectDocumentedFields(*last, R"(stop\-at\-end)");
    EXPECT_TRUE(serve.outputEnds(kWait));
    EXPECT_EQ(serve.waitExit(kWait), 0);
    EXPECT_EQ(serve.errors(), "");
    EXPECT_EQ(described(testbed.requests()),
              taken({"request 1 (output pattern) value 9 (A+ B-)", kStop, kOff, kRelease}));
}

// A stop that fails is reported and changes nothing else; without a board
// nothing is sent, and the answer says so.
TEST(AvrusbStopAtEnd, AFailedStopIsOnlyReported)
{
    Testbed testbed;
    {
        LiveSession none({"--stop-at-end", "serve"}, testbed.childEnvironment());
        none.closeInput();
        const std::optional<std::string> last = none.nextLine(kWait);
        ASSERT_TRUE(last);
        const jsontest::Value stop = jsontest::parse(*last);
        EXPECT_EQ(stop.at("command"), "stop-at-end");
        EXPECT_TRUE(stop.at("device").is_null());
        EXPECT_TRUE(stop.at("requests").empty());
        EXPECT_EQ(none.waitExit(kWait), 0);
    }
    hangingBoard(testbed);
    LiveSession serve({"--timeout", "100", "--stop-at-end", "serve"}, testbed.childEnvironment());
    EXPECT_EQ(answerTo(serve, "servo 5").at("status"), 6);
    serve.closeInput();
    const std::optional<std::string> last = serve.nextLine(kWait);
    ASSERT_TRUE(last);
    const jsontest::Value stop = jsontest::parse(*last);
    EXPECT_EQ(stop.at("status"), 6);
    EXPECT_EQ(stop.at("error").at("cause"), "transfer-failed");
    EXPECT_TRUE(
        has(stop.at("error").at("message").get<std::string>(), "request 6 (step period) value 0"));
    EXPECT_EQ(stop.at("requests").size(), 2u) << "the outputs off, whatever became of the stop";
    EXPECT_EQ(serve.waitExit(kWait), 0) << "the session's own status";
    EXPECT_EQ(described(testbed.vendorRequests()),
              (Lines{"request 9 (servo value) value 1575", kStop, kOff}));
}

// ------------------------------------------------------- standard streams

// A closed standard output is reported before anything is opened or sent;
// a closed standard input reads as an empty one; a closed standard error
// takes nothing from the rest.
TEST(AvrusbStandardStreams, ClosedAtTheStart)
{
    Testbed testbed;
    testbed.addBoard();
    avrusbtest::RunOptions noOutput;
    noOutput.closed = {1};
    for (const Args& args : {Args{"servo", "1"}, Args{"--json", "stop"}, Args{"serve"},
                             Args{"run", "-"}, Args{"--help"}}) {
        SCOPED_TRACE(args.front());
        const Outcome run = runAvrusb(args, testbed.childEnvironment(), noOutput);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "avrusb: cannot write to standard output: Bad file descriptor\n");
    }
    EXPECT_EQ(testbed.scans(), 0);
    EXPECT_TRUE(testbed.requests().empty());

    avrusbtest::RunOptions noInput;
    noInput.closed = {0};
    for (const Args& args : {Args{"serve"}, Args{"--stop-at-end", "run", "-"}}) {
        SCOPED_TRACE(args.back());
        const Outcome run = runAvrusb(args, testbed.childEnvironment(), noInput);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
    EXPECT_TRUE(testbed.vendorRequests().empty());

    avrusbtest::RunOptions noErrors;
    noErrors.closed = {2};
    const Outcome quiet = runAvrusb({"--json", "servo", "7"}, testbed.childEnvironment(), noErrors);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_TRUE(has(quiet.out, "\"servoValue\":1605")) << quiet.out;
    EXPECT_EQ(described(testbed.vendorRequests()), (Lines{"request 9 (servo value) value 1605"}));
}

} // namespace
