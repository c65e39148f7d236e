// The controller's arithmetic: step period and achievable speed. The
// stepping modes are the protocol's (Protocol.h), by their index.
#pragma once

#include <string>

namespace motor {

// The step-period request carries 16 bits; a longer period would reach the
// board truncated and turn the motor faster than asked, so it is limited.
constexpr int kMaxStepPeriod = 65535;

// 300000 in wave mode, 600000 in the other two.
int periodBase(int mode);

// (base / rpm) / steps in truncating integer division, before any limit.
// 0 (the board stops) when rpm or steps is 0 or less, so nothing divides by
// zero.
int unlimitedStepPeriod(int rpm, int steps, int mode);

// unlimitedStepPeriod() limited to kMaxStepPeriod: what request 6 carries.
int stepPeriod(int rpm, int steps, int mode);

// The speed in revolutions per minute that stepPeriod() really gives,
// (base / period) / steps in double precision, formatted like printf's "%g"
// in the C locale. "0" when the period is 0.
std::string achievableSpeedText(int rpm, int steps, int mode);

// The value a spin control holds after a step of `delta` from `value`: the
// control does not wrap, it stays at the end of its range.
int valueAfterStep(int value, int delta, int min, int max);

} // namespace motor
