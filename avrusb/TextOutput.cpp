#include <cstdio>

#include "Json.h"
#include "Motor.h"
#include "Output.h"
#include "Outputs.h"
#include "Protocol.h"
#include "Text.h"

namespace avrusb {
namespace {

std::string hexBytes(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    char digits[4];
    for (std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        // The separator goes before each byte but the first: 0x0a and 0xff give "0a ff", and no
        // bytes give an empty string.
        text += (text.empty() ? "" : " ") + std::string(digits);
    }
    return text;
}

// A device's string for a terminal: in quotes, UTF-8, the characters a
// message escapes (controls, the soft hyphen) as \xNN, and the quote and the
// backslash escaped, so that \x0a in a string cannot pass for an escaped
// newline.
std::string printable(const std::string& latin1)
{
    std::string shown;
    for (char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            shown += '\\';
            shown += c;
        } else if (text::isEscaped(byte)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else {
            shown += json::fromLatin1(std::string(1, c));
        }
    }
    return "\"" + shown + "\"";
}

// Any known outcome counts: the device has no such string, its text arrived, or reading it failed.
bool wasRead(const DeviceString& string)
{
    return string.absent || string.text || string.error != 0;
}

// Nothing for a string the device does not have.
std::string shownString(const DeviceString& string, int timeoutMs)
{
    if (string.text)
        return printable(*string.text);
    if (string.error != 0)
        return "(unreadable: " + failureReason(string.error, timeoutMs) + ")";
    // Also reached for a string not read yet; listText() writes "(not read)" only when neither
    // string has an outcome.
    return "";
}

std::string motionText(const Invocation& inv)
{
    const int period = motor::stepPeriod(inv.rpm, inv.steps, inv.mode);
    std::string text = "step period " + std::to_string(period);
    // The same period before the upper limit, so that the text can tell when the limit changed it.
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
    const ListedDevice* dialogs = nullptr;
    int boards = 0;
    for (const ListedDevice& d : report.listed) {
        char busDev[16];
        std::snprintf(busDev, sizeof busDev, "%03d:%03d", d.place.bus, d.place.device);
        std::string line = pad(busDev, 7) + pad(d.place.port, 8) + pad(d.place.node, 20) +
                           pad(accessName(d.access), 14);
        const int timeout = stringTimeoutMs(report.invocation);
        if (d.manufacturer.absent && d.product.absent)
            ; // a device without strings: nothing to show
        else if (wasRead(d.manufacturer) || wasRead(d.product))
            line += shownString(d.manufacturer, timeout) + ", " + shownString(d.product, timeout);
        else
            line += "(not read)";
        if (d.serial)
            line += ", serial " + printable(*d.serial);
        if (d.otherProduct != nullptr)
            line += std::string(": another product (") + d.otherProduct + "), not used";
        line.erase(line.find_last_not_of(' ') + 1);
        if (d.chosen || d.dialogs)
            line += d.chosen && d.dialogs ? "  <- taken"
                    : d.chosen            ? "  <- taken by avrusb"
                                          : "  <- taken by the dialogs";
        chosen = d.chosen ? &d : chosen;
        dialogs = d.dialogs ? &d : dialogs;
        boards += d.otherProduct == nullptr;
        text += line + "\n";
    }
    if (chosen != nullptr && chosen == dialogs)
        return text + "The dialog programs, and avrusb without --device, take the board at " +
               describe(chosen->place) + ".\n";
    if (chosen != nullptr)
        text += "avrusb without --device takes the board at " + describe(chosen->place) + ".\n";
    else if (boards > 1)
        text += "avrusb without --device takes none of them: " + std::to_string(boards) +
                " devices could be the board (pick one with --device, --manufacturer or "
                "--product).\n";
    if (dialogs != nullptr)
        text += std::string("The dialog programs take the ") +
                (dialogs->otherProduct != nullptr ? dialogs->otherProduct : "device") + " at " +
                describe(dialogs->place) + ".\n";
    return text;
}

} // namespace

std::string errorLine(const Failure& failure)
{
    return "avrusb: " + failure.message + "\n";
}

std::string stopAtEndLine(const Report& report)
{
    const std::string start = "avrusb: --stop-at-end: ";
    if (!report.board)
        return start + "no board was open; nothing sent\n";
    if (report.failure)
        return start + report.failure->message + "\n";
    return start + "sent the stop (request 6 value 0) and the outputs off (request 1 value 0) to " +
           "the board at " + describe(*report.board) + "\n";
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
        return "pattern " + std::to_string(inv.pattern) + " (" + outputs::bits(inv.pattern) +
               "): " + outputs::names(inv.pattern) + "\n";
    case Command::Echo:
        if (!report.echo)
            return "";
        return "echo: " + std::to_string(report.echo->run.iterations) + " of " +
               std::to_string(report.echo->count) + " values came back; " +
               std::to_string(report.echo->run.shortReplies) + " short replies, " +
               std::to_string(report.echo->run.failedTransfers) + " failed transfers\n";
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
