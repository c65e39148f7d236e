// serve's order, its wait for a board and its batches, and the text of run
// and serve, against the simulated board: answers strictly in the order of
// the lines while a board is waited for, a batch checked whole before
// anything of it is sent and stopped at its first failure, a byte-order
// mark, characters that a message escapes, endless input, a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Answers.h"
#include "DocumentedFields.h"
#include "LiveSession.h"
#include "Process.h"
#include "ProgramUnderTest.h"
#include "RunAvrusb.h"
#include "SimBoard.h"
#include "StrictJson.h"

namespace {

using avrusbtest::described;
using avrusbtest::has;
using avrusbtest::LiveSession;
using avrusbtest::nextAnswer;
using avrusbtest::Outcome;
using avrusbtest::runAvrusb;
using avrusbtest::TextFile;
using simboard::Device;
using simboard::Testbed;
using simboard::VendorBehaviour;
using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Generous: only a failing test waits this long.
constexpr milliseconds kWait{10000};

// The answers to `count` lines, each checked for its fields.
std::vector<jsontest::Value> answers(LiveSession& session, int count)
{
    std::vector<jsontest::Value> got;
    for (int i = 0; i < count; ++i) {
        std::optional<std::string> out = session.nextLine(kWait);
        if (!out) {
            ADD_FAILURE() << "answer " << i + 1 << " did not come: " << session.errors();
            break;
        }
        got.push_back(jsontest::parse(*out));
    }
    return got;
}

void expectSkipped(const jsontest::Value& answer, const char* command, int status, int failed)
{
    const int line = answer.at("line").get<int>();
    SCOPED_TRACE("line " + std::to_string(line));
    if (command != nullptr)
        EXPECT_EQ(answer.at("command"), command);
    else
        EXPECT_TRUE(answer.at("command").is_null());
    EXPECT_EQ(answer.at("ok"), false);
    EXPECT_EQ(answer.at("status"), status);
    EXPECT_EQ(answer.at("error").at("cause"), "skipped");
    EXPECT_EQ(answer.at("error").at("message"), "line " + std::to_string(line) +
                                                    ": skipped: line " + std::to_string(failed) +
                                                    " failed");
    avrusbtest::expectDocumentedFields(answer.dump(), "a skipped line");
}

// ------------------------------------------------------------ serve --wait

// No board yet: a line that needs none is answered at once, unless one
// before it waits; those that need the board are carried out when it
// comes, in their order.
TEST(AvrusbServeWait, AnswersInTheOrderOfTheLinesWhileItWaits)
{
    Testbed testbed;
    LiveSession serve({"--wait", "60", "serve"}, testbed.childEnvironment());
    serve.send("speed --rpm 7\n");
    EXPECT_EQ(nextAnswer(serve).at("command"), "speed") << "answered while the board is waited for";
    serve.send("servo 5\nspeed --rpm 8\n\nservo 6\n");
    ASSERT_TRUE(testbed.waitForScans(1, kWait));
    testbed.addBoard();
    const std::vector<jsontest::Value> got = answers(serve, 4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].at("command"), "servo");
    EXPECT_EQ(got[0].at("status"), 0);
    EXPECT_EQ(got[1].at("command"), "speed");
    EXPECT_TRUE(got[2].at("command").is_null());
    EXPECT_EQ(got[3].at("status"), 0);
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].at("line"), static_cast<int>(i) + 2);
    serve.closeInput();
    EXPECT_EQ(serve.waitExit(kWait), 0) << serve.errors();
    EXPECT_EQ(described(testbed.vendorRequests()),
              (Lines{"request 9 (servo value) value 1575", "request 9 (servo value) value 1590"}));
}

