#include "Failures.h"

#include <cerrno>
#include <cstdio>

#include "Json.h"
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
// The group that the udev rule gives the board to (GROUP="plugdev").
constexpr const char* kRuleGroup = "plugdev";

// Keeps the low 16 bits only, so -1 gives "0xffff"; that is six characters and the terminator,
// which fit the eight bytes.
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

// The status matters beyond the exit code: openWaiting in Commands.cpp goes on waiting for an
// arrival on NoBoard alone, and returns at once on every other failure.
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
    // Only the rule's group is worth joining: a node of another group, or of
    // root alone, is one the rule has not reached.
    const bool rulesNode = node.known && node.groupMayUse && node.group == kRuleGroup;
    if (rulesNode && !node.inGroup) {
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
    if (node.known && !rulesNode)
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

// Takes a negative errno, as transfers report it, and negates it for the switch: -EMFILE selects
// the ulimit hint. failureReason gets 0 where transferFailed passes its time-out, since none
// applies to opening.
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
    case Access::NotUsed:
        break;
    }
    return openFailed(place, -error);
}

std::optional<Failure> listVerdict(const std::vector<ListedDevice>& listed,
                                   const std::optional<Failure>& unchosen)
{
    auto verdictOf = [](const ListedDevice& d) {
        return d.access == Access::Ok
                   ? std::nullopt
                   : std::optional<Failure>(cannotOpen(d.place, -d.error, d.node));
    };
    std::vector<const ListedDevice*> boards;
    for (const ListedDevice& d : listed) {
        if (d.chosen)
            return verdictOf(d);
        if (d.otherProduct == nullptr)
            boards.push_back(&d);
    }
    if (boards.empty() || (unchosen && unchosen->status != Status::SeveralBoards))
        return unchosen.value_or(noBoard());
    for (const ListedDevice* d : boards) {
        if (d->access != Access::Refused && d->access != Access::Gone && d->access != Access::Failed)
            return verdictOf(*d);
    }
    return verdictOf(*boards.back());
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

namespace {

// "port 1-1 (\"simboard\", \"AVR USB\")".
std::string portAndStrings(const Candidate& device)
{
    return "port " + device.place.port + " (" + stringsText(device.strings) + ")";
}

// An option's value as the shell takes it: in single quotes unless it is a
// plain word.
std::string shellWord(const std::string& text)
{
    const bool plain =
        !text.empty() &&
        text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEF"
                               "GHIJKLMNOPQRSTUVWXYZ0123456789._+-/:@") == std::string::npos;
    if (plain)
        return text;
    std::string word = "'";
    for (char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

std::string joinedCandidates(const std::vector<Candidate>& devices)
{
    std::string text;
    for (const Candidate& device : devices)
        text += (text.empty() ? "" : ", ") + portAndStrings(device);
    return text;
}

} // namespace

Failure onlyOtherProducts(const std::vector<Candidate>& others)
{
    std::string found;
    for (const Candidate& device : others)
        found += std::string(found.empty() ? "" : "; ") + "port " + device.place.port + ", " +
                 otherProduct(device.strings)->name + " (" + stringsText(device.strings) + ")";
    return {Status::NoBoard,
            "no board (USB ID 16c0:05dc) is plugged in; " +
                std::string(others.size() == 1 ? "another product shares its IDs and is"
                                               : "other products share its IDs and are") +
                " left alone: " + found + "; plug the board in"};
}

Failure otherProductAt(const DeviceChoice& choice, const Candidate& device)
{
    return {Status::NoBoard, "the device at --device " + choice.text + " is another product, the " +
                                 otherProduct(device.strings)->name + " (" +
                                 stringsText(device.strings) +
                                 "), which shares the board's IDs; avrusb leaves it alone (avrusb "
                                 "list shows the boards)"};
}

Failure noBoardMatches(const Wanted& wanted, const std::vector<Candidate>& seen)
{
    std::string asked;
    if (wanted.manufacturer)
        asked += "manufacturer " + quoted(*wanted.manufacturer);
    if (wanted.product)
        asked += (asked.empty() ? "" : " and ") + std::string("product ") + quoted(*wanted.product);
    return {
        Status::NoBoard,
        "no board with " + asked + " is plugged in" +
            (seen.empty() ? std::string() : "; with the board's IDs: " + joinedCandidates(seen)) +
            "; avrusb list shows the devices"};
}

Failure severalBoards(const std::vector<Candidate>& several)
{
    // For each, the options that pick it: its port, and its strings where
    // they tell it apart from the others.
    std::string choices;
    for (const Candidate& device : several) {
        auto picks = [&](bool byManufacturer, bool byProduct) {
            const DeviceStrings& s = device.strings;
            if ((byManufacturer && !s.manufacturer) || (byProduct && !s.product))
                return false;
            int alike = 0;
            for (const Candidate& other : several) {
                alike += (!byManufacturer || other.strings.manufacturer == s.manufacturer) &&
                         (!byProduct || other.strings.product == s.product);
            }
            return alike == 1;
        };
        const DeviceStrings& s = device.strings;
        std::string options = "--device " + device.place.port;
        if (picks(true, false))
            options += " or --manufacturer " + shellWord(json::fromLatin1(*s.manufacturer));
        else if (picks(false, true))
            options += " or --product " + shellWord(json::fromLatin1(*s.product));
        else if (picks(true, true))
            options += " or --manufacturer " + shellWord(json::fromLatin1(*s.manufacturer)) +
                       " --product " + shellWord(json::fromLatin1(*s.product));
        choices += (choices.empty() ? "" : "; ") + portAndStrings(device) + ": " + options;
    }
    return {Status::SeveralBoards, std::to_string(several.size()) +
                                       " devices could be the board, so nothing was sent; pick "
                                       "one: " +
                                       choices};
}

std::string dialogsTakeOtherProduct(const ListedDevice& device)
{
    return std::string("avrusb: warning: the dialog programs would take the ") +
           device.otherProduct + " at " + describe(device.place) +
           ", not the board; unplug it before starting them\n";
}

Failure waitingForBoard(const Identity& board, const std::vector<Candidate>& seen)
{
    Candidate self{{}, board.strings};
    self.place.port = board.port;
    return {Status::NoBoard,
            "the board of this session, " + portAndStrings(self) +
                ", is not plugged in; waiting for it at port " + board.port +
                ", or with those strings at another port" +
                (seen.empty() ? std::string() : "; not taken: " + joinedCandidates(seen))};
}

// carryOut sends every request even after one fails, so several may have failed: results 0,
// -ETIMEDOUT, -ENODEV report the time-out. A report without a board yields nothing, so
// report.board must be set beforehand.
std::optional<Failure> firstTransferFailure(const Report& report)
{
    for (const Transfer& t : report.transfers) {
        if (t.result < 0 && report.board)
            return transferFailed(*report.board, t, report.invocation.timeoutMs);
    }
    return std::nullopt;
}

} // namespace avrusb
