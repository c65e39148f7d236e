#include "Report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Json.h"
#include "Motor.h"
#include "Outputs.h"
#include "Protocol.h"

namespace avrusb {
namespace {

constexpr const char* kUdevRule = "70-ostrevan-avr-usb.rules";

std::string hex4(int value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(value) & 0xFFFF);
    return text;
}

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

// The period before it is limited to 16 bits.
int unlimitedPeriod(int rpm, int steps, int mode)
{
    if (rpm <= 0 || steps <= 0)
        return 0;
    return motor::periodBase(mode) / rpm / steps;
}

std::string bits(int pattern)
{
    std::string text;
    for (int bit = 3; bit >= 0; --bit)
        text += (pattern >> bit) & 1 ? '1' : '0';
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

std::string jsonString(const std::optional<std::string>& text)
{
    return text ? json::string(json::fromLatin1(*text)) : "null";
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
    o.boolean("limited", unlimitedPeriod(inv.rpm, inv.steps, inv.mode) > motor::kMaxStepPeriod);
    // The dialog's text is a plain decimal number, and so valid JSON.
    o.raw("achievableSpeed", motor::achievableSpeedText(inv.rpm, inv.steps, inv.mode));
}

std::string motionText(const Invocation& inv)
{
    const int period = motor::stepPeriod(inv.rpm, inv.steps, inv.mode);
    std::string text = "step period " + std::to_string(period);
    const int unlimited = unlimitedPeriod(inv.rpm, inv.steps, inv.mode);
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

const char* statusName(Status status)
{
    switch (status) {
    case Status::Ok:
        return "ok";
    case Status::Failure:
        return "failure";
    case Status::Usage:
        return "usage";
    case Status::NoBoard:
        return "no-board";
    case Status::AccessRefused:
        return "access-refused";
    case Status::Busy:
        return "busy";
    case Status::TransferFailed:
        return "transfer-failed";
    case Status::EchoMismatch:
        return "echo-mismatch";
    }
    return "failure";
}

std::string describe(const Place& place)
{
    return "port " + place.port + " (bus " + std::to_string(place.bus) + ", device " +
           std::to_string(place.device) + ")";
}

std::string errnoName(int negativeErrno)
{
    switch (-negativeErrno) {
    case ETIMEDOUT:
        return "ETIMEDOUT";
    case EPIPE:
        return "EPIPE";
    case ENODEV:
        return "ENODEV";
    case EIO:
        return "EIO";
    case EOVERFLOW:
        return "EOVERFLOW";
    case EINTR:
        return "EINTR";
    case ENOMEM:
        return "ENOMEM";
    case EACCES:
        return "EACCES";
    case EBUSY:
        return "EBUSY";
    case EINVAL:
        return "EINVAL";
    case ENOENT:
        return "ENOENT";
    case ENOSYS:
        return "ENOSYS";
    case EPROTO:
        return "EPROTO";
    default:
        return "E" + std::to_string(-negativeErrno);
    }
}

std::string failureReason(int negativeErrno, int timeoutMs)
{
    switch (-negativeErrno) {
    case ETIMEDOUT:
        return "timed out after " + std::to_string(timeoutMs) + " ms";
    case EPIPE:
        return "stalled";
    case ENODEV:
    case ENOENT:
        return "device gone";
    case EOVERFLOW:
        return "the board sent more than was asked for";
    default:
        return std::strerror(-negativeErrno);
    }
}

const char* accessName(Access access)
{
    switch (access) {
    case Access::Ok:
        return "ok";
    case Access::Refused:
        return "access refused";
    case Access::Busy:
        return "busy";
    case Access::Gone:
        return "gone";
    case Access::Failed:
        return "failed";
    }
    return "failed";
}

const char* accessKey(Access access)
{
    return access == Access::Refused ? "refused" : accessName(access);
}

Status exitStatus(const Report& report)
{
    return report.failure ? report.failure->status : Status::Ok;
}

std::string errorLine(const Failure& failure)
{
    return "avrusb: " + failure.message + "\n";
}

Failure noBoard()
{
    return {Status::NoBoard, "no board (USB ID 16c0:05dc) is plugged in; plug it in, and check "
                             "that lsusb -d 16c0:05dc lists it"};
}

Failure noBoardAt(const DeviceChoice& choice)
{
    return {Status::NoBoard, "no board at --device " + choice.text +
                                 "; avrusb list shows the boards and where they are"};
}

Failure notTheBoard(const DeviceChoice& choice, int vendor, int product)
{
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", static_cast<unsigned>(vendor),
                  static_cast<unsigned>(product));
    return {Status::NoBoard, "the device at --device " + choice.text +
                                 " is not the board: its USB ID is " + ids +
                                 ", not 16c0:05dc; avrusb list shows the boards"};
}

Failure accessRefused(const Place& place)
{
    return {Status::AccessRefused,
            "access to the board at " + place.node +
                " is refused; install the ostrevan package, or its udev rule " + kUdevRule +
                " (see man avrusb), then unplug the board and plug it in again"};
}

Failure busy(const Place& place)
{
    return {Status::Busy, "the board at " + describe(place) +
                              " is busy: another program (Ostrevan, Lumivor or another avrusb) "
                              "has claimed it; close that program, or pick another board with "
                              "--device"};
}

Failure gone(const Place& place)
{
    return {Status::NoBoard, "the board at " + describe(place) +
                                 " went away while it was being opened; plug it in again"};
}

Failure openFailed(const Place& place, int negativeErrno)
{
    return {Status::Failure,
            "cannot open the board at " + describe(place) + ": " + failureReason(negativeErrno, 0)};
}

Failure cannotOpen(const Place& place, int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return accessRefused(place);
    case ENODEV:
    case ENOENT:
        return gone(place);
    case EBUSY:
        return busy(place);
    default:
        return openFailed(place, -error);
    }
}

std::optional<Failure> listVerdict(const std::vector<ListedDevice>& listed)
{
    if (listed.empty())
        return noBoard();
    for (const ListedDevice& d : listed) {
        if (d.chosen)
            return d.access == Access::Ok ? std::nullopt
                                          : std::optional<Failure>(cannotOpen(d.place, -d.error));
    }
    return cannotOpen(listed.back().place, -listed.back().error);
}

Failure transferFailed(const Place& place, const Transfer& transfer, int timeoutMs)
{
    std::string hint;
    switch (-transfer.result) {
    case ETIMEDOUT:
        hint = "the board does not answer: unplug it and plug it in again";
        break;
    case EPIPE:
        hint = "the board's firmware refused the request";
        break;
    case ENODEV:
    case ENOENT:
        hint = "the board was unplugged: plug it in again";
        break;
    default:
        hint = "check the cable, or unplug the board and plug it in again";
        break;
    }
    return {
        Status::TransferFailed,
        protocol::describe(transfer.request.request, protocol::wireValue(transfer.request.value)) +
            " to the board at " + describe(place) +
            " failed: " + failureReason(transfer.result, timeoutMs) + "; " + hint};
}

Failure echoMismatch(const Place& place, const EchoOutcome& echo, int timeoutMs)
{
    std::string got = echo.received < 0
                          ? "the transfer failed (" + failureReason(echo.received, timeoutMs) +
                                ") and the reply buffer held " + hex4(echo.echoed)
                          : "got " + hex4(echo.echoed) + " back in " +
                                std::to_string(echo.received) +
                                (echo.received == 1 ? " byte" : " bytes");
    return {Status::EchoMismatch,
            "echo mismatch at value " + std::to_string(echo.iterations) + " of " +
                std::to_string(echo.count) + " from the board at " + describe(place) + ": sent " +
                hex4(echo.sent) + ", " + got +
                "; the firmware does not echo, or another device with the board's IDs answers "
                "(avrusb list)"};
}

std::string severalBoardsWarning(int count, const Place& taken)
{
    return "avrusb: warning: " + std::to_string(count) +
           " devices carry the board's IDs 16c0:05dc; using the first that opens, at " +
           describe(taken) + "; pick one with --device (avrusb list shows them)\n";
}

std::optional<Failure> firstTransferFailure(const Report& report)
{
    for (const Transfer& t : report.transfers) {
        if (t.result < 0 && report.board)
            return transferFailed(*report.board, t, report.invocation.timeoutMs);
    }
    return std::nullopt;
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
        return "pattern " + std::to_string(inv.pattern) + " (" + bits(inv.pattern) +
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

std::string jsonOutput(const Report& report)
{
    const Invocation& inv = report.invocation;
    const Status status = exitStatus(report);
    json::Object o;
    o.text("command", commandName(inv.command)).boolean("ok", status == Status::Ok);
    o.number("status", static_cast<int>(status));
    if (report.failure)
        o.raw("error", json::Object()
                           .text("cause", statusName(report.failure->status))
                           .text("message", report.failure->message)
                           .str());
    else
        o.null("error");

    if (inv.command == Command::List) {
        std::vector<std::string> devices;
        std::string chosen = "null";
        for (const ListedDevice& d : report.listed) {
            json::Object entry;
            entry.number("bus", d.place.bus).number("device", d.place.device);
            entry.text("port", d.place.port).text("node", d.place.node);
            entry.text("access", accessKey(d.access));
            if (d.error != 0)
                entry.text("errno", errnoName(d.error));
            else
                entry.null("errno");
            entry.raw("manufacturer", jsonString(d.manufacturer));
            entry.raw("product", jsonString(d.product));
            entry.boolean("chosen", d.chosen);
            devices.push_back(entry.str());
            if (d.chosen)
                chosen = json::string(d.place.port);
        }
        o.raw("devices", json::array(devices)).raw("chosen", chosen);
        return o.str() + "\n";
    }
    if (inv.command != Command::Speed) {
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
        o.text("direction", inv.direction == protocol::kLeft ? "left" : "right");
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
        const outputs::Outputs state = outputs::fromPattern(inv.pattern);
        for (auto [set, name] : {std::pair{state.aPlus, "A+"}, std::pair{state.aMinus, "A-"},
                                 std::pair{state.bPlus, "B+"}, std::pair{state.bMinus, "B-"}}) {
            if (set)
                on.push_back(json::string(name));
        }
        o.number("pattern", inv.pattern).text("bits", bits(inv.pattern)).raw("on", json::array(on));
        break;
    }
    case Command::Echo: {
        const EchoOutcome echo = report.echo.value_or(EchoOutcome{inv.echoCount});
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
    default:
        break;
    }
    return o.str() + "\n";
}

} // namespace avrusb
