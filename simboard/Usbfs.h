// The usbfs side of a simulated device: the ioctls a host makes on an open
// node (/dev/bus/usb/BBB/DDD), answered on umockdev's worker thread.
//
// libusb-1.0 sends every control transfer as a URB: it submits the URB
// (USBDEVFS_SUBMITURB), waits for the node to become writable and reaps the
// finished URB (USBDEVFS_REAPURBNDELAY); at its time-out it discards the URB
// (USBDEVFS_DISCARDURB) and reaps it once more. Here each URB is answered by
// the device's firmware model (Firmware.h) when it is submitted; one the
// device leaves unanswered stays in flight until the host discards it or the
// device is pulled.
//
// A simulated node is a plain file, which poll() always reports writable, so
// a host waiting for an unanswered URB asks again at once. To keep that from
// spinning, a reap that finds nothing finished is held for a few
// milliseconds before it is answered "nothing yet" (EAGAIN); the host's own
// time-out runs meanwhile and is only that much late.
#pragma once

#include <umockdev.h>

#include <vector>

#include "State.h"

namespace simboard::detail {

// How long a reap with nothing finished is held.
constexpr unsigned kReapHoldMs = 10;

// Makes `state`'s node answer through a new handler (state.handler), which
// the testbed owns from now on.
void attachUsbfs(UMockdevTestbed* testbed, const StatePtr& state);

// A reap that is being held: the host waits in it.
struct HeldReap {
    UMockdevIoctlClient* client = nullptr; // owned reference
    GSource* timer = nullptr;              // owned reference
};

// Ends the URBs that the device left unanswered as the kernel ends them when
// a device goes (ESHUTDOWN), so that the host's next reap hands them back
// at once, with the device gone. For a device that is being pulled
// (shared->mutex held).
void endUrbsInFlight(DeviceState& state);

// Takes the held reaps of the device's connections, for a device that is
// being pulled (shared->mutex held); end them with endHeldReap(ENODEV) once
// the mutex is released.
std::vector<HeldReap> takeHeldReaps(DeviceState& state);
HeldReap takeHeldReap(Connection& connection);
void endHeldReap(HeldReap& held, int error);

} // namespace simboard::detail
