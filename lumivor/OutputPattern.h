// The output pattern that Lumivor sends to the board as vendor request 1.
#pragma once

namespace lumivor {

// Vendor request that sets all four outputs at once.
constexpr int kOutputPatternRequest = 1;

// The tick of each output's check box. The window names' numbers are not
// the bits: A+ is OUT4_box, B+ OUT2_box, A- OUT3_box and B- OUT1_box.
struct Outputs {
    bool aPlus = false;  // "wyjście A+", OUT4_box
    bool bPlus = false;  // "wyjście B+", OUT2_box
    bool aMinus = false; // "wyjście A-", OUT3_box
    bool bMinus = false; // "wyjście B-", OUT1_box
};

// Bit values of the outputs in the pattern, from the highest bit down.
constexpr int kBitAPlus = 8;
constexpr int kBitBPlus = 4;
constexpr int kBitAMinus = 2;
constexpr int kBitBMinus = 1;

// One bit per output, 1 for a ticked box: a value from 0 to 15.
constexpr int outputPattern(const Outputs& outputs)
{
    return (outputs.aPlus ? kBitAPlus : 0) | (outputs.bPlus ? kBitBPlus : 0) |
           (outputs.aMinus ? kBitAMinus : 0) | (outputs.bMinus ? kBitBMinus : 0);
}

} // namespace lumivor
