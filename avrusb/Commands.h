// What avrusb does with a command line once it has been read: one command,
// a script of commands (run) or a session on standard input (serve), each
// printing what it did and returning the exit status.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "Cli.h"
#include "Script.h"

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

// One read() of what `fd` has into `splitter`, each line it completes handed
// to `take`, and at the end of the input the last line without a newline:
// 1 when bytes came, 0 at the end, -EAGAIN when none were there (or a signal
// came first), the negative errno of a failed read.
template <typename Take> int readLines(int fd, LineSplitter& splitter, Take&& take)
{
    char buffer[16384];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0)
        return errno == EINTR ? -EAGAIN : -errno;
    if (got == 0) {
        if (std::optional<ScriptLine> last = splitter.finish())
            take(*last);
        return 0;
    }
    std::vector<ScriptLine> lines;
    splitter.feed(buffer, static_cast<std::size_t>(got), lines);
    for (const ScriptLine& line : lines)
        take(line);
    return 1;
}

} // namespace avrusb
