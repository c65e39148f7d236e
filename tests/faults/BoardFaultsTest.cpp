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
#include "Harness.h"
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
constexpr auto kVendorTimeout = 5000ms;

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

// When each vendor request arrived at the board, stamped on the testbed's
// own thread before the request is answered. The testbed calls the listener
// just after it has recorded the request, so a request can show up in
// requests() a moment before its stamp.
class ArrivalClock {
public:
    explicit ArrivalClock(simboard::Testbed& testbed) : testbed_(testbed)
    {
        testbed_.setListener([this](const Request& request) {
            if (!request.isVendor())
                return;
            std::lock_guard<std::mutex> lock(mutex_);
            times_.push_back(std::chrono::steady_clock::now());
        });
    }

    // Waits for a call in progress to end.
    ~ArrivalClock() { testbed_.setListener(nullptr); }

    ArrivalClock(const ArrivalClock&) = delete;
    ArrivalClock& operator=(const ArrivalClock&) = delete;

    // The stamps once there are `count` of them (or after `timeout`).
    std::vector<std::chrono::steady_clock::time_point> times(std::size_t count,
                                                             std::chrono::milliseconds timeout)
    {
        harness::waitUntil(
            [&] {
                std::lock_guard<std::mutex> lock(mutex_);
                return times_.size() >= count;
            },
            timeout);
        std::lock_guard<std::mutex> lock(mutex_);
        return times_;
    }

private:
    simboard::Testbed& testbed_;
    std::mutex mutex_;
    std::vector<std::chrono::steady_clock::time_point> times_;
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

    // Clicks the command and waits for all its requests; returns them.
    std::vector<Request> run(const Command& command)
    {
        const std::size_t before = testbed.vendorRequests().size();
        x->click(dialog, command.x, command.y);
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
    ArrivalClock clock(testbed);
    ASSERT_NO_FATAL_FAILURE(start());

    std::vector<Request> sent = run(command(0));
    const std::vector<Request> next = run(command(1));
    sent.insert(sent.end(), next.begin(), next.end());
    // The host gave each request up at its 5000 ms time-out: not before it,
    // and not as late as a time-out twice as long.
    harness::waitUntil(
        [&] {
            const std::vector<Request> all = testbed.vendorRequests();
            return std::all_of(all.begin(), all.end(),
                               [](const Request& r) { return r.discardedAfterMs > 0; });
        },
        kTimeout);
    sent = testbed.vendorRequests();
    for (const Request& request : sent) {
        EXPECT_GE(request.discardedAfterMs, 4950u) << request.describe();
        EXPECT_LT(request.discardedAfterMs, 10000u) << request.describe();
    }
    const auto times = clock.times(sent.size(), kTimeout);
    ASSERT_EQ(times.size(), sent.size());
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], kVendorTimeout)
            << sent[i].describe() << " went out before the request before it had timed out";
    expectNoReattach();
    expectQuietAndClose();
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
