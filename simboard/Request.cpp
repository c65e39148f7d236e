/*
 * Renders a Request as one readable line. Request::describe() picks the wording by kind; control
 * transfers go on to describeControl(), which hands vendor requests to describeVendor(), names the
 * standard descriptor reads it knows and prints the rest as raw fields.
 */
#include <cstdarg>
#include <cstdio>
#include <string>

#include "Protocol.h"
#include "SimBoard.h"

namespace simboard {
namespace {

__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...)
{
    // vsnprintf() stops at 159 characters plus the terminator, so a longer line is cut short and
    // does not overrun the buffer.
    char line[160];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(line, sizeof line, pattern, args);
    va_end(args);
    return line;
}

std::string describeVendor(const Request& r)
{
    std::string line = protocol::describe(r.bRequest, r.wValue);
    // Index and length appear only when they differ from 0 and kReplySize, which keeps the usual
    // line short.
    if (r.wIndex != 0)
        line += format(" index %u", r.wIndex);
    if (r.wLength != protocol::kReplySize)
        line += format(" length %u", r.wLength);
    return line;
}

std::string describeControl(const Request& r)
{
    if (r.isVendor())
        return describeVendor(r);
    constexpr unsigned kGetDescriptor = 6;
    if (r.bmRequestType == 0x80 && r.bRequest == kGetDescriptor) {
        // wValue 0x0302 splits into type 3 and index 2, a string descriptor.
        unsigned type = r.wValue >> 8;
        unsigned index = r.wValue & 0xFF;
        if (type == 3)
            return format("get string descriptor %u language 0x%04X", index, r.wIndex);
        if (type == 1)
            return "get device descriptor";
        if (type == 2)
            return format("get configuration descriptor %u", index);
    }
    return format("control type 0x%02X request %u value 0x%04X index 0x%04X length %u",
                  r.bmRequestType, r.bRequest, r.wValue, r.wIndex, r.wLength);
}

} // namespace

std::string Request::describe() const
{
    switch (kind) {
    case Kind::Control:
        return describeControl(*this);
    case Kind::SetConfiguration:
        return format("set configuration %u", number);
    case Kind::ClaimInterface:
        return format("claim interface %u", number);
    case Kind::ReleaseInterface:
        return format("release interface %u", number);
    }
    return "unknown request";
}

} // namespace simboard
