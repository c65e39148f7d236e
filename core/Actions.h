// What each of the operator's actions sends to the board: the vendor
// requests, in order. The dialogs and the command-line tool read their
// inputs, ask here and send what comes back, one transfer per request.
#pragma once

#include <vector>

#include "Outputs.h"

namespace actions {

struct VendorRequest {
    int request = 0;
    int value = 0;
    bool operator==(const VendorRequest& other) const
    {
        return request == other.request && value == other.value;
    }
};

// Turn right or left (protocol::kRight, kLeft) at `rpm` with `steps` per
// revolution in `mode`: the direction, then the step period (0, the motor
// stands, for RPM 0 whatever `steps` says). The period goes out even when
// the direction request fails.
std::vector<VendorRequest> turn(int direction, int rpm, int steps, int mode);

// Stop the motor: the step period 0, nothing else.
VendorRequest stop();

// Choose the stepping mode by its index.
VendorRequest selectMode(int mode);

// Move the servo to a slider position, 0 to protocol::kServoPositions.
VendorRequest moveServo(int sliderPosition);

// Set all four outputs at once.
VendorRequest setOutputs(const outputs::Outputs& outputs);

} // namespace actions
