#include "Waiting.h"

#include <poll.h>

#include <algorithm>

#include "SystemCalls.h"

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, rounded up, for poll(); 0 once it has
// passed.
int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

} // namespace

int waitReadable(const std::vector<int>& fds, Clock::time_point deadline)
{
    std::vector<pollfd> polled;
    for (int fd : fds)
        polled.push_back({fd, POLLIN, 0});
    for (;;) {
        const int timeout = millisecondsUntil(deadline);
        const int n = poll(polled.data(), polled.size(), timeout);
        if (n > 0) {
            for (std::size_t i = 0; i < polled.size(); ++i) {
                if (polled[i].revents != 0)
                    return static_cast<int>(i);
            }
        }
        if (n < 0 && errno != EINTR)
            fail("poll");
        if (n == 0 && timeout == 0)
            return -1;
    }
}

} // namespace harness
