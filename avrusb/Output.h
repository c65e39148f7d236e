// What avrusb prints: a report as text or as one JSON object, and the line
// for standard error.
#pragma once

#include <optional>
#include <string>

#include "Report.h"

namespace avrusb {

// What standard output shows for the report. Empty text for commands that
// print nothing on success (mode, stop).
std::string textOutput(const Report& report);
// One object on one line, newline included; with the number of the script
// line it answers as "line", last.
std::string jsonOutput(const Report& report, std::optional<int> line = std::nullopt);
// A script line refused as a usage error (status 2), and a line without a
// command (blank, spaces, a comment). `command` empty: none named.
std::string jsonLineRefused(const std::string& command, const std::string& message, int line);
std::string jsonEmptyLine(int line);
// The line for standard error when the command failed, "avrusb: ...\n".
std::string errorLine(const Failure& failure);

} // namespace avrusb
