// What a command did, as avrusb reports it: the board it used, the vendor
// requests with their results, the list of boards, the echo test, or what
// failed; turned into text or one JSON object, and into the exit status. No
// USB here: the board side (Board.h) fills these in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Actions.h"
#include "Cli.h"

namespace avrusb {

// Exit statuses, one per cause.
enum class Status : int {
    Ok = 0,
    Failure = 1,        // anything else: the USB library could not start, ...
    Usage = 2,          // the command line is wrong; nothing was opened or sent
    NoBoard = 3,        // no board, none at --device, or it went away while opening
    AccessRefused = 4,  // the board's node refuses us
    Busy = 5,           // another program has claimed the board's interface
    TransferFailed = 6, // a vendor request failed: timed out, stalled, gone, ...
    EchoMismatch = 7,   // the echo test got a value back that it did not send
};

// The cause's name in JSON ("access-refused").
const char* statusName(Status status);

// Where a device is.
struct Place {
    int bus = 0;
    int device = 0;
    std::string port; // "1-2.3"
    std::string node; // "/dev/bus/usb/001/005"
};

// "001:005 at port 1-2.3".
std::string describe(const Place& place);

// One vendor request and what became of it.
struct Transfer {
    actions::VendorRequest request;
    int result = 0; // bytes received, or a negative errno value
    std::vector<std::uint8_t> reply;
};

// A failed transfer's reason in words: "timed out after 200 ms", "stalled
// (the board refused the request)", "device gone (unplugged)".
std::string failureReason(int negativeErrno, int timeoutMs);
// The errno's symbolic name, "ETIMEDOUT"; "E" and the number when unknown.
std::string errnoName(int negativeErrno);

// Whether a device with the board's IDs could be opened and its interface
// claimed.
enum class Access { Ok, Refused, Busy, Gone, Failed };
const char* accessName(Access access); // "ok", "access refused", "busy", "gone", "failed"
const char* accessKey(Access access);  // "ok", "refused", "busy", "gone", "failed"

struct ListedDevice {
    Place place;
    Access access = Access::Ok;
    int error = 0; // the negative errno behind an access other than Ok
    // As discovery reads them (the 8-bit rule), when the device opened and
    // the read worked; otherwise the read's negative errno (0: not read).
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
    int manufacturerError = 0;
    int productError = 0;
    bool chosen = false; // the one the dialogs, and avrusb without --device, take
};

struct EchoOutcome {
    int count = 0;      // iterations asked for
    int iterations = 0; // made, the mismatching one included
    int shortReplies = 0;
    int failedTransfers = 0;
    bool mismatch = false;
    int sent = 0;
    int received = 0; // bytes, or a negative errno value
    int echoed = 0;
};

struct Failure {
    Status status = Status::Failure;
    std::string message; // one line, without "avrusb: "
};

struct Report {
    Invocation invocation;
    std::optional<Place> board;
    std::vector<Transfer> transfers;
    std::vector<ListedDevice> listed;
    std::optional<EchoOutcome> echo;
    std::optional<Failure> failure;
};

Status exitStatus(const Report& report);

// What standard output shows, text or JSON (one object, one line). Empty
// text for commands that print nothing on success (mode, stop).
std::string textOutput(const Report& report);
std::string jsonOutput(const Report& report);
// The line for standard error when the command failed, "avrusb: ...\n".
std::string errorLine(const Failure& failure);

// The failures, with what to do about them.
Failure noBoard();
Failure noBoardAt(const DeviceChoice& choice);
Failure notTheBoard(const DeviceChoice& choice, int vendor, int product);
Failure accessRefused(const Place& place);
Failure busy(const Place& place);
Failure gone(const Place& place);
Failure openFailed(const Place& place, int negativeErrno);
// Why the board could not be opened or its interface claimed, by the errno
// (positive) of the failure: refused, gone, busy or another reason.
Failure cannotOpen(const Place& place, int error);
Failure transferFailed(const Place& place, const Transfer& transfer, int timeoutMs);
Failure echoMismatch(const Place& place, const EchoOutcome& echo, int timeoutMs);
// The warning when several devices carry the board's IDs and none was named.
std::string severalBoardsWarning(int count, const Place& taken);

// What a command without --device meets, judged from the list: nothing for
// a chosen board that is free, otherwise the failure. Without a chosen one
// the last device examined decides, as in discovery.
std::optional<Failure> listVerdict(const std::vector<ListedDevice>& listed);

// The first failed transfer of the report, as its failure; none when all
// went through.
std::optional<Failure> firstTransferFailure(const Report& report);

} // namespace avrusb
