// Hostile boards against both real programs, driven by real clicks: a board
// that hangs until the time-out, one that answers with the wrong number of
// bytes or fails, one pulled between two commands and plugged back, and two
// boards at once. Whatever the board does, the program stays up, shows no
// box (a board was attached at start-up), keeps sending what each click
// asks for and ends cleanly when its dialog is closed.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "EndToEnd.h"
#include "XSession.h"
#include "ProgramUnderTest.h"
#include "Programs.h"
#include "SimBoard.h"
#include "lumivor/Layout.h"
#include "ostrevan/Layout.h"

namespace {

using namespace std::chrono_literals;
using harness::describe;
using simboard::Request;
using simboard::VendorBehaviour;

constexpr auto kStartTimeout = 60s;
constexpr auto kTimeout = 30s;

// A click on one control and the vendor requests (by number) it sends.
struct Command {
    std::string what;
    int x;
    int y;
    std::vector<int> requests;
};

struct Subject {
    faults::Program program;
    // Three commands with different requests or values, used in this order.
    std::vector<Command> commands;
};

Command ostrevanCommand(const std::string& what, const layout::Box& box, std::vector<int> requests)
{
    return {what, box.centreX(), box.centreY(), std::move(requests)};
}

Command lumivorCommand(const std::string& what, const lumivor::layout::Rect& box)
{
    return {what, lumivor::layout::clickX(box), lumivor::layout::clickY(box), {1}};
}

Subject ostrevanSubject()
{
    return {faults::ostrevan(),
            {ostrevanCommand(">>", layout::kPrawo, {5, 6}),
             ostrevanCommand("stop", layout::kStop, {6}),
             ostrevanCommand("<<", layout::kLewo, {5, 6})}};
}

Subject lumivorSubject()
{
    return {faults::lumivor(),
            {lumivorCommand("tick A+", lumivor::layout::kOut4Box),
             lumivorCommand("tick B-", lumivor::layout::kOut1Box),
             lumivorCommand("clear A+", lumivor::layout::kOut4Box)}};
}

// For each vendor request, whether every vendor request before it had been
// given up by the host (discarded) when it reached the board: looked at on
// the testbed's own thread as the request arrives, so the order is the
// board's and no clock takes part.
class ArrivalOrder {
public:
    explicit ArrivalOrder(simboard::Testbed& testbed) : testbed_(testbed)
    {
        testbed_.setListener([this](const Request& request) {
            if (!request.isVendor())
                return;
            const std::vector<Request> log = testbed_.vendorRequests(); // ends with `request`
            const bool afterTheOthers = std::all_of(log.begin(), log.end() - 1,
                                                    [](const Request& r) { return r.discarded; });
            std::lock_guard<std::mutex> lock(mutex_);
            afterGivenUp_.push_back(afterTheOthers);
        });
    }

    // Waits for a call in progress to end.
    ~ArrivalOrder() { testbed_.setListener(nullptr); }

    ArrivalOrder(const ArrivalOrder&) = delete;
    ArrivalOrder& operator=(const ArrivalOrder&) = delete;

    std::vector<bool> afterGivenUp()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return afterGivenUp_;
    }

private:
    simboard::Testbed& testbed_;
    std::mutex mutex_;
    std::vector<bool> afterGivenUp_;
};

// One program against one testbed, with the checks every case shares.
class BoardTest : public harness::EndToEndTest {
protected:
    explicit BoardTest(Subject subject) : subject_(std::move(subject)) {}

    // Starts the program against `testbed` and waits until it has attached.
    void start()
    {
        program = std::make_unique<harness::ProgramUnderTest>(subject_.program.binary,
                                                              testbed.childEnvironment());
        dialog =
            x->waitForWindow(subject_.program.title, kStartTimeout).value_or(harness::Window{});
        ASSERT_NE(dialog.id, 0u) << "no dialog; output:\n" << program->process().output();
        ASSERT_TRUE(harness::waitForClaim(testbed, kStartTimeout)) << describe(testbed.requests());
        attachRequests = testbed.requests().size();
    }

