/*
 * Computes step periods by integer division, and works back from the limited period to the speed
 * it gives.
 */
#include "Motor.h"

#include <algorithm>
#include <charconv>

#include "Protocol.h"

namespace motor {

int periodBase(int mode)
{
    return mode == protocol::kModeWave ? 300000 : 600000;
}

int unlimitedStepPeriod(int rpm, int steps, int mode)
{
    if (rpm <= 0 || steps <= 0)
        return 0;
    // For 7 rpm and 48 steps outside wave mode: 600000 / 7 = 85714, then / 48 = 1785. Once rpm
    // times steps exceeds the base, this truncates to 0, the stop value.
    return periodBase(mode) / rpm / steps;
}

int stepPeriod(int rpm, int steps, int mode)
{
    return std::min(unlimitedStepPeriod(rpm, steps, mode), kMaxStepPeriod);
}

std::string achievableSpeedText(int rpm, int steps, int mode)
{
    const int period = stepPeriod(rpm, steps, mode);
    // A nonzero period also implies steps above 0, so neither division below meets a zero.
    if (period == 0)
        return "0";
    // Period 1785 at 48 steps gives "7.0028", not 7.
    const double perMinute = static_cast<double>(periodBase(mode)) / period;
    const double speed = perMinute / steps;
    // std::to_chars ignores the locale, unlike printf: the display shows a
    // decimal point whatever LC_NUMERIC the toolkit set up.
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, speed, std::chars_format::general, 6).ptr;
    return std::string(text, end);
}

int valueAfterStep(int value, int delta, int min, int max)
{
    return std::clamp(value + delta, min, max);
}

} // namespace motor
