// What the controller dialog's commands send and show from what its
// controls hold, as wire values and texts; the steps control is read only
// when the RPM is not 0.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Protocol.h"
#include "SterownikRequests.h"
#include "TurnCases.h"

namespace {

using Wire = std::vector<std::pair<int, int>>;

Wire wire(const std::vector<actions::VendorRequest>& requests)
{
    Wire values;
    for (const actions::VendorRequest& r : requests)
        values.emplace_back(r.request, r.value);
    return values;
}

TEST(SterownikRequests, TurnsAndDisplayFromTheControls)
{
    for (const motortest::TurnCase& c : motortest::kTurnCases) {
        SCOPED_TRACE(testing::Message()
                     << "rpm " << c.rpm << ", steps " << c.steps << ", mode " << c.mode);
        int reads = 0;
        const ostrevan::ReadSteps steps = [&] {
            ++reads;
            return c.steps;
        };
        EXPECT_EQ(wire(ostrevan::turnRequests(protocol::kRight, c.rpm, c.mode, steps)),
                  (Wire{{5, 0}, {6, c.period}}));
        EXPECT_EQ(wire(ostrevan::turnRequests(protocol::kLeft, c.rpm, c.mode, steps)),
                  (Wire{{5, 1}, {6, c.period}}));
        EXPECT_EQ(ostrevan::speedText(c.rpm, c.mode, steps), c.speed);
        EXPECT_EQ(reads, c.rpm != 0 ? 3 : 0) << "the steps control read";
    }
}

} // namespace
