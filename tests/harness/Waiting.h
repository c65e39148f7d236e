// Waiting in the tests. A test waits for an event, never for a fixed time,
// and each wait sleeps on what announces its event: the X connection
// (XSession's window, idle and drawing waits, waitForXEvent()), a child's
// pidfd (Process::waitExit()), a child's pipe (readLine()), the simulated
// board's log (BoardLog.h). Here are the descriptor wait under them and the
// one wait that looks again on a clock, for what no event announces.
#pragma once

#include <chrono>
#include <thread>
#include <vector>

namespace harness {

using std::chrono::milliseconds;

// Waits until one of `fds` is readable (its index) or `deadline` passes
// (-1).
int waitReadable(const std::vector<int>& fds, std::chrono::steady_clock::time_point deadline);

// Looks at `condition` every 10 ms until it holds or `timeout` passes: only
// for a condition that no event announces.
template <typename Condition> bool waitUntil(Condition condition, milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

} // namespace harness
