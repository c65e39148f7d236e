// What `avrusb stop` does on the wire, with nothing but libusb-1.0: the
// baseline of its start-to-exit figures. It initialises the library, takes
// one device list, opens the first device with the board's IDs that opens,
// claims interface 0, sends request 6 with value 0 in the protocol's format
// (type 0xC0, index 0, 12 bytes, the request time-out), releases the
// interface, closes the board and ends the library. Exits with 0 when the
// transfer went through, 3 without a board, 6 when the transfer failed, 1
// otherwise; prints nothing on success.
//
// Run it with a testbed's child environment.
#include <libusb.h>

#include <cstdio>

#include "Protocol.h"

namespace {

libusb_device_handle* openFirstBoard(libusb_context* context)
{
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    libusb_device_handle* opened = nullptr;
    for (ssize_t i = 0; i < count && opened == nullptr; ++i) {
        libusb_device_descriptor descriptor;
        if (libusb_get_device_descriptor(list[i], &descriptor) != 0 ||
            descriptor.idVendor != protocol::kVendorId ||
            descriptor.idProduct != protocol::kProductId)
            continue;
        if (libusb_open(list[i], &opened) != 0)
            opened = nullptr;
    }
    if (count >= 0)
        libusb_free_device_list(list, 1);
    return opened;
}

int stop(libusb_context* context)
{
    libusb_device_handle* board = openFirstBoard(context);
    if (board == nullptr) {
        std::fputs("bench_bare_stop: no board\n", stderr);
        return 3;
    }
    int status = 1;
    if (libusb_claim_interface(board, 0) == 0) {
        unsigned char reply[protocol::kReplySize];
        const int sent =
            libusb_control_transfer(board, protocol::kRequestType, protocol::kStepPeriod,
                                    protocol::wireValue(protocol::kStop), 0, reply, sizeof reply,
                                    protocol::kRequestTimeoutMs);
        status = sent >= 0 ? 0 : 6;
        if (sent < 0)
            std::fprintf(stderr, "bench_bare_stop: %s\n", libusb_error_name(sent));
        libusb_release_interface(board, 0);
    } else {
        std::fputs("bench_bare_stop: cannot claim interface 0\n", stderr);
    }
    libusb_close(board);
    return status;
}

} // namespace

int main()
{
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0) {
        std::fputs("bench_bare_stop: libusb_init() failed\n", stderr);
        return 1;
    }
    const int status = stop(context);
    libusb_exit(context);
    return status;
}
