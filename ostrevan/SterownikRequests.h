// What the controller dialog's commands send and show, from what its
// controls hold. Toolkit-free: the dialog's handlers and the benchmark's
// floor, which shows the same controls, read their controls and ask here.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Actions.h"

namespace ostrevan {

// Reads the steps control. It is read only when the RPM is not 0: with RPM 0
// the motor stands whatever the steps control says.
using ReadSteps = std::function<int()>;

// ">>" (protocol::kRight) and "<<" (protocol::kLeft) at the RPM control's
// value `rpm` in mode `mode` (the choice's selection): the direction, then
// the step period.
std::vector<actions::VendorRequest> turnRequests(int direction, int rpm, int mode,
                                                 const ReadSteps& readSteps);

// What the achievable-speed display shows for the RPM value `rpm`: the
// control's, or the one a step of it gives.
std::string speedText(int rpm, int mode, const ReadSteps& readSteps);

} // namespace ostrevan
