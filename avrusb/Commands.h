// What avrusb does with a command line once it has been read: one command,
// a script of commands (run) or a session on standard input (serve), each
// printing what it did and returning the exit status.
#pragma once

#include <string>

#include "Cli.h"

namespace avrusb {

class Session;

// One command of the command line (all but run and serve).
int runCommand(const Invocation& invocation);

// avrusb run FILE: every line parsed first, then carried out in order with
// the board opened and claimed once, up to the first failure.
int runScript(const Invocation& invocation);

// avrusb serve (Serve.cpp): every line of standard input answered with one
// JSON object on standard output, in the order of the lines, the board kept
// open and claimed between lines, and opened again when it has come back,
// until the end of the input.
int serve(const Invocation& invocation);

// Writes `text` to standard output at once, once it can take it (a signal
// ends that wait: nothing is written then). A failed write is remembered and
// reported (once) by finish().
bool emit(const std::string& text);

// Whether a write to standard output has failed.
bool outputFailed();

// The exit status after the output: `status`, or 1 with a message on
// standard error when the output could not be written.
int finish(int status);

// The end after a signal (signals.h): says on standard error where the
// program stopped ("avrusb: interrupted" and `where`, " at line 3"), sends
// the fail-safe of --stop-at-end when `stopAtEnd` (saying what came of it),
// releases the board and ends the program by the signal.
[[noreturn]] void endBySignal(Session* session, bool stopAtEnd, const std::string& where);

} // namespace avrusb