// When the time is up, the line that waited is answered with status 3 and
// the session goes on; an input that ends while nothing waits ends it at
// once, long before its time.
TEST(AvrusbServeWait, TheTimeUpAnswersWithNoBoardAndAnEndEndsItAtOnce)
{
    Testbed testbed;
    LiveSession serve({"--wait", "1", "serve"}, testbed.childEnvironment());
    serve.send("stop\nspeed --rpm 7\n");
    const std::vector<jsontest::Value> got = answers(serve, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].at("status"), 3);
    EXPECT_EQ(got[0].at("error").at("cause"), "no-board");
    EXPECT_EQ(got[1].at("status"), 0);
    serve.closeInput();
    EXPECT_EQ(serve.waitExit(kWait), 0);

    const Clock::time_point start = Clock::now();
    const Outcome empty = runAvrusb({"--wait", "60", "serve"}, testbed.childEnvironment());
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << "not its 60 s";
    EXPECT_EQ(empty.out, "");
}

// ------------------------------------------------------------ serve batch

// A batch whose lines are all commands: its answer, then each line carried
// out and answered in order, blank lines and comments among them.
TEST(AvrusbServeBatch, CarriesOutAWholeBatchInOrder)
{
    Testbed testbed;
    testbed.addBoard();
    LiveSession serve({"serve"}, testbed.childEnvironment());
    serve.send("batch 4   # four lines\nservo 5\n\n# a comment\noutputs A+\nstop\n");
    const std::optional<std::string> batch = serve.nextLine(kWait);
    EXPECT_EQ(batch, R"({"command":"batch","ok":true,"status":0,"error":null,"count":4,"line":1})");
    avrusbtest::expectDocumentedFields(batch.value_or("{}"), "batch", "in a script");
    const std::vector<jsontest::Value> got = answers(serve, 5);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].at("command"), "servo");
    EXPECT_TRUE(got[1].at("command").is_null());
    EXPECT_TRUE(got[2].at("command").is_null());
    EXPECT_EQ(got[3].at("command"), "outputs");
    EXPECT_EQ(got[4].at("command"), "stop") << "after the batch, an ordinary line";
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].at("line"), static_cast<int>(i) + 2);
        EXPECT_EQ(got[i].at("status"), 0);
    }
    serve.closeInput();
    EXPECT_EQ(serve.waitExit(kWait), 0);
    EXPECT_EQ(described(testbed.vendorRequests()), (Lines{"request 9 (servo value) value 1575",
                                                          "request 1 (output pattern) value 8 (A+)",
                                                          "request 6 (step period) value 0"}));
}

// The first line that fails stops the batch: every line after it in the
// batch is skipped, with its status; the session goes on after the batch.
TEST(AvrusbServeBatch, TheFirstFailureSkipsTheRestOfTheBatch)
{
    Testbed testbed;
    Device& board = testbed.addBoard();
    board.setVendorBehaviour(VendorBehaviour::swappedEcho());
    LiveSession serve({"serve"}, testbed.childEnvironment());
    serve.send("batch 5\nservo 5\necho --count 1 --seed 1\nservo 6\n\n# the end\n");
    serve.send("servo 7\n");
    const std::vector<jsontest::Value> got = answers(serve, 7);
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0].at("status"), 0);
    EXPECT_EQ(got[1].at("status"), 0);
    EXPECT_EQ(got[2].at("status"), 7);
    EXPECT_EQ(got[2].at("error").at("cause"), "echo-mismatch");
    expectSkipped(got[3], "servo", 7, 3);
    expectSkipped(got[4], nullptr, 7, 3);
    expectSkipped(got[5], nullptr, 7, 3);
    EXPECT_EQ(got[6].at("status"), 0) << got[6];
    serve.closeInput();
    EXPECT_EQ(serve.waitExit(kWait), 0);
    const Lines sent = described(testbed.vendorRequests());
    ASSERT_EQ(sent.size(), 3u) << testing::PrintToString(sent);
    EXPECT_EQ(sent[0], "request 9 (servo value) value 1575");
    EXPECT_EQ(sent[2], "request 9 (servo value) value 1605");
}

