// The board side of avrusb: finding and opening the board, sending vendor
// requests with a time-out, the echo test and the list of boards. Thin: what
// it finds goes into the Report structures, which Report.h turns into words.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Actions.h"
#include "Cli.h"
#include "Report.h"
#include "usb.h"

namespace avrusb {

// --verbose: from now on each request to a board (vendor requests, string
// reads, the configuration, the claim and its release) and what came of it
// on standard error, one line each.
void setVerbose(bool verbose);

struct OpenedBoard {
    usb_dev_handle* handle = nullptr;
    Place place;
};

// Opens the board `choice` names, or without one the first that opens, as
// the dialog programs take it (one scan of the busses), selects its
// configuration 1 and claims its interface 0. Sets `warning` when several
// devices carry the board's IDs and none was named. Returns the failure, or
// nothing when `opened` holds the board.
std::optional<Failure> openBoard(const DeviceChoice& choice, OpenedBoard& opened,
                                 std::string& warning);

// For a command that found no board: whether it could have seen one. The
// failure when libusb-1.0's last scan listed no board and yet the kernel
// shows one in sysfs, or sysfs cannot be read for want of file descriptors
// or memory, as when libusb-1.0's own enumeration failed unseen; nothing
// otherwise.
std::optional<Failure> unseenBoard(const DeviceChoice& choice);

// Releases interface 0 and closes the board.
void closeBoard(OpenedBoard& opened);

// One vendor request in the protocol's format, waiting at most `timeoutMs`.
Transfer sendRequest(usb_dev_handle* handle, const actions::VendorRequest& request, int timeoutMs);

// The echo test, stopping at the first mismatch.
EchoOutcome runEcho(usb_dev_handle* handle, int count, int timeoutMs);

// Every device with the board's IDs in walk order, each opened to read its
// manufacturer and product strings (each read waiting at most
// `stringTimeoutMs`) and to try the configuration and the claim of
// interface 0 (which it releases at once), and closed again; the first that
// opens is chosen. Returns what a command without --device would meet
// (listVerdict()), or that libusb-1.0 could not start.
std::optional<Failure> listBoards(int stringTimeoutMs, std::vector<ListedDevice>& listed);

} // namespace avrusb
