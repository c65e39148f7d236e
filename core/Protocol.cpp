/*
 * Puts requests into words: describe() takes the name from requestName() and explains the value
 * only for output patterns and directions.
 */
#include "Protocol.h"

#include "Outputs.h"

namespace protocol {

const char* requestName(int request)
{
    switch (request) {
    case kEcho:
        return "echo";
    case kOutputPattern:
        return "output pattern";
    case kSteppingMode:
        return "stepping mode";
    case kDirection:
        return "direction";
    case kStepPeriod:
        return "step period";
    case kServo:
        return "servo value";
    default:
        // describe() tests for this null and then leaves the bracketed name out.
        return nullptr;
    }
}

std::string describe(int request, unsigned value)
{
    std::string line = "request " + std::to_string(request);
    if (const char* name = requestName(request))
        line += std::string(" (") + name + ")";
    line += " value " + std::to_string(value);
    if (request == kOutputPattern && value <= outputs::kAllOn)
        line += " (" + outputs::names(static_cast<int>(value)) + ")";
    else if (request == kDirection && value == kRight)
        line += " (right)";
    else if (request == kDirection && value == kLeft)
        line += " (left)";
    // A pattern above 15, or a direction other than 0 and 1, keeps its bare number.
    return line;
}

} // namespace protocol