// One line of the batch that is not a command: none is carried out, not
// even those before it. The batch line carries the first refusal; the
// refused lines keep their own answers, the others are skipped.
TEST(AvrusbServeBatch, ALineThatIsNoCommandRefusesTheWholeBatch)
{
    Testbed testbed;
    testbed.addBoard();
    LiveSession serve({"serve"}, testbed.childEnvironment());
    serve.send("batch 5\nservo 5\nfly\n\nservo 101\nbatch 2\n");
    const std::vector<jsontest::Value> got = answers(serve, 6);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0].at("command"), "batch");
    EXPECT_EQ(got[0].at("status"), 2);
    EXPECT_EQ(got[0].at("count"), 5);
    EXPECT_EQ(got[0].at("error").at("message"), "line 3: unknown command \"fly\"");
    avrusbtest::expectDocumentedFields(got[0].dump(), "batch", "in a script");
    expectSkipped(got[1], "servo", 2, 3);
    EXPECT_EQ(got[2].at("error").at("message"), "line 3: unknown command \"fly\"");
    expectSkipped(got[3], nullptr, 2, 3);
    EXPECT_EQ(got[4].at("command"), "servo");
    EXPECT_EQ(got[4].at("error").at("cause"), "usage");
    EXPECT_EQ(got[5].at("command"), "batch");
    EXPECT_EQ(got[5].at("error").at("message"), "line 6: batch is not allowed in a batch");
    serve.closeInput();
    EXPECT_EQ(serve.waitExit(kWait), 0);
    EXPECT_TRUE(testbed.vendorRequests().empty());
}

// A batch's answers go out a few at a time, yet none waits for a pause of
// the batch, nor for the board that a later line of it waits for: the
// answers before them come meanwhile, long before the minute is up.
TEST(AvrusbServeBatch, AnswersComeBeforeAPauseOrAWaitForTheBoard)
{
    const struct {
        const char* name;
        bool board;
        std::vector<std::string> args;
        const char* lines;
    } cases[] = {
        {"a pause", true, {"serve"}, "batch 3\nservo 5\nwait 60000\nservo 6\n"},
        {"a board waited for",
         false,
         {"--wait", "60", "serve"},
         "batch 3\nspeed --rpm 7\nservo 5\nservo 6\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Testbed testbed;
        if (c.board)
            testbed.addBoard();
        LiveSession serve(c.args, testbed.childEnvironment());
        serve.send(c.lines);
        const std::vector<jsontest::Value> got = answers(serve, 2);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].at("command"), "batch");
        EXPECT_EQ(got[1].at("line"), 2);
        EXPECT_EQ(got[1].at("status"), 0);
        EXPECT_TRUE(serve.running());
    }
}

// A batch line that is itself wrong is refused as any line; one cut short
// by the end of the input refuses the lines that came.
TEST(AvrusbServeBatch, AWrongOrUnfinishedBatch)
{
    Testbed testbed;
    testbed.addBoard();
    LiveSession serve({"serve"}, testbed.childEnvironment());
    const std::pair<const char*, const char*> wrong[] = {
        {"batch", "line 1: batch needs a number of lines from 1 to 100000 (batch N)"},
        {"batch 0", "line 2: the number of lines of batch is a whole number from 1 to 100000, "
                    "not \"0\""},
        {"batch 100001", "line 3: the number of lines of batch is a whole number from 1 to "
                         "100000, not \"100001\""},
        {"batch 2 3", "line 4: batch takes a number of lines, not also \"3\""},
    };
    for (const auto& [line, message] : wrong) {
        serve.send(std::string(line) + "\n");
        const jsontest::Value answer = nextAnswer(serve);
        EXPECT_EQ(answer.at("command"), "batch");
        EXPECT_EQ(answer.at("status"), 2);
        EXPECT_EQ(answer.at("error").at("message"), message);
    }
    serve.send("batch 5\nservo 5\nfly\n");
    serve.closeInput();
    const std::vector<jsontest::Value> got = answers(serve, 3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].at("status"), 2);
    EXPECT_EQ(got[0].at("error").at("message"),
              "line 5: the input ended after 2 of the batch's 5 lines");
    expectSkipped(got[1], "servo", 2, 5);
    expectSkipped(got[2], nullptr, 2, 5);
    EXPECT_TRUE(serve.outputEnds(kWait));
    EXPECT_EQ(serve.waitExit(kWait), 0);
    EXPECT_TRUE(testbed.vendorRequests().empty());

    TextFile script("stop\nbatch 2\n");
    const Outcome run = runAvrusb({"run", script.path()}, testbed.childEnvironment());
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(has(run.err, "line 2: batch is a line of serve, not of a script for run"))
        << run.err;
}

