// What the libusb 0.1 layer offers beyond the 0.1 calls: diagnostics, and
// the waits of a program that must stay interruptible (avrusb).
#pragma once

#include <poll.h>

#include <cstddef>
#include <functional>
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

// A control transfer as usb_control_msg() made it.
struct ControlTransfer {
    int requestType = 0;
    int request = 0;
    int value = 0; // the 16 bits that went out
    int index = 0;
    int size = 0;
    int timeoutMs = 0;
    int result = 0;                       // bytes received, or a negative errno value
    const unsigned char* reply = nullptr; // the `result` bytes received
};

// Calls `observer` after every usb_control_msg() from now on (null: none, as
// at the start), for a program that shows its traffic.
void observeControlTransfers(void (*observer)(const ControlTransfer&));

// A descriptor that, once it is readable, interrupts this layer: the control
// transfer in flight is cancelled (the device sees it discarded) and
// usb_control_msg() returns -EINTR, as does every one asked for while it
// stays readable, without sending anything; waitForEvents() returns -EINTR.
// It is never read here. -1, as at the start: nothing interrupts. Set it
// from the thread that makes the transfers.
void interruptOn(int fd);

// Whether the descriptor of interruptOn() is readable now.
bool interrupted();

// Work of the thread that makes the transfers that must go on while one of
// them waits (the MQTT bridge's connection to its broker): before each wait
// of a transfer `descriptor()` gives a descriptor to watch as well (fd -1:
// none), and `ready()` runs when it is ready, in that thread. `ready()` must
// not make a transfer. Empty, as at the start: none. Set it from the thread
// that makes the transfers.
struct WhileTransfersWait {
    std::function<pollfd()> descriptor;
    std::function<void()> ready;
};
void whileTransfersWait(WhileTransfersWait work);

// Waits until one of `fds` is ready (their `revents` set), libusb-1.0 has
// events of its own (a device plugged in: hotplug callbacks run here, in
// this thread), `timeoutMs` passes (-1: no limit) or this layer is
// interrupted. Returns how many of `fds` are ready, 0 when none is (events
// handled, or the time up), -EINTR when interrupted. Before usb_init(), or
// when libusb-1.0 could not start, only `fds` and the interrupt are watched.
// The devices' own descriptors are not watched: between transfers they have
// nothing to give, and one that always reports itself writable (as the
// simulated board's node does) would keep the wait from sleeping.
int waitForEvents(pollfd* fds, std::size_t count, int timeoutMs);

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
