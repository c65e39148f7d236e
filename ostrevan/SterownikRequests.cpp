#include "SterownikRequests.h"

#include "Motor.h"

namespace ostrevan {
namespace {

int stepsAt(int rpm, const ReadSteps& readSteps)
{
    return rpm != 0 ? readSteps() : 0;
}

} // namespace

std::vector<actions::VendorRequest> turnRequests(int direction, int rpm, int mode,
                                                 const ReadSteps& readSteps)
{
    return actions::turn(direction, rpm, stepsAt(rpm, readSteps), mode);
}

std::string speedText(int rpm, int mode, const ReadSteps& readSteps)
{
    return motor::achievableSpeedText(rpm, stepsAt(rpm, readSteps), mode);
}

} // namespace ostrevan
