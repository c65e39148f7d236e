// How the simulated board shows a request, one line each.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "SimBoard.h"

namespace {

using simboard::Request;

// A request as the program sends it: 0xC0 means a vendor request to the device with data coming
// back, with room for 12 bytes. The expected lines leave out this usual length.
Request vendor(std::uint8_t request, std::uint16_t value)
{
    Request r;
    r.bmRequestType = 0xC0;
    r.bRequest = request;
    r.wValue = value;
    r.wLength = 12;
    return r;
}

Request numbered(Request::Kind kind, unsigned number)
{
    Request r;
    r.kind = kind;
    r.number = number;
    return r;
}

TEST(SimBoardRequest, DescribesEachRequestOnOneLine)
{
    // Index and length both differ from the usual ones, so both must be added to the line.
    Request odd = vendor(6, 5);
    odd.wIndex = 3;
    odd.wLength = 1;
    // A standard descriptor read: the high byte of 0x0301 is the string type 3, the low byte is
    // index 1, and wIndex carries the language.
    Request string;
    string.bmRequestType = 0x80;
    string.bRequest = 6;
    string.wValue = 0x0301;
    string.wIndex = 0x0409;
    string.wLength = 256;
    // Number 9 is the servo value only among vendor requests. With type 0x00 the same number must
    // be shown in raw form.
    Request other;
    other.bmRequestType = 0x00;
    other.bRequest = 9;
    other.wValue = 1;

    // The output pattern is a set of bits: 9 is 8 + 1 and names A+ and B-, 6 is 4 + 2 and names
    // the other two, and 15 names all four. Request 7 has no name, so its line goes without
    // brackets.
    const std::pair<Request, const char*> cases[] = {
        {vendor(6, 1785), "request 6 (step period) value 1785"},
        {vendor(1, 9), "request 1 (output pattern) value 9 (A+ B-)"},
        {vendor(1, 15), "request 1 (output pattern) value 15 (A+ A- B+ B-)"},
        {vendor(1, 6), "request 1 (output pattern) value 6 (A- B+)"},
        {vendor(1, 0), "request 1 (output pattern) value 0 (all off)"},
        {vendor(4, 2), "request 4 (stepping mode) value 2"},
        {vendor(5, 1), "request 5 (direction) value 1 (left)"},
        {vendor(5, 0), "request 5 (direction) value 0 (right)"},
        {vendor(9, 2055), "request 9 (servo value) value 2055"},
        {vendor(0, 4660), "request 0 (echo) value 4660"},
        {vendor(7, 3), "request 7 value 3"},
        {odd, "request 6 (step period) value 5 index 3 length 1"},
        {numbered(Request::Kind::SetConfiguration, 1), "set configuration 1"},
        {numbered(Request::Kind::ClaimInterface, 0), "claim interface 0"},
        {numbered(Request::Kind::ReleaseInterface, 0), "release interface 0"},
        {string, "get string descriptor 1 language 0x0409"},
        {other, "control type 0x00 request 9 value 0x0001 index 0x0000 length 0"},
    };
    for (const auto& [request, line] : cases)
        EXPECT_EQ(request.describe(), line);
}

} // namespace
