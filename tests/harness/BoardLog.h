// The simulated board's request log as the tests read it: in failure
// messages, and waited on as requests arrive.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "SimBoard.h"

namespace harness {

using std::chrono::milliseconds;

// One line per request, for failure messages.
std::string describe(const std::vector<simboard::Request>& requests);

// Waits until `holds` is true, looking again whenever a request reaches the
// testbed. A change to a request already logged (its discard) does not wake
// it.
bool waitForLog(const simboard::Testbed& testbed, const std::function<bool()>& holds,
                milliseconds timeout);

// Waits until the program has claimed an interface of the board.
bool waitForClaim(const simboard::Testbed& testbed, milliseconds timeout);

} // namespace harness
