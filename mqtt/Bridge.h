// avrusb-mqtt at work: the board and the broker joined in one thread (the
// main thread). It reads the broker's messages and hands them to the
// Controller, carries out what waits with the same session as avrusb serve,
// and publishes the states; it sleeps in one poll() over libusb-1.0's
// descriptors and the broker's socket between commands, woken by a
// message, a board plugged in or pulled, a signal, the keepalive or the end
// of the offline grace, and reads the broker's socket while a request
// waits for the board too. A thread of its own only takes the signals.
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
