// The board side of avrusb: finding and opening the board, sending vendor
// requests with a time-out, the echo test and the list of boards. Thin: what
// it finds goes into the Report structures, which Report.h turns into words.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Actions.h"
#include "Choosing.h"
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
    Identity identity; // its port and the strings the kernel read from it
};

// Opens the board `wanted` asks for: of the devices with the board's IDs
// (one scan of the busses), the one chooseBoard() takes by the strings the
// kernel read from each, so that nothing reaches a device before it is
// known to be the board; then selects its configuration 1 and claims its
// interface 0. Returns the failure, or nothing when `opened` holds the
// board.
std::optional<Failure> openBoard(const Wanted& wanted, OpenedBoard& opened);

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
// stringTimeoutMs()) and to try the configuration and the claim of
// interface 0 (which it releases at once), and closed again; a known other
// product only opened and closed, to see whether the dialogs would take it.
// The one a command with the invocation's string options takes is chosen.
// Returns what such a command would meet (listVerdict()), or that
// libusb-1.0 could not start.
std::optional<Failure> listBoards(const Invocation& invocation, std::vector<ListedDevice>& listed);

} // namespace avrusb
