// Turning a raw string-descriptor reply into 8-bit text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "USBfunDetail.h"

namespace {

// The received count is kept apart from the reply's size, so that a case can make it disagree with
// the length byte in the reply's first position.
struct TextCase {
    const char* name;
    std::vector<unsigned char> reply;
    int received; // -1: the whole reply
    std::string text;
};

// The decoded text, including any zero byte it holds, up to its length.
std::string decode(const TextCase& c, int* length)
{
    // The filler makes reading too far visible: in "half a unit received", 'b' joined with 0xEE
    // would be a unit above 0xFF and add a question mark.
    std::vector<unsigned char> buffer(usbfun::kDescriptorBufferSize, 0xEE);
    std::copy(c.reply.begin(), c.reply.end(), buffer.begin());
    int received = c.received < 0 ? static_cast<int>(c.reply.size()) : c.received;
    char text[usbfun::kTextBufferSize];
    // With no zero byte in the buffer beforehand, the terminator checked below must have been
    // written by the decoder.
    std::fill(std::begin(text), std::end(text), 'X');
    *length = usbfun::decodeStringDescriptor(buffer.data(), received, text);
    EXPECT_GE(*length, 0);
    // Strictly less, because the zero byte needs a place after the text.
    EXPECT_LT(*length, usbfun::kTextBufferSize);
    EXPECT_EQ(text[*length], '\0') << "the text ends with a zero byte";
    return std::string(text, *length);
}

// The largest size a length byte can state: 2 header bytes, 126 units of 2 bytes and one odd byte
// make 255.
std::vector<unsigned char> longest()
{
    std::vector<unsigned char> reply{255, 3};
    for (int i = 0; i < 126; ++i) {
        reply.push_back('x');
        reply.push_back(0);
    }
    reply.push_back('y'); // the odd last byte belongs to no code unit
    return reply;
}

TEST(DescriptorText, DecodesCodeUnitsAsTheyArrived)
{
    // The smaller of the length byte and the received count sets the end, and half units are
    // dropped: length byte 10 with 6 received leaves 4 bytes, so "ab", and length byte 5 leaves 3,
    // so "a". Units arrive low byte first, so 0x41, 0x01 is 0x0141 and becomes a question mark,
    // not 'A'.
    const TextCase cases[] = {
        {"ascii", {8, 3, 'A', 0, 'V', 0, 'R', 0}, -1, "AVR"},
        {"latin-1 unit is that byte", {6, 3, 'C', 0, 0xE9, 0}, -1, "C\xE9"},
        {"unit above 0xFF is a question mark", {8, 3, 0x41, 0x01, 'o', 0, 0x7A, 0x01}, -1, "?o?"},
        {"unit 0x0100", {4, 3, 0x00, 0x01}, -1, "?"},
        {"zero unit stays in the text", {6, 3, 'a', 0, 0, 0}, -1, std::string("a\0", 2)},
        {"type byte not 3 gives empty text", {6, 2, 'a', 0, 'b', 0}, -1, ""},
        {"fewer bytes than the length byte", {10, 3, 'a', 0, 'b', 0}, 6, "ab"},
        {"half a unit received", {10, 3, 'a', 0, 'b'}, 5, "a"},
        {"more bytes than the length byte", {4, 3, 'a', 0, 'b', 0}, 6, "a"},
        {"odd length byte", {5, 3, 'a', 0, 'b', 0}, -1, "a"},
        {"language list", {4, 3, 0x09, 0x04}, -1, "?"},
        {"header only", {2, 3}, -1, ""},
        {"length byte 0", {0, 3, 'a', 0}, -1, ""},
        {"length byte 1", {1, 3, 'a', 0}, -1, ""},
        {"one byte received", {4, 3, 'a', 0}, 1, ""},
        {"nothing received", {4, 3, 'a', 0}, 0, ""},
        {"longest descriptor", longest(), -1, std::string(126, 'x')},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a value that no decoded text can have, so a length left unset fails.
        int length = -1;
        EXPECT_EQ(decode(c, &length), c.text);
        EXPECT_EQ(length, static_cast<int>(c.text.size()));
    }
}

} // namespace
