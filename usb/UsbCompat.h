// What the libusb 0.1 layer offers beyond the 0.1 calls, for diagnostics.
#pragma once

#include <string>

#include "usb.h"

struct libusb_context;

namespace usbcompat {

// The libusb-1.0 context that the 0.1 calls use, once usb_init() has made
// it; null before, or when libusb-1.0 could not start. For what 0.1 has no
// call for (hotplug events): the devices it reports are those the next scan
// finds.
libusb_context* context();

// The negative errno value that stands for a libusb-1.0 error code (0 and
// positive values pass unchanged).
int errnoOf(int libusbError);

// Why libusb-1.0 could not start in usb_init(), in words: its own reason and
// the errno behind it ("Other error (EMFILE: Too many open files)"). Empty
// when it started, or before usb_init(). Without it every scan finds
// nothing, which a caller must not take for a missing board.
std::string startFailure();

// Where the device is plugged in: the bus number and the port numbers from
// the root hub down, "1-2.3"; stays the same when the device is plugged into
// the same port again. A root hub is "1-0".
std::string portPath(const usb_device* dev);

// The device an open handle belongs to, from the lists of the last scan;
// null when that scan no longer lists it.
usb_device* deviceOf(usb_dev_handle* handle);

// The device's node, "/dev/bus/usb/001/005".
std::string nodePath(const usb_device* dev);

} // namespace usbcompat
