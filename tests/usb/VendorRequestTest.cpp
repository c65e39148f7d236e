// One vendor request through the device link to the simulated board.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "SimBoard.h"
#include "USBfun.h"
#include "UsbCompat.h"
#include "UsbTestSupport.h"

namespace {

using namespace usbtest;
using simboard::Request;
using simboard::Testbed;
using simboard::VendorBehaviour;

// Compares the packets the simulated board recorded, not what the calls return, so a wrong field
// shows up even where the reply would hide it.
TEST(VendorRequest, SetupPacketCarriesTheLow16BitsOfTheValue)
{
    struct Case {
        int request;
        int value;
        std::uint16_t wValue;
    };
    // Values outside 0..65535 show the cut to 16 bits: 600000 - 9 * 65536 = 10176, -1 has all its
    // low bits set and gives 0xFFFF, and 65536 wraps to 0.
    const Case cases[] = {
        {6, 1785, 1785}, {6, 600000, 10176}, {9, -1, 0xFFFF},    {6, 0, 0},
        {9, 1500, 1500}, {1, 65536, 0},      {0, 65535, 0xFFFF},
    };
    Testbed testbed;
    testbed.addBoard();
    usb_dev_handle* device = openBoard();
    HandleCloser closer(device);
    ASSERT_NE(device, nullptr);

    for (const Case& c : cases)
        wyslij_instrukcje(c.request, c.value, device);

    std::vector<Request> sent = testbed.vendorRequests();
    // Has to hold before the loop, which pairs each recorded request with the case at the same
    // index.
    ASSERT_EQ(sent.size(), std::size(cases));
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(cases[i].request) + " value " +
                     std::to_string(cases[i].value));
        // 0x80 (device to host) | 0x40 (vendor) | 0 (the device as recipient).
        EXPECT_EQ(sent[i].bmRequestType, 0xC0);
        EXPECT_EQ(sent[i].bRequest, cases[i].request);
        EXPECT_EQ(sent[i].wValue, cases[i].wValue);
        EXPECT_EQ(sent[i].wIndex, 0);
        EXPECT_EQ(sent[i].wLength, 12);
    }
}

TEST(VendorRequest, GivesTheReplyByteOnlyWhenExactlyOneArrived)
{
    struct Case {
        const char* name;
        VendorBehaviour::Kind kind;
        std::vector<std::uint8_t> reply;
        int result;
    };
    // A reply byte of 0xFF must come back as 255; taken as a signed char it would be -1 and look
    // like a failure.
    const Case cases[] = {
        {"one byte", VendorBehaviour::Kind::Reply, {42}, 42},
        {"one byte above 127", VendorBehaviour::Kind::Reply, {0xFF}, 255},
        {"no byte", VendorBehaviour::Kind::Reply, {}, -1},
        {"two bytes", VendorBehaviour::Kind::Reply, {42, 0}, -1},
        {"twelve bytes", VendorBehaviour::Kind::Reply, std::vector<std::uint8_t>(12, 42), -1},
        {"failed transfer", VendorBehaviour::Kind::Fail, {42}, -1},
    };
    Testbed testbed;
    simboard::Device& board = testbed.addBoard();
    usb_dev_handle* device = openBoard();
    HandleCloser closer(device);
    ASSERT_NE(device, nullptr);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VendorBehaviour behaviour;
        behaviour.kind = c.kind;
        behaviour.reply = c.reply;
        // Set anew before each request, so one open handle serves every case.
        board.setVendorBehaviour(behaviour);
        EXPECT_EQ(wyslij_instrukcje(6, 1785, device), c.result);
    }
    // One transfer per call, also where the result is -1: neither a failure nor a reply of the
    // wrong length is retried.
    EXPECT_EQ(testbed.vendorRequests().size(), std::size(cases));
}

TEST(VendorRequest, TheCallersWorkRunsWhileARequestWaitsAndChangesNothingOfIt)
{
    Testbed testbed;
    simboard::Device& board = testbed.addBoard();
    usb_dev_handle* device = openBoard();
    HandleCloser closer(device);
    ASSERT_NE(device, nullptr);
    VendorBehaviour hanging;
    hanging.kind = VendorBehaviour::Kind::Hang;
    board.setVendorBehaviour(hanging);

    // Readable from the start: the work is due in the transfer's first wait,
    // and once it has read the byte nothing more is.
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK), 0);
    ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
    int runs = 0;
    usbcompat::whileTransfersWait({[&] {
                                       return pollfd{pipeFds[0], POLLIN, 0};
                                   },
                                   [&] {
                                       char byte = 0;
                                       runs += read(pipeFds[0], &byte, 1) == 1 ? 1 : 0;
                                   }});
    char reply[1] = {};
    EXPECT_EQ(usb_control_msg(device, 0xC0, 6, 1785, 0, reply, 1, 200), -ETIMEDOUT);
    EXPECT_EQ(runs, 1);
    std::vector<Request> sent = testbed.vendorRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].discarded) << "given up at its own time-out";

    // Without the work, a wait watches no more than the transfer.
    usbcompat::whileTransfersWait({});
    ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
    EXPECT_EQ(usb_control_msg(device, 0xC0, 6, 1785, 0, reply, 1, 200), -ETIMEDOUT);
    EXPECT_EQ(runs, 1);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

} // namespace
