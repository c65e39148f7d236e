// Fuzz target: turning a raw string-descriptor reply into 8-bit text.
//
// The input is the reply as it arrived (at most the 256 bytes the module
// asks for). It is handed over in a buffer of exactly that size, so a read
// of a byte that did not arrive is caught by AddressSanitizer, and the text
// is checked against the reference decoding.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Reference.h"
#include "USBfunDetail.h"
#include "UsbStandIn.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::size_t received = std::min<std::size_t>(size, usbfun::kDescriptorBufferSize);
    std::unique_ptr<unsigned char[]> reply(new unsigned char[received]);
    std::memcpy(reply.get(), data, received);
    std::unique_ptr<char[]> text(new char[usbfun::kTextBufferSize]);
    std::memset(text.get(), '#', usbfun::kTextBufferSize);

    int length =
        usbfun::decodeStringDescriptor(reply.get(), static_cast<int>(received), text.get());

    std::string expected = reference::stringText(std::vector<std::uint8_t>(data, data + received));
    if (length != static_cast<int>(expected.size()))
        standin::fail("decoded length %d, expected %zu", length, expected.size());
    if (std::memcmp(text.get(), expected.data(), expected.size()) != 0)
        standin::fail("decoded text differs from the reference");
    if (text[length] != '\0')
        standin::fail("decoded text of %d characters is not zero-terminated", length);
    return 0;
}
