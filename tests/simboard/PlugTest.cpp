// Pulling the simulated board out and putting it back while a program
// holds it, through the device link in this process.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "SimBoard.h"
#include "USBfun.h"
#include "UsbTestSupport.h"

namespace {

using namespace usbtest;
using simboard::Device;
using simboard::Testbed;
using simboard::VendorBehaviour;

usb_dev_handle* discover()
{
    usb_dev_handle* device = untouchedHandle();
    int result = usbOpenDevice(&device, kVendor, nullptr, kProduct, nullptr);
    return result == 0 ? device : nullptr;
}

TEST(SimBoardPlug, UnpluggedBoardFailsOldHandlesAndReturnsForNewOnes)
{
    Testbed testbed;
    Device& board = testbed.addBoard();
    usb_dev_handle* before = discover();
    HandleCloser beforeCloser(before);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(wyslij_instrukcje(6, 1785, before), 0);

    board.unplug();
    EXPECT_FALSE(board.present());
    EXPECT_EQ(wyslij_instrukcje(6, 1785, before), -1);
    EXPECT_EQ(discover(), nullptr) << "the scan still finds the pulled board";

    board.replug();
    EXPECT_EQ(wyslij_instrukcje(6, 1785, before), -1) << "a handle from before works again";
    usb_dev_handle* after = discover();
    HandleCloser afterCloser(after);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(wyslij_instrukcje(6, 1785, after), 0);
    EXPECT_EQ(testbed.vendorRequests().size(), 4u) << "every request reached the board";
}

TEST(SimBoardPlug, BoardPullsItselfAfterAnsweringTheGivenNumber)
{
    Testbed testbed;
    Device& board = testbed.addBoard();
    VendorBehaviour behaviour;
    behaviour.reply = {7};
    behaviour.unplugAfter = 2;
    board.setVendorBehaviour(behaviour);
    usb_dev_handle* device = discover();
    HandleCloser deviceCloser(device);
    ASSERT_NE(device, nullptr);

    EXPECT_EQ(wyslij_instrukcje(1, 9, device), 7);
    EXPECT_EQ(wyslij_instrukcje(1, 9, device), 7);
    EXPECT_EQ(wyslij_instrukcje(1, 9, device), -1);
    EXPECT_FALSE(board.present());
}

// A request the board leaves unanswered ends as soon as the board is
// pulled, with the device gone, not at its time-out.
TEST(SimBoardPlug, APullEndsAHangingRequestAtOnce)
{
    Testbed testbed;
    Device& board = testbed.addBoard();
    VendorBehaviour hang;
    hang.kind = VendorBehaviour::Kind::Hang;
    board.setVendorBehaviour(hang);
    usb_dev_handle* device = discover();
    HandleCloser deviceCloser(device);
    ASSERT_NE(device, nullptr);

    std::thread puller([&] {
        if (testbed.waitForVendorRequests(1, kWait))
            board.unplug();
    });
    char reply[12];
    // A time-out far beyond the test's own waits: only the pull can end it
    // in time.
    const int result = usb_control_msg(device, 0xC0, 6, 1785, 0, reply, sizeof reply, 60000);
    puller.join();
    EXPECT_EQ(result, -ENODEV);
    ASSERT_EQ(testbed.vendorRequests().size(), 1u);
    EXPECT_FALSE(testbed.vendorRequests()[0].discarded) << "not given up by the host";
}

} // namespace
