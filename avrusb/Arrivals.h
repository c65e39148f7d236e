// Boards being plugged in, as libusb-1.0's hotplug events report them, for
// --wait and for a session that waits for its board to come back: the
// waiting thread sleeps in libusb-1.0's event handling and is woken by the
// event itself, by another thread (wake()) or by its deadline, never by
// looking again and again. On request also boards being pulled out, for the
// MQTT bridge, which says at once that its board is gone.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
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
    // one, wake() is called or `deadline` passes. Returns whether a board
    // arrived. Call from one thread only.
    bool wait(Clock::time_point deadline);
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
    std::atomic<bool> arrived_{false};
    std::atomic<bool> departed_{false};
    std::vector<Departure> departures_; // under mutex_
    std::atomic<bool> woken_{false};
    // Without hotplug events, wake() and the deadline still end a wait().
    std::mutex mutex_;
    std::condition_variable changed_;
};

} // namespace avrusb
