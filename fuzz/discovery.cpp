// Fuzz target: discovery with names, against one board whose string replies
// come from the input.
//
// Input: a flags byte, the board's two string indexes, the wanted
// manufacturer and product names (length-prefixed), then one reply per
// string-descriptor request: a code byte (0xFF: the transfer fails, 0xFE: it
// times out, otherwise a byte count) and that many reply bytes.
// The result code, the caller's handle variable, the opens and closes, and
// the requests sent are all checked against what the board and the names
// call for.
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "Reference.h"
#include "USBfun.h"
#include "USBfunDetail.h"
#include "UsbStandIn.h"

namespace {

enum Flags : std::uint8_t {
    kCallNawiazKontakt = 1 << 0,
    kNoNames = 1 << 1,
    kUnopenable = 1 << 2,
    kOtherVendor = 1 << 3,
    kOtherProduct = 1 << 4,
};

struct Reply {
    int returned = 0; // what usb_control_msg returns
    std::vector<std::uint8_t> bytes;
};

Reply readReply(FuzzInput& in)
{
    std::uint8_t code = in.byte();
    if (code == 0xFF)
        return {-EPIPE, {}};
    if (code == 0xFE)
        return {-ETIMEDOUT, {}};
    Reply reply;
    reply.bytes = in.bytes(code);
    reply.returned = static_cast<int>(reply.bytes.size());
    return reply;
}

struct Outcome {
    int result = USBOPEN_ERR_NOTFOUND;
    int opens = 0;
    int closes = 0;
    std::vector<int> indexesRead; // string indexes requested, in order
};

// The walk over the one device, as discovery must do it.
Outcome expectedOutcome(const standin::Board& board, bool idsMatch, bool names,
                        const std::string& wantedManufacturer, const std::string& wantedProduct,
                        const std::vector<Reply>& replies)
{
    Outcome out;
    if (!idsMatch)
        return out;
    out.opens = 1;
    if (!board.openable) {
        out.result = USBOPEN_ERR_ACCESS;
        return out;
    }
    if (!names) {
        out.result = USBOPEN_SUCCESS;
        return out;
    }
    const int indexes[2] = {board.iManufacturer, board.iProduct};
    const std::string* wanted[2] = {&wantedManufacturer, &wantedProduct};
    for (int i = 0; i < 2; ++i) {
        out.indexesRead.push_back(indexes[i]);
        const Reply& reply = replies[i];
        if (reply.returned < 0) {
            out.result = USBOPEN_ERR_IO;
            out.closes = 1;
            return out;
        }
        std::string text = reference::asCString(reference::stringText(reply.bytes));
        if (text != reference::asCString(*wanted[i])) {
            out.result = USBOPEN_ERR_NOTFOUND;
            out.closes = 1;
            return out;
        }
    }
    out.result = USBOPEN_SUCCESS;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const std::uint8_t flags = in.byte();
    standin::Board board;
    board.iManufacturer = in.byte();
    board.iProduct = in.byte();
    board.openable = (flags & kUnopenable) == 0;
    const int vendor = board.vendor;
    const int product = board.product;
    if (flags & kOtherVendor)
        board.vendor ^= 0x0100;
    if (flags & kOtherProduct)
        board.product ^= 0x0001;
    const bool names = (flags & kNoNames) == 0;
    const std::string wantedManufacturer = in.text(200);
    const std::string wantedProduct = in.text(200);
    const std::vector<Reply> replies = {readReply(in), readReply(in)};

    std::vector<int> indexesRead;
    standin::serve(board, [&](const standin::Setup& setup, char* bytes) {
        const int index = setup.value - 0x0300;
        if (setup.requestType != 0x80 || setup.request != 6 || index < 0 || index > 0xFF ||
            setup.index != 0x0409 || setup.size != usbfun::kDescriptorBufferSize ||
            setup.timeout != protocol::kStringTimeoutMs)
            standin::fail("unexpected request type 0x%02X request %d value 0x%04X index 0x%04X "
                          "size %d timeout %d",
                          setup.requestType, setup.request, setup.value, setup.index, setup.size,
                          setup.timeout);
        if (indexesRead.size() >= replies.size())
            standin::fail("more than two string reads for one device");
        const Reply& reply = replies[indexesRead.size()];
        indexesRead.push_back(index);
        std::copy(reply.bytes.begin(), reply.bytes.end(), bytes);
        return reply.returned;
    });

    // The caller's handle variable starts with a value that must survive
    // every failed call.
    static char untouched;
    usb_dev_handle* const before = reinterpret_cast<usb_dev_handle*>(&untouched);
    usb_dev_handle* device = before;
    const char* manufacturerArg = names ? wantedManufacturer.c_str() : nullptr;
    const char* productArg = names ? wantedProduct.c_str() : nullptr;
    const int result = (flags & kCallNawiazKontakt)
                           ? nawiaz_kontakt(&device, vendor, manufacturerArg, product, productArg)
                           : usbOpenDevice(&device, vendor, manufacturerArg, product, productArg);

    const Outcome expected =
        expectedOutcome(board, vendor == board.vendor && product == board.product, names,
                        wantedManufacturer, wantedProduct, replies);
    const standin::Counts& counts = standin::counts();
    if (result != expected.result)
        standin::fail("result %d, expected %d", result, expected.result);
    if (counts.inits != 1 || counts.busScans != 1 || counts.deviceScans != 1)
        standin::fail("%d library inits in the process, %d bus and %d device scans in this call",
                      counts.inits, counts.busScans, counts.deviceScans);
    if (counts.opens != expected.opens || counts.closes != expected.closes)
        standin::fail("%d opens and %d closes, expected %d and %d", counts.opens, counts.closes,
                      expected.opens, expected.closes);
    if (indexesRead != expected.indexesRead)
        standin::fail("%zu string reads, expected %zu (or other indexes)", indexesRead.size(),
                      expected.indexesRead.size());
    if (result == USBOPEN_SUCCESS) {
        if (device == before || device == nullptr)
            standin::fail("success without a handle stored");
        usb_close(device); // the stand-in checks that it is the open handle
    } else if (device != before) {
        standin::fail("the caller's handle variable changed on result %d", result);
    }
    return 0;
}
