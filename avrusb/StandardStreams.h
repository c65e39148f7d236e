// Standard descriptors that a program was started without.
#pragma once

namespace avrusb {

// Opens /dev/null on each of descriptors 0, 1 and 2 that the program was
// started without, before anything else can take it: libusb-1.0's own
// descriptors (or the MQTT bridge's socket) would otherwise become standard
// output or error, and what is printed would go into them. Returns whether
// standard output was one of them.
bool openClosedStandardStreams();

} // namespace avrusb
