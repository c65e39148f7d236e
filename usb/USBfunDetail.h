// Pieces of the device link that are pure computation or that differ between
// the two programs' builds; kept apart so they can be tested directly.
#pragma once

#include "Protocol.h"
#include "usb.h"

namespace usbfun {

constexpr int kVendorRequestType = USB_ENDPOINT_IN | USB_TYPE_VENDOR | USB_RECIP_DEVICE;
static_assert(kVendorRequestType == protocol::kRequestType);
constexpr int kDescriptorBufferSize = 256;
constexpr int kTextBufferSize = 256;

// Turns a raw string-descriptor reply of which `received` bytes arrived into
// zero-terminated 8-bit text: each UTF-16LE code unit up to 0x00FF becomes
// that byte, every higher one a '?'. A reply whose type byte is not 3 gives
// the empty text. `text` must hold kTextBufferSize bytes. Returns the number
// of characters written before the terminating zero.
int decodeStringDescriptor(const unsigned char* reply, int received, char* text);

// Which echo replies count as short: the switch program counts every reply
// of fewer than two bytes, the controller program only failed transfers.
enum class EchoCount { ShortReplies, FailedTransfers };

constexpr bool isCountedEchoReply(int received, EchoCount rule)
{
    return rule == EchoCount::ShortReplies ? received <= 1 : received < 0;
}

// The echo test with an explicit counting rule; test_polaczenia() uses the
// rule its program was built with. Ends the process with status 1 on the
// first mismatch.
int echoTest(int iterations, usb_dev_handle* device, EchoCount rule);

// What the echo loop saw: the replies each rule counts, and the first
// iteration whose reply did not carry its test value.
struct EchoRun {
    int iterations = 0;      // iterations made, the mismatching one included
    int shortReplies = 0;    // replies of fewer than two bytes, failures included
    int failedTransfers = 0; // transfers that failed (a negative result)
    bool mismatch = false;
    // Of the mismatching iteration: the test value, what the transfer
    // returned (bytes received or a negative errno value) and the value the
    // first two bytes of the reply buffer then held.
    int sent = 0;
    int received = 0;
    int echoed = 0;
};

// The echo test's loop, the same values and the same comparison, that stops
// at the first mismatch and reports it instead of ending the process; each
// transfer waits at most `timeoutMs`.
EchoRun echoUntilMismatch(int iterations, usb_dev_handle* device, int timeoutMs);

// Reads string descriptor `index` in US English into `text` (kTextBufferSize
// bytes) as discovery does, by decodeStringDescriptor()'s 8-bit rule,
// waiting at most `timeoutMs` (discovery's 1000 ms unless given). Returns
// the text's length, or the transfer's negative errno value when it failed
// or timed out.
int readStringDescriptor(usb_dev_handle* device, int index, char* text,
                         int timeoutMs = protocol::kStringTimeoutMs);

} // namespace usbfun
