// What avrusb prints: a report as text or as one JSON object, and the line
// for standard error.
#pragma once

#include <string>

#include "Report.h"

namespace avrusb {

// What standard output shows for the report. Empty text for commands that
// print nothing on success (mode, stop).
std::string textOutput(const Report& report);
// One object on one line, newline included.
std::string jsonOutput(const Report& report);
// The line for standard error when the command failed, "avrusb: ...\n".
std::string errorLine(const Failure& failure);

} // namespace avrusb
