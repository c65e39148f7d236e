/*
 * Turns libusb-1.0's arrival events into a flag that one waiting thread consumes. The callback
 * sets arrived_, wake() sets woken_, and wait() tests both between rounds of event handling. Where
 * no callback could be registered, the same loop sleeps on the condition variable instead, so that
 * wake() or the deadline ends it.
 */
#include "Arrivals.h"

#include <libusb.h>

#include <algorithm>

#include "Protocol.h"
#include "UsbCompat.h"

namespace avrusb {
namespace {

// Runs inside libusb-1.0's event handling, in the thread that handles events
// (also while a transfer waits): only a note here.
int onArrival(libusb_context*, libusb_device*, libusb_hotplug_event, void* arrived)
{
    *static_cast<std::atomic<bool>*>(arrived) = true;
    return 0; // stay registered
}

} // namespace

Arrivals::Arrivals() : context_(usbcompat::context())
{
    if (context_ == nullptr || libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) == 0)
        return;
    libusb_hotplug_callback_handle handle = 0;
    listening_ = libusb_hotplug_register_callback(context_, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED,
                                                  LIBUSB_HOTPLUG_NO_FLAGS, protocol::kVendorId,
                                                  protocol::kProductId, LIBUSB_HOTPLUG_MATCH_ANY,
                                                  onArrival, &arrived_, &handle) == LIBUSB_SUCCESS;
    callback_ = handle;
}

Arrivals::~Arrivals()
{
    if (listening_)
        libusb_hotplug_deregister_callback(context_, callback_);
}

bool Arrivals::wait(Clock::time_point deadline)
{
    for (;;) {
        // exchange() consumes the arrival, so one report ends one wait(). As it is tested before
        // woken_, a wake() that coincides with an arrival stays pending for the next call.
        if (arrived_.exchange(false))
            return true;
        if (woken_.exchange(false))
            return false;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return false;
        // At most an hour at a time, so that a far deadline never overflows.
        const auto left = std::min<Clock::duration>(deadline - now, std::chrono::hours(1));
        if (!listening_) {
            // wake() sets woken_ under this mutex, so its notification cannot fall between the
            // predicate's test and the sleep.
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait_for(lock, left, [this] { return woken_.load(); });
            continue;
        }
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
        // 1,500,000 microseconds become 1 second and 500,000 microseconds.
        timeval timeout{static_cast<time_t>(micros / 1000000),
                        static_cast<suseconds_t>(micros % 1000000)};
        libusb_handle_events_timeout_completed(context_, &timeout, nullptr);
    }
}

void Arrivals::wake()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
    }
    changed_.notify_all();
    if (listening_)
        libusb_interrupt_event_handler(context_);
}

} // namespace avrusb
