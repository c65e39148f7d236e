// The benchmark's parts, each measuring its figures beside their baselines in
// the same run, in the order of the results table. A part takes its
// wall-clock runs in rounds spread over the whole run, one round after
// another part's, so that the machine's load at one moment does not decide a
// figure; what does not depend on the clock (the instruction counts) it
// takes once, as it finishes.
#pragma once

#include <memory>

#include "Bench.h"

namespace bench {

class Part {
public:
    virtual ~Part() = default;
    // Takes the wall-clock runs of round `round` (0, 1, ...).
    virtual void round(int round) = 0;
    // Takes what is left and gives the figures, the notes and the methods.
    virtual Section finish() = 0;
};

// 1, 2: start-up (instructions and wall time) and memory with a board,
// against floors with the same controls.
std::unique_ptr<Part> startupPart(Bench& bench);

// 3: the attach loop without a board, against the device library's own
// enumeration.
std::unique_ptr<Part> attachPart(Bench& bench);

// 4: click to wire, against the same click on a floor that sends the same
// requests.
std::unique_ptr<Part> clicksPart(Bench& bench);

// 5: the servo slider dragged, against the bare toolkit slider.
std::unique_ptr<Part> dragPart(Bench& bench);

// 6: the command-line tool's work, start to exit, against another way of
// doing it: a stop against a bare program that makes the same transfer; a
// list of several boards alone.
std::unique_ptr<Part> commandLinePart(Bench& bench);

} // namespace bench
