// Claiming the simulated board's interfaces from two opens of its node, as
// two programs do: an interface belongs to one open at a time.
#include <gtest/gtest.h>

#include <cerrno>

#include "SimBoard.h"
#include "USBfun.h"
#include "UsbCompat.h"
#include "UsbTestSupport.h"

namespace {

using namespace usbtest;
using simboard::Device;
using simboard::Request;
using simboard::Testbed;

// A second open of the board behind `first`.
usb_dev_handle* openAgain(usb_dev_handle* first)
{
    usb_device* dev = usbcompat::deviceOf(first);
    return dev != nullptr ? usb_open(dev) : nullptr;
}

// The board opened twice, as by two programs.
class SimBoardTwoOpens : public ::testing::Test {
protected:
    void SetUp() override
    {
        testbed.addBoard();
        first = openBoard();
        ASSERT_NE(first, nullptr);
        second = openAgain(first);
        ASSERT_NE(second, nullptr);
    }
    void TearDown() override
    {
        for (usb_dev_handle* open : {second, first})
            if (open != nullptr)
                usb_close(open);
    }

    Testbed testbed;
    usb_dev_handle* first = nullptr;
    usb_dev_handle* second = nullptr;
};

TEST_F(SimBoardTwoOpens, AnInterfaceHeldByOneOpenIsBusyForAnother)
{
    EXPECT_EQ(usb_claim_interface(first, 0), 0);
    EXPECT_EQ(usb_claim_interface(second, 0), -EBUSY);
    EXPECT_EQ(usb_claim_interface(second, 1), 0) << "another interface is free";
    EXPECT_EQ(usb_release_interface(first, 0), 0);
    EXPECT_EQ(usb_claim_interface(second, 0), 0);
    EXPECT_EQ(usb_claim_interface(first, 0), -EBUSY);

    int claims = 0;
    for (const Request& r : testbed.requests())
        claims += r.kind == Request::Kind::ClaimInterface;
    EXPECT_EQ(claims, 5) << "refused claims are recorded too";
}

TEST(SimBoardClaim, ClosingOrPullingTheHolderFreesTheInterface)
{
    Testbed testbed;
    Device& board = testbed.addBoard();
    usb_dev_handle* holder = openBoard();
    ASSERT_NE(holder, nullptr);
    usb_dev_handle* other = openAgain(holder);
    HandleCloser otherCloser(other);
    ASSERT_NE(other, nullptr);

    ASSERT_EQ(usb_claim_interface(holder, 0), 0);
    usb_close(holder);
    ASSERT_TRUE(board.waitForProgramCloses(1, kWait));
    EXPECT_EQ(usb_claim_interface(other, 0), 0);

    // The claim of an open from before the board was pulled is gone with it.
    board.unplug();
    board.replug();
    usb_dev_handle* after = openBoard();
    HandleCloser afterCloser(after);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(usb_claim_interface(after, 0), 0);
}

// The configuration is the device's, for every open of it: it cannot change
// while any open holds an interface, not even the holder's own.
TEST_F(SimBoardTwoOpens, TheConfigurationStaysWhileAnInterfaceIsHeld)
{
    EXPECT_EQ(usb_set_configuration(second, 1), 0) << "free: the same configuration again";
    ASSERT_EQ(usb_claim_interface(first, 0), 0);
    EXPECT_EQ(usb_set_configuration(second, 1), -EBUSY);
    EXPECT_EQ(usb_set_configuration(first, 1), -EBUSY);
    ASSERT_EQ(usb_release_interface(first, 0), 0);
    EXPECT_EQ(usb_set_configuration(second, 1), 0);
    EXPECT_EQ(usb_set_configuration(second, 2), -ENOENT) << "no such configuration";
}

// A board without a configuration (the hub could not power it, or a program
// set configuration 0) has no interface to claim until one is selected.
TEST(SimBoardClaim, AnUnconfiguredBoardHasNoInterfaceUntilConfigured)
{
    Testbed testbed;
    simboard::DeviceSpec spec;
    spec.configured = false;
    Device& board = testbed.addBoard(spec);
    usb_dev_handle* device = openBoard();
    HandleCloser closer(device);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(usb_claim_interface(device, 0), -ENOENT);
    EXPECT_EQ(usb_set_configuration(device, 1), 0);
    EXPECT_EQ(usb_claim_interface(device, 0), 0);
    ASSERT_EQ(usb_release_interface(device, 0), 0);
    EXPECT_EQ(usb_set_configuration(device, 0), 0);
    EXPECT_EQ(usb_claim_interface(device, 0), -ENOENT);

    // Plugged in again, it comes up as it did.
    usb_set_configuration(device, 1);
    board.unplug();
    board.replug();
    usb_dev_handle* after = openBoard();
    HandleCloser afterCloser(after);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(usb_claim_interface(after, 0), -ENOENT);
}

} // namespace
