// Boards being plugged in, as libusb-1.0's hotplug events report them, for
// --wait and for a session that waits for its board to come back: the
// waiting thread sleeps in one poll() over libusb-1.0's own descriptors (its
// events handled in that thread: the hotplug callback runs there) and the
// caller's, woken by the event itself, by another thread (wake()), by its
// deadline or by a signal (the USB layer's interrupt), never by looking
// again and again. On request also boards being pulled out, for the MQTT
// bridge, which says at once that its board is gone.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <vector>

struct libusb_context;
struct libusb_device;

namespace avrusb {

// A device with the board's IDs that was pulled out: where it was.
struct Departure {
    int bus = 0;
    int device = 0;
};

class Arrivals {
public:
    using Clock = std::chrono::steady_clock;

    // Starts listening for devices with the board's IDs. Call before the
    // scan that looks for one, so that a board plugged in after that scan is
    // heard of. Needs usb_init() to have run. With `departuresToo`, a device
    // pulled out ends a wait() as well (which then returns false).
    explicit Arrivals(bool departuresToo = false);
    ~Arrivals();
    Arrivals(const Arrivals&) = delete;
    Arrivals& operator=(const Arrivals&) = delete;

    // Sleeps until a board has arrived since the last call that reported
    // one, one of `fds` is ready (their revents set), wake() is called,
    // `deadline` passes or the USB layer is interrupted. Returns whether a
    // board arrived. Call from one thread only.
    bool wait(Clock::time_point deadline, pollfd* fds = nullptr, std::size_t count = 0);
    // Ends a wait() in progress, or the next one at once. Any thread.
    void wake();
    // The devices pulled out since the last call, with `departuresToo`.
    std::vector<Departure> departures();

private:
    static int onEvent(libusb_context*, libusb_device* device, int event, void* self);

    libusb_context* context_ = nullptr;
    int callback_ = 0;
    bool listening_ = false;
    bool departuresToo_ = false;
    int wakeFd_ = -1; // an eventfd that wake() makes readable
    std::atomic<bool> arrived_{false};
    std::atomic<bool> departed_{false};
    std::mutex mutex_;
    std::vector<Departure> departures_; // under mutex_
    std::atomic<bool> woken_{false};
};

} // namespace avrusb
