#include "Json.h"
#include "Motor.h"
#include "Output.h"
#include "Outputs.h"
#include "Protocol.h"

namespace avrusb {
namespace {

// A device's string, and beside it why it could not be read: null for a
// string that was read, that the device does not have, or that was not
// read because the device did not open.
void addString(json::Object& o, const std::string& name, const DeviceString& string, int timeoutMs)
{
    // The text holds one byte per character, so it becomes UTF-8 first; json::string() passes
    // bytes from 0x80 up through unchanged, and the output would otherwise not be UTF-8.
    o.raw(name, string.text ? json::string(json::fromLatin1(*string.text)) : "null");
    if (string.error != 0)
        o.text(name + "Failure", failureReason(string.error, timeoutMs));
    else
        o.null(name + "Failure");
}

// What failed: its cause, its message, and the node of the board it
// concerns (an access refused names the node to fix), or null.
std::string jsonError(const Failure& failure)
{
    // The cause is the status by name, so it agrees with the numeric status written beside the
    // error.
    json::Object error;
    error.text("cause", statusName(failure.status)).text("message", failure.message);
    if (failure.node.empty())
        error.null("node");
    else
        error.text("node", failure.node);
    return error.str();
}

std::string jsonPlace(const std::optional<Place>& place)
{
    if (!place)
        return "null";
    return json::Object()
        .number("bus", place->bus)
        .number("device", place->device)
        .text("port", place->port)
        .text("node", place->node)
        .str();
}

std::string jsonTransfer(const Transfer& t, int timeoutMs)
{
    json::Object o;
    o.number("request", t.request.request).number("value", protocol::wireValue(t.request.value));
    // Only a negative result is a failure. Zero is a success without data, written as received 0
    // with an empty reply and a null failure.
    if (t.result < 0) {
        o.null("received").raw("reply", "[]");
        o.text("failure", failureReason(t.result, timeoutMs)).text("errno", errnoName(t.result));
    } else {
        std::vector<std::string> bytes;
        for (std::uint8_t byte : t.reply)
            bytes.push_back(std::to_string(byte));
        o.number("received", t.result).raw("reply", json::array(bytes));
        o.null("failure").null("errno");
    }
    return o.str();
}

void addMotion(json::Object& o, const Invocation& inv)
{
    o.number("rpm", inv.rpm).number("steps", inv.steps).text("mode", modeName(inv.mode));
    o.number("stepPeriod", motor::stepPeriod(inv.rpm, inv.steps, inv.mode));
    // Compares the period before the limit is applied; one exactly equal to kMaxStepPeriod does
    // not count as limited.
    o.boolean("limited",
              motor::unlimitedStepPeriod(inv.rpm, inv.steps, inv.mode) > motor::kMaxStepPeriod);
    // The dialog's text is a plain decimal number, and so valid JSON.
    o.raw("achievableSpeed", motor::achievableSpeedText(inv.rpm, inv.steps, inv.mode));
}

} // namespace

std::string jsonOutput(const Report& report, std::optional<LineNumber> line)
{
    const Invocation& inv = report.invocation;
    const Status status = exitStatus(report);
    json::Object o;
    o.text("command", commandName(inv.command)).boolean("ok", status == Status::Ok);
    o.number("status", static_cast<int>(status));
    if (report.failure)
        o.raw("error", jsonError(*report.failure));
    else
        o.null("error");

    if (inv.command == Command::List) {
        std::vector<std::string> devices;
        std::string chosen = "null";
        std::string dialogs = "null";
        for (const ListedDevice& d : report.listed) {
            json::Object entry;
            entry.number("bus", d.place.bus).number("device", d.place.device);
            entry.text("port", d.place.port).text("node", d.place.node);
            entry.text("access", accessKey(d.access));
            if (d.error != 0)
                entry.text("errno", errnoName(d.error));
            else
                entry.null("errno");
            addString(entry, "manufacturer", d.manufacturer, stringTimeoutMs(inv));
            addString(entry, "product", d.product, stringTimeoutMs(inv));
            if (d.serial)
                entry.text("serial", json::fromLatin1(*d.serial));
            else
                entry.null("serial");
            if (d.otherProduct != nullptr)
                entry.text("otherProduct", d.otherProduct);
            else
                entry.null("otherProduct");
            entry.boolean("chosen", d.chosen).boolean("dialogs", d.dialogs);
            devices.push_back(entry.str());
            if (d.chosen)
                chosen = json::string(d.place.port);
            if (d.dialogs)
                dialogs = json::string(d.place.port);
        }
        o.raw("devices", json::array(devices)).raw("chosen", chosen).raw("dialogs", dialogs);
        return o.str() + "\n";
    }
    if (needsBoard(inv.command)) {
        o.raw("device", jsonPlace(report.board));
        if (inv.command != Command::Echo) {
            std::vector<std::string> transfers;
            for (const Transfer& t : report.transfers)
                transfers.push_back(jsonTransfer(t, inv.timeoutMs));
            o.raw("requests", json::array(transfers));
        }
    }
    switch (inv.command) {
    case Command::Mode:
        o.text("mode", modeName(inv.mode));
        break;
    case Command::Turn:
        o.text("direction", directionName(inv.direction));
        addMotion(o, inv);
        break;
    case Command::Speed:
        addMotion(o, inv);
        break;
    case Command::Servo:
        o.number("position", inv.servoPosition)
            .number("servoValue", protocol::servoValue(inv.servoPosition));
        break;
    case Command::Outputs: {
        std::vector<std::string> on;
        for (const std::string& name : outputs::namesOn(inv.pattern))
            on.push_back(json::string(name));
        o.number("pattern", inv.pattern)
            .text("bits", outputs::bits(inv.pattern))
            .raw("on", json::array(on));
        break;
    }
    case Command::Echo: {
        const usbfun::EchoRun echo = report.echo.value_or(EchoOutcome{inv.echoCount, {}}).run;
        o.number("count", inv.echoCount);
        if (inv.seeded)
            o.number("seed", inv.seed);
        else
            o.null("seed");
        o.number("iterations", echo.iterations).number("shortReplies", echo.shortReplies);
        o.number("failedTransfers", echo.failedTransfers);
        if (echo.mismatch) {
            json::Object m;
            m.number("iteration", echo.iterations).number("sent", echo.sent);
            if (echo.received < 0)
                m.null("received").text("failure", failureReason(echo.received, inv.timeoutMs));
            else
                m.number("received", echo.received).null("failure");
            m.number("echoed", echo.echoed);
            o.raw("mismatch", m.str());
        } else {
            o.null("mismatch");
        }
        break;
    }
    case Command::Send: {
        o.number("request", inv.request).number("value", inv.value);
        if (!report.transfers.empty() && report.transfers.front().result == 1)
            o.number("replyByte", report.transfers.front().reply.front());
        else
            o.null("replyByte");
        break;
    }
    case Command::Wait:
        o.number("ms", inv.pauseMs);
        break;
    default:
        break;
    }
    if (line)
        o.number("line", *line);
    return o.str() + "\n";
}

std::string jsonLineRefused(const std::string& command, const std::string& message, LineNumber line)
{
    json::Object o;
    if (command.empty())
        o.null("command");
    else
        o.text("command", command);
    o.boolean("ok", false).number("status", static_cast<int>(Status::Usage));
    o.raw("error", jsonError({Status::Usage, message}));
    return o.number("line", line).str() + "\n";
}

std::string jsonEmptyLine(LineNumber line)
{
    json::Object o;
    o.null("command").boolean("ok", true).number("status", 0).null("error");
    return o.number("line", line).str() + "\n";
}

std::string jsonBatch(int count, const std::optional<std::string>& refusal, LineNumber line)
{
    json::Object o;
    o.text("command", "batch").boolean("ok", !refusal);
    o.number("status", static_cast<int>(refusal ? Status::Usage : Status::Ok));
    if (refusal)
        o.raw("error", jsonError({Status::Usage, *refusal}));
    else
        o.null("error");
    return o.number("count", count).number("line", line).str() + "\n";
}

std::string jsonSkipped(const std::string& command, Status status, LineNumber failed,
                        LineNumber line)
{
    json::Object o;
    if (command.empty())
        o.null("command");
    else
        o.text("command", command);
    o.boolean("ok", false).number("status", static_cast<int>(status));
    json::Object error;
    error.text("cause", "skipped")
        .text("message", "line " + std::to_string(line) + ": skipped: line " +
                             std::to_string(failed) + " failed")
        .null("node");
    o.raw("error", error.str());
    return o.number("line", line).str() + "\n";
}

std::string jsonStopAtEnd(const Report& report)
{
    const Status status = exitStatus(report);
    json::Object o;
    o.text("command", "stop-at-end").boolean("ok", status == Status::Ok);
    o.number("status", static_cast<int>(status));
    if (report.failure)
        o.raw("error", jsonError(*report.failure));
    else
        o.null("error");
    std::vector<std::string> transfers;
    for (const Transfer& t : report.transfers)
        transfers.push_back(jsonTransfer(t, report.invocation.timeoutMs));
    o.raw("device", jsonPlace(report.board)).raw("requests", json::array(transfers));
    return o.null("line").str() + "\n";
}

} // namespace avrusb
