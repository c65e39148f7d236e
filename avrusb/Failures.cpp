#include "Failures.h"

#include <cerrno>
#include <cstdio>

#include "Protocol.h"

namespace avrusb {
namespace {

// A failure that concerns the board at `place`: its node goes with it.
Failure atPlace(const Place& place, Failure failure)
{
    failure.node = place.node;
    return failure;
}

constexpr const char* kUdevRule = "70-ostrevan-avr-usb.rules";

std::string hex4(int value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(value) & 0xFFFF);
    return text;
}

} // namespace

Failure libraryFailed(const std::string& why)
{
    return {Status::Failure,
            "the USB library libusb-1.0 failed: " + why +
                "; nothing was sent (too few open files allowed, ulimit -n? no udev?); "
                "LIBUSB_DEBUG=4 shows what it tried"};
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

Failure accessRefused(const Place& place, int error, const NodeAccess& node)
{
    const std::string refused = "access to the board at " + place.node + " is refused";
    if (error == EPERM)
        return atPlace(
            place,
            Failure{Status::AccessRefused,
                    refused + " (EPERM: not permitted): a container's device rules or a security "
                              "policy keep this program from it; allow the device there (character "
                              "device major 189)"});
    if (error == EROFS)
        return atPlace(
            place,
            Failure{Status::AccessRefused,
                    refused + " (EROFS): its file system is mounted read-only; make /dev/bus/usb "
                              "writable where this program runs"});
    const std::string session = "use it from the desktop session at the machine's own screen";
    if (node.known && node.groupMayUse && !node.inGroup) {
        const std::string who = node.user.empty() ? "USER" : node.user;
        if (node.listedInGroup)
            return atPlace(
                place,
                Failure{Status::AccessRefused,
                        refused + ": " + who + " was added to the group " + node.group +
                            " after this login; log in again (a new SSH login, or restart the "
                            "service), or " +
                            session});
        return atPlace(place,
                       Failure{Status::AccessRefused,
                               refused + ": it is for the group " + node.group +
                                   " and the user at the "
                                   "machine's own screen; add " +
                                   who + " to " + node.group + " (sudo adduser " + who + " " +
                                   node.group + ", then log in again), or " + session});
    }
    if (node.known && !node.groupMayUse)
        return atPlace(
            place, Failure{Status::AccessRefused,
                           refused + "; install the avrusb package, or its udev rule " + kUdevRule +
                               " (see man avrusb), then unplug the board and plug it in again"});
    return atPlace(
        place,
        Failure{Status::AccessRefused,
                refused + "; " + session + ", or be in the group plugdev (sudo adduser " +
                    (node.user.empty() ? "USER" : node.user) +
                    " plugdev, then log in again) with the avrusb package or its udev rule " +
                    kUdevRule + " installed (see man avrusb)"});
}

Failure busy(const Place& place)
{
    return atPlace(
        place,
        Failure{Status::Busy, "the board at " + describe(place) +
                                  " is busy: another program (Ostrevan, Lumivor or another avrusb) "
                                  "has claimed it; close that program, or pick another board with "
                                  "--device"});
}

Failure gone(const Place& place)
{
    return atPlace(place, Failure{Status::NoBoard,
                                  "the board at " + describe(place) +
                                      " went away while it was being opened; plug it in again"});
}

Failure openFailed(const Place& place, int negativeErrno)
{
    std::string hint;
    switch (-negativeErrno) {
    case EMFILE:
    case ENFILE:
        hint = "; too many files are open (ulimit -n)";
        break;
    case EINTR:
        hint = "; try again";
        break;
    default:
        break;
    }
    return atPlace(place,
                   Failure{Status::Failure, "cannot open the board at " + describe(place) + ": " +
                                                failureReason(negativeErrno, 0) + " (" +
                                                errnoName(negativeErrno) + ")" + hint});
}

Failure cannotOpen(const Place& place, int error, const NodeAccess& node)
{
    switch (accessOf(error)) {
    case Access::Refused:
        return accessRefused(place, error, node);
    case Access::Gone:
        return gone(place);
    case Access::Busy:
        return busy(place);
    case Access::Ok:
    case Access::Failed:
        break;
    }
    return openFailed(place, -error);
}

std::optional<Failure> listVerdict(const std::vector<ListedDevice>& listed)
{
    if (listed.empty())
        return noBoard();
    for (const ListedDevice& d : listed) {
        if (d.chosen)
            return d.access == Access::Ok
                       ? std::nullopt
                       : std::optional<Failure>(cannotOpen(d.place, -d.error, d.node));
    }
    return cannotOpen(listed.back().place, -listed.back().error, listed.back().node);
}

Failure transferFailed(const Place& place, const Transfer& transfer, int timeoutMs)
{
    std::string hint = "check the cable, or unplug the board and plug it in again";
    switch (transferFault(transfer.result)) {
    case TransferFault::TimedOut:
        hint = "the board does not answer: unplug it and plug it in again";
        break;
    case TransferFault::Stalled:
        hint = "the board's firmware refused the request";
        break;
    case TransferFault::Gone:
        hint = "the board was unplugged: plug it in again";
        break;
    case TransferFault::Overflow:
    case TransferFault::Other:
        break;
    }
    return atPlace(
        place,
        {Status::TransferFailed,
         protocol::describe(transfer.request.request, protocol::wireValue(transfer.request.value)) +
             " to the board at " + describe(place) +
             " failed: " + failureReason(transfer.result, timeoutMs) + "; " + hint});
}

std::optional<Failure> echoFailure(const Place& place, const EchoOutcome& echo, int timeoutMs)
{
    // A transfer that failed is reported as such, as for any other command,
    // whatever the stale reply buffer then held.
    if (echo.run.mismatch && echo.run.received < 0) {
        Failure failure = transferFailed(
            place, {{protocol::kEcho, echo.run.sent}, echo.run.received, {}}, timeoutMs);
        failure.message = "echo test, value " + std::to_string(echo.run.iterations) + " of " +
                          std::to_string(echo.count) + ": " + failure.message;
        return failure;
    }
    if (echo.run.mismatch)
        return echoMismatch(place, echo, timeoutMs);
    if (echo.run.failedTransfers > 0)
        return atPlace(
            place, Failure{Status::TransferFailed,
                           "echo test: " + std::to_string(echo.run.failedTransfers) + " of " +
                               std::to_string(echo.count) + " transfers to the board at " +
                               describe(place) +
                               " failed (their values were still in the reply buffer); check the "
                               "cable, or unplug the board and plug it in again"});
    return std::nullopt;
}

Failure echoMismatch(const Place& place, const EchoOutcome& echo, int)
{
    return atPlace(
        place,
        Failure{Status::EchoMismatch,
                "echo mismatch at value " + std::to_string(echo.run.iterations) + " of " +
                    std::to_string(echo.count) + " from the board at " + describe(place) +
                    ": sent " + hex4(echo.run.sent) + ", got " + hex4(echo.run.echoed) +
                    " back in " + std::to_string(echo.run.received) +
                    (echo.run.received == 1 ? " byte" : " bytes") +
                    "; the firmware does not echo, or another device with the board's IDs answers "
                    "(avrusb list)"});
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

} // namespace avrusb
