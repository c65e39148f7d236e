// The echo test through the device link against the simulated board,
// under both counting rules.
#include <gtest/gtest.h>

#include <atomic>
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

INSTANTIATE_TEST_SUITE_P(Replies, EchoShortReplies,
                         testing::Values(ShortCase{"OneByte", echoOf(1), sameHighByte, 1, 0},
                                         ShortCase{"NoByte", echoOf(0), sameValue, 1, 0},
                                         ShortCase{"Failed", failing(), sameValue, 1, 1},
                                         ShortCase{"TwelveBytes", echoOf(12), any, 0, 0}),
                         caseName<ShortCase>);

} // namespace
