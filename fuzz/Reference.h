// What the device link must make of the board's replies, written out a
// second time in the plainest form, so that the fuzz targets can check the
// module's answer for every input and not only that it does not crash.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace reference {

// The text of a string-descriptor reply of which `reply` holds every byte
// that arrived. May hold zero bytes: a code unit 0x0000 becomes one.
inline std::string stringText(const std::vector<std::uint8_t>& reply)
{
    if (reply.size() < 2 || reply[1] != 3)
        return {};
    std::size_t usable = std::min<std::size_t>(reply[0], reply.size());
    std::string text;
    // Code unit 0 is the header (length and type); the text starts at unit 1.
    for (std::size_t unit = 1; unit < usable / 2; ++unit) {
        std::uint8_t low = reply[2 * unit];
        std::uint8_t high = reply[2 * unit + 1];
        text.push_back(high == 0 ? static_cast<char>(low) : '?');
    }
    return text;
}

// What a byte-wise comparison of zero-terminated strings sees of a text.
inline std::string asCString(const std::string& text)
{
    return text.substr(0, text.find('\0'));
}

// The result of a vendor request whose transfer returned `returned` and
// delivered `firstByte` first.
inline int vendorResult(int returned, std::uint8_t firstByte)
{
    return returned == 1 ? firstByte : -1;
}

} // namespace reference
