#include <cstdarg>
#include <cstdio>
#include <string>

#include "SimBoard.h"

namespace simboard {
namespace {

const char* vendorRequestName(unsigned request)
{
    switch (request) {
    case 0:
        return "echo";
    case 1:
        return "output pattern";
    case 4:
        return "stepping mode";
    case 5:
        return "direction";
    case 6:
        return "step period";
    case 9:
        return "servo value";
    default:
        return nullptr;
    }
}

// The outputs switched on by an output pattern: bit 3 A+, bit 2 B+, bit 1
// A-, bit 0 B-.
std::string outputPatternText(unsigned value)
{
    if (value > 15)
        return {};
    if (value == 0)
        return " (all off)";
    struct Output {
        unsigned bit;
        const char* name;
    };
    const Output outputs[] = {{8, "A+"}, {2, "A-"}, {4, "B+"}, {1, "B-"}};
    std::string text;
    for (const Output& output : outputs) {
        if (value & output.bit)
            text += text.empty() ? std::string(" (") + output.name : std::string(" ") + output.name;
    }
    return text + ")";
}

std::string directionText(unsigned value)
{
    if (value == 0)
        return " (right)";
    if (value == 1)
        return " (left)";
    return {};
}

__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...)
{
    char line[160];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(line, sizeof line, pattern, args);
    va_end(args);
    return line;
}

std::string describeVendor(const Request& r)
{
    std::string line = format("request %u", r.bRequest);
    if (const char* name = vendorRequestName(r.bRequest))
        line += std::string(" (") + name + ")";
    line += format(" value %u", r.wValue);
    if (r.bRequest == 1)
        line += outputPatternText(r.wValue);
    else if (r.bRequest == 5)
        line += directionText(r.wValue);
    if (r.wIndex != 0)
        line += format(" index %u", r.wIndex);
    if (r.wLength != 12)
        line += format(" length %u", r.wLength);
    return line;
}

std::string describeControl(const Request& r)
{
    if (r.isVendor())
        return describeVendor(r);
    constexpr unsigned kGetDescriptor = 6;
    if (r.bmRequestType == 0x80 && r.bRequest == kGetDescriptor) {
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
