// avrusb's failures, each with its exit status and one line that says what
// happened and what to do about it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Cli.h"
#include "Report.h"

namespace avrusb {

Failure noBoard();
Failure noBoardAt(const DeviceChoice& choice);
Failure notTheBoard(const DeviceChoice& choice, int vendor, int product);
Failure accessRefused(const Place& place);
Failure busy(const Place& place);
Failure gone(const Place& place);
Failure openFailed(const Place& place, int negativeErrno);
// Why the board could not be opened, its configuration selected or its
// interface claimed, by the errno (positive) of the failure (accessOf()).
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
