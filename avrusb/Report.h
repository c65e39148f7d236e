// What a command did, as avrusb reports it: the board it used, the vendor
// requests with their results, the list of boards, the echo test, or what
// failed, and the exit status that follows. No USB here: the board side
// (Board.h) fills these in; Failures.h words the failures and Output.h
// turns a report into text or JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Actions.h"
#include "Causes.h"
#include "Cli.h"
#include "USBfunDetail.h"

namespace avrusb {

// A line's number in a script or a session, from 1; 64 bits, so that no input,
// however long, makes it wrap.
using LineNumber = std::int64_t;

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
    SeveralBoards = 8,  // more than one device could be the board; nothing was sent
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

// "port 1-2.3 (bus 1, device 5)".
std::string describe(const Place& place);

// One vendor request and what became of it.
struct Transfer {
    actions::VendorRequest request;
    int result = 0; // bytes received, or a negative errno value
    std::vector<std::uint8_t> reply;
};

// Who may open a node that refused us, and whether we are among them: what
// the refusal says would help.
struct NodeAccess {
    bool known = false;         // the node and our groups could be looked at
    std::string group;          // the node's group by name ("plugdev"), or its number
    bool groupMayUse = false;   // its group may read and write it (the udev rule's GROUP, MODE)
    bool inGroup = false;       // this process is in that group
    bool listedInGroup = false; // the user is a member in the group database (from a later login)
    std::string user;           // our user's name
};

// One of a device's two strings, as list reads it.
struct DeviceString {
    bool absent = false;             // the device has none (its index is 0): not read
    std::optional<std::string> text; // as discovery reads it (the 8-bit rule)
    int error = 0;                   // the read's negative errno when it failed
};

struct ListedDevice {
    Place place;
    Access access = Access::Ok;
    int error = 0;   // the negative errno behind an access other than Ok
    NodeAccess node; // when access was refused
    // Read when the device opened.
    DeviceString manufacturer;
    DeviceString product;
    std::optional<std::string> serial; // as the kernel read it
    // A known other product (KnownProducts.h): its name; it is never opened
    // but to see whether the dialogs would take it, and its strings are the
    // kernel's.
    const char* otherProduct = nullptr;
    bool chosen = false;  // the one a command (with the same string options) takes
    bool dialogs = false; // the one the dialogs take: the first that opens
};

// The echo test: the iterations asked for, and what the device link's loop
// saw (USBfunDetail.h).
struct EchoOutcome {
    int count = 0;
    usbfun::EchoRun run;
};

struct Failure {
    Status status = Status::Failure;
    std::string message;   // one line, without "avrusb: "
    std::string node = {}; // the node of the board it concerns, "" when none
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

} // namespace avrusb
