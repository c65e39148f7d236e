#include "BoardLog.h"

namespace harness {

std::string describe(const std::vector<simboard::Request>& requests)
{
    std::string text;
    for (const simboard::Request& request : requests)
        text += "\n  " + request.describe();
    return text.empty() ? " none" : text;
}

bool waitForLog(const simboard::Testbed& testbed, const std::function<bool()>& holds,
                milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::size_t seen = testbed.requests().size();
        if (holds())
            return true;
        const auto left =
            std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= milliseconds(0))
            return false;
        testbed.waitForRequests(seen + 1, left);
    }
}

bool waitForClaim(const simboard::Testbed& testbed, milliseconds timeout)
{
    return waitForLog(
        testbed,
        [&] {
            for (const simboard::Request& request : testbed.requests()) {
                if (request.kind == simboard::Request::Kind::ClaimInterface)
                    return true;
            }
            return false;
        },
        timeout);
}

} // namespace harness
