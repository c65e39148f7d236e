// What avrusb does with a command line once it has been read: one command,
// a script of commands (run) or a session on standard input (serve), each
// printing what it did and returning the exit status.
#pragma once

#include "Cli.h"

namespace avrusb {

// One command of the command line (all but run and serve).
int runCommand(const Invocation& invocation);

// avrusb run FILE: every line parsed first, then carried out in order with
// the board opened and claimed once, up to the first failure.
int runScript(const Invocation& invocation);

// avrusb serve: every line of standard input answered with one JSON object
// on standard output, the board kept open and claimed between lines, and
// opened again when it has come back, until the end of the input.
int serve(const Invocation& invocation);

// Writes `text` to standard output at once. A failed write is remembered and
// reported (once) by finish().
bool emit(const std::string& text);

// The exit status after the output: `status`, or 1 with a message on
// standard error when the output could not be written.
int finish(int status);

} // namespace avrusb
