// avrusb-mqtt at work: the board and the broker joined, each on its own
// thread. libmosquitto's network loop runs in the connection's thread and
// only hands messages to the Controller; the one thread that talks to the
// board (the main thread) carries out what waits, with the same session as
// avrusb serve, and sleeps in libusb-1.0's event handling between commands,
// woken by a command, a board plugged in or pulled, a signal or the end of
// the offline grace.
#pragma once

#include <string>

#include "Options.h"

namespace mqtt {

// Runs the bridge until SIGTERM, SIGINT or SIGHUP (then it ends by that
// signal, once it has said it is offline and released the board) or a
// failure that no waiting mends. Returns the exit status.
int runBridge(const Options& options, const std::string& password);

// --check: logs in to the broker, opens the board, says how both went on
// standard output. Returns the exit status.
int runCheck(const Options& options, const std::string& password);

// --remove: empty retained payloads on the board's discovery topic and on
// every retained topic of it. Returns the exit status.
int runRemove(const Options& options, const std::string& password);

} // namespace mqtt
