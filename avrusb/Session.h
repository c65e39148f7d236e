// A session with the board: what one command, a script (run), a session on
// standard input (serve) and the MQTT bridge share. It holds the global
// options and the board once opened, opens it when a command needs it and
// none is open, carries out one parsed command into its Report, and closes
// the board when a transfer found it gone, so that the next command opens it
// afresh. Once it has opened a board it stays with it: it opens again only a
// device at that board's port with its strings, or the one device with its
// strings at another port (Choosing.h). One thread at a time.
#pragma once

#include <chrono>
#include <optional>

#include "Board.h"
#include "Cli.h"
#include "Report.h"

namespace avrusb {

class Arrivals;

// How long a command that finds no board (none at --device) waits for one to
// be plugged in: until `until`, asleep until `arrivals` reports a board and
// then looking again. Without arrivals it looks once.
struct Waiting {
    std::chrono::steady_clock::time_point until{};
    Arrivals* arrivals = nullptr;
};

// The wait of the command line's --wait, from now: none when it is 0.
Waiting waitingFor(const Invocation& globals, Arrivals* arrivals);

class Session {
public:
    // `globals`: the command line's options (the board it names, the
    // time-outs).
    explicit Session(const Invocation& globals);
    // Closes the board.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Opens the board unless it is open, waiting for one as `waiting` says.
    // Nothing when it is open.
    std::optional<Failure> open(const Waiting& waiting = {});

    // Carries out one command (a line of a script, or the command line's):
    // the board opened first for one that needs it, as open() does; a pause
    // for wait; nothing for speed.
    Report carryOut(const Invocation& command, const Waiting& waiting = {});

    bool isOpen() const;
    // The board open now: its place, for a caller that says where it is.
    const OpenedBoard& board() const { return board_; }

    // The fail-safe of a run or a session that ends early (--stop-at-end, and
    // the MQTT bridge's own): the stop (request 6 value 0), then the outputs
    // off (request 1 value 0), each sent whatever became of the other, to the
    // board open now, with the command line's time-out. Nothing is opened for
    // it: without an open board the report has no board and no requests. The
    // report's failure is the first transfer that failed.
    Report stopAtEnd();

    // Releases and closes the board; the next command opens it again.
    void close();

private:
    // Sends what the command sends to the open board.
    void send(Report& report);

    Invocation globals_;
    OpenedBoard board_;
    std::optional<Identity> followed_; // the board opened first, once it was
};

} // namespace avrusb
