// The sysfs side of a simulated device: its entry under /sys/devices, which
// libusb-1.0 enumerates (through udev) and reads its bus and device number,
// speed and descriptors from; its node under /dev/bus/usb; and the uevents
// that tell a running host it came or went.
#pragma once

#include <string>

#include "State.h"

namespace simboard::detail {

// Creates the entry and the node and sends the "add" uevent. The node's
// access follows state.openable. shared->mutex held.
void plugIn(DeviceState& state);

// Sends the "remove" uevent, then removes the entry and the node.
// shared->mutex held.
void pullOut(DeviceState& state);

// Makes the node writable to its owner, or read-only (an open for writing
// then fails with EACCES). shared->mutex held.
void applyNodeAccess(const DeviceState& state);

// The device's description in umockdev's text format.
std::string sysfsDescription(const DeviceState& state);

} // namespace simboard::detail
