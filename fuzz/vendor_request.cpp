// Fuzz target: the reply handling of wyslij_instrukcje.
//
// Input: a sequence of requests, each a request number byte, a 32-bit value,
// a reply-length code (ReplyLength.h) and the reply bytes. Each request must
// go out as the vendor request format says (type 0xC0, the value's low 16
// bits, index 0, 12 bytes, 5000 ms), and its result must be the single reply
// byte when exactly one arrived, -1 otherwise.
#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "Reference.h"
#include "ReplyLength.h"
#include "USBfun.h"
#include "USBfunDetail.h"
#include "UsbStandIn.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    int request = 0;
    int value = 0;
    int returned = 0;
    std::vector<std::uint8_t> delivered;
    standin::serve(standin::Board{}, [&](const standin::Setup& setup, char* bytes) {
        if (setup.requestType != usbfun::kVendorRequestType || setup.request != request ||
            setup.value != (value & 0xFFFF) || setup.index != 0 ||
            setup.size != protocol::kReplySize || setup.timeout != protocol::kRequestTimeoutMs)
            standin::fail("request %d value %d went out as type 0x%02X request %d value 0x%04X "
                          "index %d size %d timeout %d",
                          request, value, setup.requestType, setup.request, setup.value,
                          setup.index, setup.size, setup.timeout);
        delivered = in.bytes(static_cast<std::size_t>(bytesDelivered(returned, setup.size)));
        delivered.resize(static_cast<std::size_t>(bytesDelivered(returned, setup.size)));
        std::copy(delivered.begin(), delivered.end(), bytes);
        return returned;
    });
    usb_dev_handle* device = standin::openBoard();

    for (int sent = 0; !in.empty() && sent < 64; ++sent) {
        request = in.byte();
        value = in.int32();
        returned = replyLength(in.byte());
        const int result = wyslij_instrukcje(request, value, device);
        const int expected =
            reference::vendorResult(returned, delivered.empty() ? 0 : delivered[0]);
        if (result != expected)
            standin::fail("request %d: %d returned by the transfer gave %d, expected %d", request,
                          returned, result, expected);
        if (standin::counts().transfers != sent + 1)
            standin::fail("%d transfers for %d requests", standin::counts().transfers, sent + 1);
    }
    usb_close(device);
    return 0;
}