// -------------------------------------------------------------------- text

TEST(AvrusbText, AByteOrderMarkAtTheStartIsSkipped)
{
    Testbed testbed;
    testbed.addBoard();
    TextFile script("\xef\xbb\xbfstop\n");
    const Outcome run = runAvrusb({"run", script.path()}, testbed.childEnvironment());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(described(testbed.vendorRequests()), (Lines{"request 6 (step period) value 0"}));

    LiveSession serve({"serve"}, testbed.childEnvironment());
    serve.send("\xef\xbb\xbfservo 5\n");
    const jsontest::Value answer = nextAnswer(serve);
    EXPECT_EQ(answer.at("status"), 0) << answer;
    serve.closeInput();
    EXPECT_EQ(serve.waitExit(kWait), 0);
}

// What a line quotes back cannot break the answer's line nor turn its
// text around.
TEST(AvrusbText, MessagesEscapeControlFormatAndSeparatorCharacters)
{
    Testbed testbed;
    LiveSession serve({"serve"}, testbed.childEnvironment());
    const std::pair<std::string, std::string> cases[] = {
        {"fly\xc2\x85", R"(line 1: unknown command "fly\u0085")"},
        {"fly\xe2\x80\xa8up", R"(line 2: unknown command "fly\u2028up")"},
        {"servo 5\xe2\x80\xae"
         "01",
         R"(not "5\u202e01")"},
        {"servo \xf3\xa0\x80\x81", R"(not "\U000e0001")"},
    };
    for (const auto& [line, message] : cases) {
        serve.send(line + "\n");
        const jsontest::Value answer = nextAnswer(serve);
        EXPECT_TRUE(has(answer.at("error").at("message").get<std::string>(), message)) << answer;
    }
    serve.closeInput();
    EXPECT_EQ(serve.waitExit(kWait), 0);
}

// An input without end: its first line is refused as soon as it is known,
// and nothing more is read.
TEST(AvrusbText, EndlessInputEndsAtItsFirstRefusedLine)
{
    Testbed testbed;
    testbed.addBoard();
    for (const char* endless : {"/dev/zero", "/dev/urandom"}) {
        SCOPED_TRACE(endless);
        const Outcome run = runAvrusb({"run", endless}, testbed.childEnvironment());
        EXPECT_EQ(run.status, 2);
        // Random bytes may start with a blank line or a comment (a newline
        // or "#" first): the refused line is then a later one.
        EXPECT_EQ(run.err.rfind("avrusb: line ", 0), 0u) << run.err;
    }
    EXPECT_EQ(testbed.scans(), 0);
}

// Read from a terminal, run - says once how to end the input.
TEST(AvrusbText, RunFromATerminalSaysHowToEndIt)
{
    Testbed testbed;
    testbed.addBoard();
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const int line = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(line, 0);
    char errors[] = "/tmp/avrusb-terminal-XXXXXX";
    const int err = mkstemp(errors);
    ASSERT_GE(err, 0);
    spawn::ChildSpec spec;
    spec.argv = {AVRUSB_BINARY, "run", "-"};
    spec.environment =
        spawn::environmentWith(harness::programEnvironment(testbed.childEnvironment()));
    spec.stdinFd = line;
    spec.stdoutFd = spawn::kDevNull;
    spec.stderrFd = err;
    spec.dropFileAccessOverride = true;
    auto run = std::make_unique<harness::Process>(spec);
    close(line);
    close(err);
    const std::string typed = "stop\n\x04"; // Ctrl-D at the start of a line ends it
    ASSERT_EQ(write(terminal, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    EXPECT_EQ(run->waitExit(kWait), 0);
    close(terminal);
    std::ifstream in(errors);
    std::ostringstream said;
    said << in.rdbuf();
    unlink(errors);
    EXPECT_EQ(said.str(), "avrusb: reading the script from the terminal, one command a line; "
                          "Ctrl-D at the start of a line ends it\n");
    EXPECT_EQ(described(testbed.vendorRequests()), (Lines{"request 6 (step period) value 0"}));
}

} // namespace
