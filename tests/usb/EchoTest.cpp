// The echo test through the device link against the simulated board,
// under both counting rules.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "SimBoard.h"
#include "USBfun.h"
#include "USBfunDetail.h"
#include "UsbTestSupport.h"

namespace {

using namespace usbtest;
using simboard::Device;
using simboard::Request;
using simboard::Testbed;
using simboard::VendorBehaviour;
using usbfun::EchoCount;

const char* ruleName(EchoCount rule)
{
    return rule == EchoCount::ShortReplies ? "short replies" : "failed transfers";
}

TEST(EchoTest, FaithfulBoardPassesUnderBothRules)
{
    Testbed testbed;
    testbed.addBoard();
    usb_dev_handle* device = openBoard();
    HandleCloser closer(device);
    ASSERT_NE(device, nullptr);

    for (EchoCount rule : {EchoCount::ShortReplies, EchoCount::FailedTransfers}) {
        SCOPED_TRACE(ruleName(rule));
        testbed.clearRequests();
        std::vector<int> expected = echoValues(7, 20);
        std::srand(7);
        EXPECT_EQ(usbfun::echoTest(20, device, rule), 0);
        EXPECT_EQ(usbfun::echoTest(0, device, rule), 0);
        EXPECT_EQ(usbfun::echoTest(-3, device, rule), 0);

        std::vector<int> sent;
        for (const Request& r : testbed.vendorRequests()) {
            EXPECT_EQ(r.bRequest, 0);
            sent.push_back(r.wValue);
        }
        EXPECT_EQ(sent, expected) << "one request per iteration, with the next rand() value";
    }
}

// The board echoes the first request properly and answers the second as the
// case says. The reply buffer is kept between iterations, so the second
// passes only on a seed where its value is what the buffer already holds.
struct ShortCase {
    const char* name;
    VendorBehaviour second;
    bool (*fits)(int first, int second);
    int shortReplies;
    int failedTransfers;
};

VendorBehaviour echoOf(std::size_t length)
{
    VendorBehaviour behaviour;
    behaviour.echoLength = length;
    return behaviour;
}

VendorBehaviour failing()
{
    VendorBehaviour behaviour;
    behaviour.kind = VendorBehaviour::Kind::Fail;
    return behaviour;
}

bool sameHighByte(int first, int second)
{
    return (first >> 8) == (second >> 8);
}

bool sameValue(int first, int second)
{
    return first == second;
}

bool any(int, int)
{
    return true;
}

// Shown by its name in test names and messages.
void PrintTo(const ShortCase& c, std::ostream* os)
{
    *os << c.name;
}

class EchoShortReplies : public testing::TestWithParam<ShortCase> {};

TEST_P(EchoShortReplies, AreCountedAsTheRuleSays)
{
    const ShortCase& c = GetParam();
    unsigned seed = findSeed(c.fits);
    ASSERT_NE(seed, 0u);

    Testbed testbed;
    Device& board = testbed.addBoard();
    std::atomic<int> arrived{0};
    testbed.setListener([&](const Request& r) {
        if (r.isVendor() && ++arrived == 2)
            board.setVendorBehaviour(c.second);
    });
    usb_dev_handle* device = openBoard();
    HandleCloser closer(device);
    ASSERT_NE(device, nullptr);

    for (EchoCount rule : {EchoCount::ShortReplies, EchoCount::FailedTransfers}) {
        SCOPED_TRACE(ruleName(rule));
        board.setVendorBehaviour({});
        arrived = 0;
        testbed.clearRequests();

        std::srand(seed);
        int counted = usbfun::echoTest(2, device, rule);

        EXPECT_EQ(counted, rule == EchoCount::ShortReplies ? c.shortReplies : c.failedTransfers);
        EXPECT_EQ(testbed.vendorRequests().size(), 2u);
    }
}

// The loop that reports instead of ending the process: the same values, the
// same counts, and the first mismatch with what was sent and what the buffer
// held then.
TEST(EchoUntilMismatch, CountsAsBothRulesAndStopsAtTheFirstMismatch)
{
    // A seed whose first value has two equal bytes, so that a swapped echo
    // passes once before it fails.
    unsigned seed =
        findSeed([](int first, int second) { return !bytesDiffer(first) && bytesDiffer(second); });
    ASSERT_NE(seed, 0u);
    std::vector<int> values = echoValues(seed, 2);

    Testbed testbed;
    Device& board = testbed.addBoard();
    usb_dev_handle* device = openBoard();
    HandleCloser closer(device);
    ASSERT_NE(device, nullptr);

    std::srand(seed);
    usbfun::EchoRun faithful = usbfun::echoUntilMismatch(5, device, 1000);
    EXPECT_FALSE(faithful.mismatch);
    EXPECT_EQ(faithful.iterations, 5);
    EXPECT_EQ(faithful.shortReplies, 0);
    EXPECT_EQ(faithful.failedTransfers, 0);

    board.setVendorBehaviour(VendorBehaviour::swappedEcho());
    testbed.clearRequests();
    std::srand(seed);
    usbfun::EchoRun run = usbfun::echoUntilMismatch(10, device, 1000);
    EXPECT_TRUE(run.mismatch);
    EXPECT_EQ(run.iterations, 2);
    EXPECT_EQ(run.sent, values[1]);
    EXPECT_EQ(run.received, 2);
    EXPECT_EQ(run.echoed, ((values[1] & 0xFF) << 8) | (values[1] >> 8));
    EXPECT_EQ(testbed.vendorRequests().size(), 2u) << "nothing is sent after the mismatch";

    // A failed transfer leaves the buffer as the swapped reply left it: a
    // mismatch, with the failure as what the transfer returned.
    board.setVendorBehaviour(failing());
    std::srand(seed);
    usbfun::EchoRun failed = usbfun::echoUntilMismatch(3, device, 1000);
    EXPECT_TRUE(failed.mismatch);
    EXPECT_EQ(failed.iterations, 1);
    EXPECT_EQ(failed.received, -EPIPE);
    EXPECT_EQ(failed.shortReplies, 1);
    EXPECT_EQ(failed.failedTransfers, 1);
}

TEST(EchoUntilMismatch, WaitsForAHangingBoardOnlyAsLongAsAsked)
{
    Testbed testbed;
    Device& board = testbed.addBoard();
    VendorBehaviour hanging;
    hanging.kind = VendorBehaviour::Kind::Hang;
    board.setVendorBehaviour(hanging);
    usb_dev_handle* device = openBoard();
    HandleCloser closer(device);
    ASSERT_NE(device, nullptr);

    usbfun::EchoRun run = usbfun::echoUntilMismatch(3, device, 150);
    EXPECT_TRUE(run.mismatch);
    EXPECT_EQ(run.received, -ETIMEDOUT);
    std::vector<Request> sent = testbed.vendorRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].discarded) << "the host gave up on it";
    EXPECT_LT(sent[0].discardedAfterMs, 5000u) << "the default time-out was used";
}

INSTANTIATE_TEST_SUITE_P(Replies, EchoShortReplies,
                         testing::Values(ShortCase{"OneByte", echoOf(1), sameHighByte, 1, 0},
                                         ShortCase{"NoByte", echoOf(0), sameValue, 1, 0},
                                         ShortCase{"Failed", failing(), sameValue, 1, 1},
                                         ShortCase{"TwelveBytes", echoOf(12), any, 0, 0}),
                         caseName<ShortCase>);

} // namespace
