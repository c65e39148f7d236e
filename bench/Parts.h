// The benchmark's parts, each measuring its figures beside their baselines in
// the same run, in the order of the results table.
#pragma once

#include "Bench.h"

namespace bench {

// 1, 2: start-up (instructions and wall time) and memory with a board,
// against floors with the same controls.
Section measureStartup(Bench& bench);

// 3: the attach loop without a board, against the device library's own
// enumeration.
Section measureWithoutBoard(Bench& bench);

// 4: click to wire, against the same click on a floor that sends the same
// requests.
Section measureClicks(Bench& bench);

// 5: the servo slider dragged, against the bare toolkit slider.
Section measureDrag(Bench& bench);

// 6: the command-line tool's work, start to exit, against another way of
// doing it: a stop against a bare program that makes the same transfer; a
// list of several boards alone.
Section measureCommandLine(Bench& bench);

} // namespace bench
