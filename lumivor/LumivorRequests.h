// What the output switch dialog's check boxes send, from their ticks.
// Toolkit-free: the dialog's handlers and the benchmark's floor, which shows
// the same boxes, read their boxes and ask here.
#pragma once

#include "Actions.h"

namespace lumivor {

// The ticks of the four boxes, named by their members. The numbers in the
// names are not the outputs' bits: OUT2_box is B+ (4), OUT3_box A- (2).
struct Ticks {
    bool out4 = false; // OUT4_box, "wyjście A+"
    bool out3 = false; // OUT3_box, "wyjście A-"
    bool out2 = false; // OUT2_box, "wyjście B+"
    bool out1 = false; // OUT1_box, "wyjście B-"
};

// What a toggle of any box sends: the pattern of all four.
actions::VendorRequest toggleRequest(const Ticks& ticks);

} // namespace lumivor
