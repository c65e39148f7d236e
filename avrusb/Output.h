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
std::string jsonOutput(const Report& report, std::optional<LineNumber> line = std::nullopt);
// A script line refused as a usage error (status 2), and a line without a
// command (blank, spaces, a comment). `command` empty: none named.
std::string jsonLineRefused(const std::string& command, const std::string& message,
                            LineNumber line);
std::string jsonEmptyLine(LineNumber line);
// serve's batch: the answer to its "batch N" line when its lines are carried
// out, and when none of them is (`refusal`: the message of the first line
// refused, or why the batch is not whole), with status 2.
std::string jsonBatch(int count, const std::optional<std::string>& refusal, LineNumber line);
// A line of a batch that is not carried out: the cause "skipped", with the
// status of the line that stopped the batch (`failed`). `command` empty:
// the line names none.
std::string jsonSkipped(const std::string& command, Status status, LineNumber failed,
                        LineNumber line);
// What --stop-at-end sent when a run or a session ended early (a report of
// Session::stopAtEnd()): one object whose command is "stop-at-end" and whose
// line is null.
std::string jsonStopAtEnd(const Report& report);
// The same as a line for standard error, "avrusb: --stop-at-end: ...\n".
std::string stopAtEndLine(const Report& report);
// The line for standard error when the command failed, "avrusb: ...\n".
std::string errorLine(const Failure& failure);

} // namespace avrusb
