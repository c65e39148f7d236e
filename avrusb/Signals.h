// The signals that end avrusb, SIGINT, SIGTERM, SIGHUP and SIGPIPE, caught so
// that every way of ending is a defined one: the transfer in flight is
// cancelled, the board released, the program says where it stopped and then
// ends by the same signal, as if it had not caught it (a shell sees 128 + N,
// systemd a stop by its signal).
#pragma once

namespace avrusb::signals {

// Catches them from now on, but those ignored when the program started,
// which stay ignored (nohup, a background job's SIGINT). The first one caught
// interrupts the USB layer (usbcompat::interruptOn()): the transfer in flight
// is cancelled and every wait ends. A second SIGINT, SIGTERM or SIGHUP ends
// the program at once, by that signal. A SIGPIPE after the first is left
// aside: it comes of avrusb's own writes to a reader that has gone, which
// then fail with EPIPE. Async-signal-safe: the handler writes to an eventfd
// and stores the signal's number.
void catchEnding();

// The first signal caught, 0 while none came.
int caught();

// Lets transfers go out again after the signal, for the stop of
// --stop-at-end; a second signal still ends the program at once.
void allowTransfers();

// Ends the program by the signal caught: its default action restored and
// the signal raised again. Standard output is flushed first.
[[noreturn]] void endByCaught();

} // namespace avrusb::signals
