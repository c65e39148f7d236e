/*
 * Opens a board through the libusb 0.1 calls and exchanges single control transfers with it.
 * Discovery rescans the busses, tries each device with matching IDs and reads its strings only
 * when names were given; the caller owns the handle it gets. A vendor request turns its reply into
 * one byte or -1. The echo test is layered: a loop gathers the counts for both rules and stops at
 * a mismatch, and a wrapper picks one count or ends the process.
 */
#include "USBfun.h"

#include <cstdlib>
#include <cstring>

#include "USBfunDetail.h"

// Which replies test_polaczenia() counts as short is fixed per program at
// build time (usb/CMakeLists.txt): Lumivor's copy ShortReplies, Ostrevan's
// FailedTransfers.
#ifndef USBFUN_ECHO_COUNT
#error "USBFUN_ECHO_COUNT must name the echo test's counting rule"
#endif

// The functions below don't read it; they work on the handle passed to them. attachBoard() fills
// it by giving its address to discovery.
usb_dev_handle* handle = nullptr;

namespace usbfun {

int readStringDescriptor(usb_dev_handle* device, int index, char* text, int timeoutMs)
{
    unsigned char reply[kDescriptorBufferSize];
    // The value holds the descriptor type in its high byte and the index in its low byte: index 2
    // gives 0x0302.
    int received = usb_control_msg(device, USB_ENDPOINT_IN | USB_TYPE_STANDARD | USB_RECIP_DEVICE,
                                   USB_REQ_GET_DESCRIPTOR, (USB_DT_STRING << 8) + index,
                                   protocol::kLanguageEnUs, reinterpret_cast<char*>(reply),
                                   sizeof reply, timeoutMs);
    if (received < 0) {
        text[0] = '\0';
        return received;
    }
    // The descriptor's length byte is at most 255, so no more than 126 characters and the zero are
    // written to text.
    return decodeStringDescriptor(reply, received, text);
}

namespace {

// A failed read is kept apart from a different name because discovery reports them with different
// codes.
enum class NameCheck { Matches, Differs, ReadFailed };

NameCheck checkName(usb_dev_handle* device, int index, const char* wanted, char* text)
{
    // Returns before any transfer, leaving text unwritten.
    if (wanted == nullptr)
        return NameCheck::Matches;
    if (readStringDescriptor(device, index, text) < 0)
        return NameCheck::ReadFailed;
    return std::strcmp(text, wanted) == 0 ? NameCheck::Matches : NameCheck::Differs;
}

} // namespace

EchoRun echoUntilMismatch(int iterations, usb_dev_handle* device, int timeoutMs)
{
    // One buffer for every iteration, never cleared: after a short reply the
    // comparison reads what an earlier reply left.
    unsigned char reply[protocol::kReplySize] = {};
    EchoRun run;
    for (int i = 0; i < iterations; ++i) {
        // Not seeded here, so a caller that calls srand() first gets a repeatable sequence.
        int value = protocol::wireValue(std::rand());
        int received = usb_control_msg(device, kVendorRequestType, protocol::kEcho, value, 0,
                                       reinterpret_cast<char*>(reply), sizeof reply, timeoutMs);
        ++run.iterations;
        // A failed transfer is negative and raises both counts; a reply of 0 or 1 bytes raises
        // only this one.
        if (isCountedEchoReply(received, EchoCount::ShortReplies))
            ++run.shortReplies;
        if (isCountedEchoReply(received, EchoCount::FailedTransfers))
            ++run.failedTransfers;
        // Low byte first: 1785 is 0x06F9 and arrives as F9 06.
        int echoed = reply[0] | (reply[1] << 8);
        if (echoed != value) {
            run.mismatch = true;
            run.sent = value;
            run.received = received;
            run.echoed = echoed;
            break;
        }
    }
    return run;
}

int echoTest(int iterations, usb_dev_handle* device, EchoCount rule)
{
    EchoRun run = echoUntilMismatch(iterations, device, protocol::kRequestTimeoutMs);
    // Checked before the count is used, so a returned count means that every value matched.
    if (run.mismatch)
        std::exit(1);
    return rule == EchoCount::ShortReplies ? run.shortReplies : run.failedTransfers;
}

} // namespace usbfun

int usbOpenDevice(usb_dev_handle** device, int vendor, const char* vendorName, int product,
                  const char* productName)
{
    using namespace usbfun;
    static int didUsbInit = 0;
    int result = USBOPEN_ERR_NOTFOUND;

    if (!didUsbInit) {
        didUsbInit = 1;
        usb_init();
    }
    // Busses come first: usb_find_devices() attaches each device to a bus that is already listed.
    usb_find_busses();
    usb_find_devices();

    for (usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next) {
        for (struct usb_device* dev = bus->devices; dev != nullptr; dev = dev->next) {
            if (dev->descriptor.idVendor != vendor || dev->descriptor.idProduct != product)
                continue;
            usb_dev_handle* opened = usb_open(dev);
            if (opened == nullptr) {
                // The walk goes on, and a later match may still succeed or replace this code: a
                // refused board followed by one with another name gives 1, not 2.
                result = USBOPEN_ERR_ACCESS;
                continue;
            }
            if (vendorName == nullptr && productName == nullptr) {
                *device = opened;
                return USBOPEN_SUCCESS;
            }

            char text[kTextBufferSize];
            NameCheck check = checkName(opened, dev->descriptor.iManufacturer, vendorName, text);
            // The product string is read only after the manufacturer matched, which lets both
            // share one buffer.
            if (check == NameCheck::Matches)
                check = checkName(opened, dev->descriptor.iProduct, productName, text);
            if (check == NameCheck::Matches) {
                *device = opened;
                return USBOPEN_SUCCESS;
            }
            result = check == NameCheck::ReadFailed ? USBOPEN_ERR_IO : USBOPEN_ERR_NOTFOUND;
            // Closed before the next candidate, so a rejected device never stays open.
            usb_close(opened);
        }
    }
    return result;
}

int nawiaz_kontakt(usb_dev_handle** device, int vendor, const char* vendorName, int product,
                   const char* productName)
{
    return usbOpenDevice(device, vendor, vendorName, product, productName);
}

int wyslij_instrukcje(int request, int value, usb_dev_handle* device)
{
    using namespace usbfun;
    unsigned char reply[protocol::kReplySize];
    int received =
        usb_control_msg(device, kVendorRequestType, request, protocol::wireValue(value), 0,
                        reinterpret_cast<char*>(reply), sizeof reply, protocol::kRequestTimeoutMs);
    // reply[0] is read only when one byte arrived, since the buffer starts uninitialised.
    return received == 1 ? reply[0] : -1;
}

int test_polaczenia(int iterations, usb_dev_handle* device)
{
    // The macro expands to an enumerator's name, so an unknown rule doesn't compile.
    return usbfun::echoTest(iterations, device, usbfun::EchoCount::USBFUN_ECHO_COUNT);
}
