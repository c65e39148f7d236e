// The output pattern: the value of request 1, one bit per output of the
// board, 1 for an output that is on.
#pragma once

#include <string>

namespace outputs {

// The state of each output.
struct Outputs {
    bool aPlus = false;  // "wyjście A+"
    bool bPlus = false;  // "wyjście B+"
    bool aMinus = false; // "wyjście A-"
    bool bMinus = false; // "wyjście B-"
};

// Bit values of the outputs in the pattern, from the highest bit down: the
// order is A+, B+, A-, B-, not the order of their check boxes.
constexpr int kBitAPlus = 8;
constexpr int kBitBPlus = 4;
constexpr int kBitAMinus = 2;
constexpr int kBitBMinus = 1;
constexpr int kAllOn = 15;

// A value from 0 to 15.
constexpr int pattern(const Outputs& outputs)
{
    return (outputs.aPlus ? kBitAPlus : 0) | (outputs.bPlus ? kBitBPlus : 0) |
           (outputs.aMinus ? kBitAMinus : 0) | (outputs.bMinus ? kBitBMinus : 0);
}

constexpr Outputs fromPattern(int value)
{
    return {(value & kBitAPlus) != 0, (value & kBitBPlus) != 0, (value & kBitAMinus) != 0,
            (value & kBitBMinus) != 0};
}

// The outputs that are on, by name: "A+ B-"; "all off" for 0.
std::string names(int value);

} // namespace outputs
