#include <cstdio>

#include "Json.h"
#include "Motor.h"
#include "Output.h"
#include "Outputs.h"
#include "Protocol.h"

namespace avrusb {
namespace {

std::string hexBytes(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    char digits[4];
    for (std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += (text.empty() ? "" : " ") + std::string(digits);
    }
    return text;
}

// A device's string for a terminal: UTF-8, control characters as \xNN.
std::string printable(const std::string& latin1)
{
    std::string shown;
    for (char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || (byte >= 0x7F && byte < 0xA0)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else {
            shown += json::fromLatin1(std::string(1, c));
        }
    }
    return "\"" + shown + "\"";
}

std::string shownString(const std::optional<std::string>& text, int error)
{
    if (text)
        return printable(*text);
    return error != 0 ? "(unreadable: " + failureReason(error, protocol::kStringTimeoutMs) + ")"
                      : "(not read)";
}

std::string motionText(const Invocation& inv)
{
    const int period = motor::stepPeriod(inv.rpm, inv.steps, inv.mode);
    std::string text = "step period " + std::to_string(period);
    const int unlimited = motor::unlimitedStepPeriod(inv.rpm, inv.steps, inv.mode);
    if (unlimited > motor::kMaxStepPeriod)
        text += " (limited from " + std::to_string(unlimited) + ")";
    else if (period == 0)
        text += " (the motor stands)";
    return text + ", achievable speed " + motor::achievableSpeedText(inv.rpm, inv.steps, inv.mode) +
           " rpm\n";
}

std::string listText(const Report& report)
{
    if (report.listed.empty())
        return "";
    std::string text = "BUS:DEV  PORT      NODE                  ACCESS          MANUFACTURER, "
                       "PRODUCT\n";
    auto pad = [](std::string s, std::size_t width) {
        if (s.size() < width)
            s.resize(width, ' ');
        return s + "  ";
    };
    const ListedDevice* chosen = nullptr;
    for (const ListedDevice& d : report.listed) {
        char busDev[16];
        std::snprintf(busDev, sizeof busDev, "%03d:%03d", d.place.bus, d.place.device);
        std::string line = pad(busDev, 7) + pad(d.place.port, 8) + pad(d.place.node, 20) +
                           pad(accessName(d.access), 14);
        if (d.access == Access::Ok || d.access == Access::Busy)
            line += shownString(d.manufacturer, d.manufacturerError) + ", " +
                    shownString(d.product, d.productError);
        else
            line += "(not read)";
        if (d.chosen) {
            line += "  <- taken";
            chosen = &d;
        }
        text += line + "\n";
    }
    if (chosen != nullptr)
        text += "The dialog programs, and avrusb without --device, take the board at " +
                describe(chosen->place) + ".\n";
    return text;
}

} // namespace

std::string errorLine(const Failure& failure)
{
    return "avrusb: " + failure.message + "\n";
}

std::string textOutput(const Report& report)
{
    const Invocation& inv = report.invocation;
    if (inv.command == Command::List)
        return listText(report);
    if (report.failure)
        return "";
    switch (inv.command) {
    case Command::Turn:
    case Command::Speed:
        return motionText(inv);
    case Command::Servo:
        return "servo value " + std::to_string(protocol::servoValue(inv.servoPosition)) + "\n";
    case Command::Outputs:
        return "pattern " + std::to_string(inv.pattern) + " (" + patternBits(inv.pattern) +
               "): " + outputs::names(inv.pattern) + "\n";
    case Command::Echo:
        if (!report.echo)
            return "";
        return "echo: " + std::to_string(report.echo->iterations) + " of " +
               std::to_string(report.echo->count) + " values came back; " +
               std::to_string(report.echo->shortReplies) + " short replies, " +
               std::to_string(report.echo->failedTransfers) + " failed transfers\n";
    case Command::Send: {
        if (report.transfers.empty())
            return "";
        const Transfer& t = report.transfers.front();
        if (t.result == 1)
            return "reply byte " + std::to_string(t.reply.front()) + "\n";
        return "reply of " + std::to_string(t.result) + (t.result == 1 ? " byte" : " bytes") +
               (t.reply.empty() ? "" : ": " + hexBytes(t.reply)) + "\n";
    }
    default:
        return "";
    }
}

} // namespace avrusb