    const Command& command(std::size_t i) const { return subject_.commands.at(i); }

    // Clicks the command and waits for all its requests; returns them. The
    // click goes out at once, also while the program still waits for a
    // request of the command before, which it takes when that is done.
    std::vector<Request> run(const Command& command)
    {
        const std::size_t before = testbed.vendorRequests().size();
        x->clickAtOnce(dialog, command.x, command.y);
        EXPECT_TRUE(testbed.waitForVendorRequests(before + command.requests.size(), kTimeout))
            << command.what << " did not send its requests:" << describe(testbed.vendorRequests());
        const std::vector<Request> all = testbed.vendorRequests();
        std::vector<Request> sent(all.begin() + std::min(before, all.size()), all.end());
        std::vector<int> numbers;
        for (const Request& request : sent)
            numbers.push_back(request.bRequest);
        EXPECT_EQ(numbers, command.requests) << command.what << ":" << describe(sent);
        return sent;
    }

    // Only vendor requests since start-up: no second attach.
    void expectNoReattach() const
    {
        const std::vector<Request> all = testbed.requests();
        for (std::size_t i = attachRequests; i < all.size(); ++i)
            EXPECT_TRUE(all[i].isVendor()) << "after start-up: " << all[i].describe();
    }

    // No box came up, the program still runs, and closing its dialog ends it
    // with status 0.
    void expectQuietAndClose()
    {
        EXPECT_TRUE(x->windows(faults::kBoxTitle).empty()) << "a box came up";
        ASSERT_TRUE(program->process().running()) << program->process().output();
        x->close(dialog);
        EXPECT_EQ(program->process().waitExit(kTimeout), 0) << program->process().output();
    }

    simboard::Testbed testbed;
    std::unique_ptr<harness::ProgramUnderTest> program;
    harness::Window dialog;
    std::size_t attachRequests = 0;

private:
    const Subject subject_;
};

class BoardFaults : public BoardTest, public ::testing::WithParamInterface<Subject> {
protected:
    BoardFaults() : BoardTest(GetParam()) {}
};

// A board that never answers: each request waits for its 5000 ms time-out and
// fails, and only then does the next one go out, the rest of the same click
// and then the next click, which the dialog takes once the first is done.
TEST_P(BoardFaults, HangingBoardTimesOutAndTheDialogWorksAgain)
{
    VendorBehaviour hang;
    hang.kind = VendorBehaviour::Kind::Hang;
    testbed.addBoard().setVendorBehaviour(hang);
    ArrivalOrder order(testbed);
    ASSERT_NO_FATAL_FAILURE(start());

    std::size_t count = run(command(0)).size();
    count += run(command(1)).size();
    expectNoReattach();
    // The program handles the close once its last request has been given
    // up, so when it has ended the log holds every discard.
    expectQuietAndClose();
    const std::vector<Request> sent = testbed.vendorRequests();
    ASSERT_EQ(sent.size(), count) << describe(sent);
    // The host gave each request up at its 5000 ms time-out. The board
    // measures from the submission's arrival to the discard's, each one
    // message through umockdev's socket after libusb started and stopped
    // counting: the first delay makes the figure shorter than the time-out,
    // the second longer. 1000 ms allows for a first delay of that much on a
    // loaded machine and still tells the vendor time-out from a string
    // read's 1000 ms; 10000 ms, twice the time-out, tells it from none.
    for (const Request& request : sent) {
        EXPECT_GE(request.discardedAfterMs, 4000u) << request.describe();
        EXPECT_LT(request.discardedAfterMs, 10000u) << request.describe();
    }
    const std::vector<bool> afterGivenUp = order.afterGivenUp();
    ASSERT_EQ(afterGivenUp.size(), sent.size());
    for (std::size_t i = 1; i < sent.size(); ++i)
        EXPECT_TRUE(afterGivenUp[i])
            << sent[i].describe() << " went out before the request before it had been given up";
}

