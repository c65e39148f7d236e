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

// Gives the node its permission bits and group (state.nodeMode and
// nodeGroup), or makes it writable to its owner or read-only (an open for
// writing then fails with EACCES) by state.openable; and writes the errno
// that each open is to fail with, if any, where the preload library looks
// for it (openFaultFile()). shared->mutex held.
void applyNodeAccess(const DeviceState& state);

// The file, in the testbed's directory, that holds the errno each open of
// the node "001/002" fails with: "<root>/simboard-open-fault-001-002".
std::string openFaultFile(const std::string& root, const std::string& node);
// The file that holds the libusb-1.0 error code each control transfer on the
// node returns in place of the library (Device::setLibraryTransferError()):
// "<root>/simboard-transfer-fault-001-002". shared->mutex held.
std::string transferFaultFile(const std::string& root, const std::string& node);
void applyTransferFault(const DeviceState& state);

// Shows the active configuration in sysfs (bConfigurationValue, empty for
// none). shared->mutex held.
void applyConfiguration(const DeviceState& state);

// The device's description in umockdev's text format.
std::string sysfsDescription(const DeviceState& state);

} // namespace simboard::detail
