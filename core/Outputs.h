// The output pattern: the value of request 1, one bit per output of the
// board, 1 for an output that is on.
#pragma once

#include <string>
#include <vector>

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

// One output: its name, as the command line and the Python module spell it,
// its bit in the pattern and its member in Outputs.
struct Output {
    const char* name;
    int bit;
    bool Outputs::*state;
};

// The four outputs in the order in which they are named and listed: A+, A-,
// B+, B-.
constexpr Output kOutputs[] = {{"A+", kBitAPlus, &Outputs::aPlus},
                               {"A-", kBitAMinus, &Outputs::aMinus},
                               {"B+", kBitBPlus, &Outputs::bPlus},
                               {"B-", kBitBMinus, &Outputs::bMinus}};

// A value from 0 to 15.
constexpr int pattern(const Outputs& outputs)
{
    int value = 0;
    for (const Output& output : kOutputs)
        value |= outputs.*output.state ? output.bit : 0;
    return value;
}

constexpr Outputs fromPattern(int value)
{
    Outputs state;
    for (const Output& output : kOutputs)
        state.*output.state = (value & output.bit) != 0;
    return state;
}

// The names of the outputs that are on, in the order of kOutputs.
std::vector<std::string> namesOn(int value);

// The outputs that are on, by name: "A+ B-"; "all off" for 0.
std::string names(int value);

// The pattern's four bits from the highest down, A+ B+ A- B-: "1001".
std::string bits(int value);

// The bits' meaning, from the highest down: "8 A+, 4 B+, 2 A-, 1 B-".
std::string bitValues();

} // namespace outputs