// Pulled between two commands and plugged back: the requests keep going out
// through the handle from start-up and fail, silently; the program neither
// looks for the board again nor opens it again, so the replugged board
// answers nothing of what the old handle sends.
TEST_P(BoardFaults, UnpluggedAndReplugged)
{
    simboard::Device& board = testbed.addBoard();
    ASSERT_NO_FATAL_FAILURE(start());
    const int scans = testbed.scans();
    const std::size_t answered = run(command(0)).size();

    board.unplug();
    run(command(1));
    board.replug();
    // The board pulls itself once it has answered one more request than
    // before the unplug, so it stays present only if none got through.
    VendorBehaviour pullOnAnswer;
    pullOnAnswer.unplugAfter = static_cast<int>(answered) + 1;
    board.setVendorBehaviour(pullOnAnswer);
    run(command(2));

    EXPECT_TRUE(board.present()) << "a request through the old handle reached the replugged board";
    EXPECT_EQ(board.programOpens(), 1) << "the board was opened again";
    EXPECT_EQ(testbed.scans(), scans) << "the program looked for the board again";
    expectNoReattach();
    expectQuietAndClose();
}

// Two boards: the first in the bus walk is taken and every request goes to
// it; the second is never opened.
TEST_P(BoardFaults, OfTwoBoardsTheFirstIsTaken)
{
    simboard::Device& first = testbed.addBoard();
    simboard::Device& second = testbed.addBoard();
    ASSERT_NO_FATAL_FAILURE(start());
    run(command(0));
    run(command(1));

    for (const Request& request : testbed.requests())
        EXPECT_EQ(request.node, first.node()) << request.describe();
    EXPECT_EQ(first.programOpens(), 1);
    EXPECT_EQ(second.programOpens(), 0) << "the second board was opened";
    expectQuietAndClose();
}

// How a board answers every vendor request.
struct Reply {
    std::string name;
    VendorBehaviour behaviour;
};

Reply reply(const std::string& name, std::vector<std::uint8_t> bytes)
{
    VendorBehaviour behaviour;
    behaviour.reply = std::move(bytes);
    return {name, behaviour};
}

Reply failing()
{
    VendorBehaviour behaviour;
    behaviour.kind = VendorBehaviour::Kind::Fail;
    return {"Fail", behaviour};
}

class BoardReplies : public BoardTest,
                     public ::testing::WithParamInterface<std::tuple<Subject, Reply>> {
protected:
    BoardReplies() : BoardTest(std::get<0>(GetParam())) {}
};

// Replies of no byte, of two bytes, of the full twelve, or failed transfers:
// the programs rely on nothing in a reply, so each click still sends exactly
// its requests, and nothing is shown.
TEST_P(BoardReplies, WrongRepliesAndFailuresAreSilent)
{
    testbed.addBoard().setVendorBehaviour(std::get<1>(GetParam()).behaviour);
    ASSERT_NO_FATAL_FAILURE(start());
    for (std::size_t i = 0; i < 3; ++i)
        run(command(i));
    expectNoReattach();
    expectQuietAndClose();
}

std::string subjectName(const Subject& subject)
{
    return subject.program.name;
}

// Names for gtest's messages instead of byte dumps.
void PrintTo(const Subject& subject, std::ostream* out)
{
    *out << subject.program.name;
}

void PrintTo(const Reply& reply, std::ostream* out)
{
    *out << reply.name;
}

INSTANTIATE_TEST_SUITE_P(Programs, BoardFaults,
                         ::testing::Values(ostrevanSubject(), lumivorSubject()),
                         [](const auto& param) { return subjectName(param.param); });

INSTANTIATE_TEST_SUITE_P(
    Programs, BoardReplies,
    ::testing::Combine(::testing::Values(ostrevanSubject(), lumivorSubject()),
                       ::testing::Values(reply("NoByte", {}), reply("TwoBytes", {0x2A, 0x00}),
                                         reply("TwelveBytes",
                                               {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
                                         failing())),
    [](const auto& param) {
        return subjectName(std::get<0>(param.param)) + "_" + std::get<1>(param.param).name;
    });

} // namespace
