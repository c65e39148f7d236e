// The controller's cases of RPM, steps and mode with the step period that
// request 6 carries and the achievable speed the display shows: the motor
// arithmetic's table, which the command line's speed and turn answer too.
#pragma once

namespace motortest {

struct TurnCase {
    int rpm;
    int steps;
    int mode;
    int period;        // what request 6 carries
    const char* speed; // what the display shows
};

// clang-format off
inline const TurnCase kTurnCases[] = {
    {7, 48, 0, 1785, "7.0028"},
    {7, 48, 1, 1785, "7.0028"},   // "półkrokowy" computes like "pełnokrokowy"
    {7, 48, 2, 892, "7.00673"},   // "falowy" halves the base
    {10, 48, 0, 1250, "10"},
    {10, 48, 1, 1250, "10"},
    {10, 48, 2, 625, "10"},
    {100, 100, 0, 60, "100"},
    {100, 100, 1, 60, "100"},
    {100, 100, 2, 30, "100"},
    {60, 48, 0, 208, "60.0962"},  // one step up from 59
    {59, 48, 0, 211, "59.2417"},
    {100, 7, 0, 857, "100.017"},
    {1, 10, 0, 60000, "1"},       // the longest period that fits 16 bits as it is
    // RPM 0: the motor stands, whatever the steps say.
    {0, 48, 0, 0, "0"},
    {0, 0, 0, 0, "0"},
    {0, 100, 2, 0, "0"},
    // Periods beyond 16 bits are limited to 65535, and the display shows the
    // speed of that limited period.
    {1, 1, 0, 65535, "9.15541"},  // 600000, which would arrive as 10176
    {1, 9, 0, 65535, "1.01727"},  // 66666
    {3, 3, 0, 65535, "3.0518"},
    {1, 4, 2, 65535, "1.14443"},  // 75000 in wave mode
    // No steps per revolution: the period is 0 and nothing divides by zero.
    {7, 0, 0, 0, "0"},
    {100, 0, 2, 0, "0"},
};
// clang-format on

} // namespace motortest
