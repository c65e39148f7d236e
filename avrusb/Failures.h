// avrusb's failures, each with its exit status and one line that says what
// happened and what to do about it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Choosing.h"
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
// Of the devices with the board's IDs (Choosing.h): only known other
// products are there; --device names one; none has the strings asked for;
// more than one could be the board (status 8); the board a session follows
// is not back.
Failure onlyOtherProducts(const std::vector<Candidate>& others);
Failure otherProductAt(const DeviceChoice& choice, const Candidate& device);
Failure noBoardMatches(const Wanted& wanted, const std::vector<Candidate>& seen);
Failure severalBoards(const std::vector<Candidate>& several);
Failure waitingForBoard(const Identity& board, const std::vector<Candidate>& seen);
// list's warning when the dialogs would take a known other product.
std::string dialogsTakeOtherProduct(const ListedDevice& device);

// What a command meets, judged from the list: nothing for a chosen board
// that is free, otherwise the failure. Without a chosen one, `unchosen`
// (why none was) when no device but the other products is there or none has
// the strings asked for; with several that could be the board, the first of
// them that opens decides, and without one that opens the last examined, as
// in discovery.
std::optional<Failure> listVerdict(const std::vector<ListedDevice>& listed,
                                   const std::optional<Failure>& unchosen = std::nullopt);

// The first failed transfer of the report, as its failure; none when all
// went through.
std::optional<Failure> firstTransferFailure(const Report& report);

} // namespace avrusb
