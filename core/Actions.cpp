/*
 * Turns each operator action into request and value pairs, sending nothing itself; the values come
 * from the motor, protocol and outputs arithmetic, and only turn() yields more than one request.
 */
#include "Actions.h"

#include "Motor.h"
#include "Protocol.h"

namespace actions {

std::vector<VendorRequest> turn(int direction, int rpm, int steps, int mode)
{
    return {{protocol::kDirection, direction},
            {protocol::kStepPeriod, motor::stepPeriod(rpm, steps, mode)}};
}

VendorRequest stop()
{
    return {protocol::kStepPeriod, protocol::kStop};
}

VendorRequest selectMode(int mode)
{
    return {protocol::kSteppingMode, mode};
}

VendorRequest moveServo(int sliderPosition)
{
    // Not clamped here: position 100 gives 15 * 100 + 1500 = 3000.
    return {protocol::kServo, protocol::servoValue(sliderPosition)};
}

VendorRequest setOutputs(const outputs::Outputs& outputs)
{
    return {protocol::kOutputPattern, outputs::pattern(outputs)};
}

} // namespace actions
