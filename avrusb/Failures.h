// avrusb's failures, each with its exit status and one line that says what
// happened and what to do about it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Cli.h"
#include "Report.h"

#include <cerrno>

namespace avrusb {

// libusb-1.0 could not start, or could not look for the board (`why`):
// whatever it finds then says nothing about the board.
Failure libraryFailed(const std::string& why);
Failure noBoard();
Failure noBoardAt(const DeviceChoice& choice);
Failure notTheBoard(const DeviceChoice& choice, int vendor, int product);
// The node refused us with `error` (EACCES, EPERM, EROFS): what helps, as
// far as `node` tells.
Failure accessRefused(const Place& place, int error = EACCES, const NodeAccess& node = {});
Failure busy(const Place& place);
Failure gone(const Place& place);
Failure openFailed(const Place& place, int negativeErrno);
// Why the board could not be opened, its configuration selected or its
// interface claimed, by the errno (positive) of the failure (accessOf()).
Failure cannotOpen(const Place& place, int error, const NodeAccess& node = {});
Failure transferFailed(const Place& place, const Transfer& transfer, int timeoutMs);
// The echo test's outcome when it failed: a transfer that failed (6), or a
// value that came back wrong (7); nothing when every value came back.
std::optional<Failure> echoFailure(const Place& place, const EchoOutcome& echo, int timeoutMs);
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
