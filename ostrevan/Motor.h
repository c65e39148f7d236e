// The controller's arithmetic: step period, achievable speed and servo value.
// No toolkit here, so it is tested directly.
#pragma once

#include <string>

namespace motor {

// Stepping modes by their index in the mode choice.
constexpr int kModeFull = 0; // "pełnokrokowy"
constexpr int kModeHalf = 1; // "półkrokowy"
constexpr int kModeWave = 2; // "falowy"

// The step-period request carries 16 bits; a longer period would reach the
// board truncated and turn the motor faster than asked, so it is limited.
constexpr int kMaxStepPeriod = 65535;

// 300000 in wave mode, 600000 in the other two.
int periodBase(int mode);

// (base / rpm) / steps in truncating integer division, limited to
// kMaxStepPeriod. 0 (the board stops) when rpm or steps is 0 or less, so
// nothing divides by zero.
int stepPeriod(int rpm, int steps, int mode);

// The speed in revolutions per minute that stepPeriod() really gives,
// (base / period) / steps in double precision, formatted like printf's "%g"
// in the C locale. "0" when the period is 0.
std::string achievableSpeedText(int rpm, int steps, int mode);

// The servo request's value for a slider position: 15 * position + 1500.
int servoValue(int sliderPosition);

// The value a spin control holds after a step of `delta` from `value`: the
// control does not wrap, it stays at the end of its range.
int valueAfterStep(int value, int delta, int min, int max);

} // namespace motor
