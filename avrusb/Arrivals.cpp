#include "Arrivals.h"

#include <libusb.h>

#include <algorithm>
#include <utility>

#include "Protocol.h"
#include "UsbCompat.h"

namespace avrusb {

// Runs inside libusb-1.0's event handling, in the thread that handles events
// (also while a transfer waits): only a note here.
int Arrivals::onEvent(libusb_context*, libusb_device* device, int event, void* self)
{
    auto* arrivals = static_cast<Arrivals*>(self);
    if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED) {
        arrivals->arrived_ = true;
    } else {
        std::lock_guard<std::mutex> lock(arrivals->mutex_);
        arrivals->departures_.push_back(
            {libusb_get_bus_number(device), libusb_get_device_address(device)});
        arrivals->departed_ = true;
    }
    return 0; // stay registered
}

Arrivals::Arrivals(bool departuresToo)
    : context_(usbcompat::context()), departuresToo_(departuresToo)
{
    if (context_ == nullptr || libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) == 0)
        return;
    libusb_hotplug_callback_handle handle = 0;
    const int events = LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                       (departuresToo ? LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT : 0);
    listening_ = libusb_hotplug_register_callback(
                     context_, static_cast<libusb_hotplug_event>(events), LIBUSB_HOTPLUG_NO_FLAGS,
                     protocol::kVendorId, protocol::kProductId, LIBUSB_HOTPLUG_MATCH_ANY,
                     [](libusb_context* c, libusb_device* d, libusb_hotplug_event e, void* self) {
                         return onEvent(c, d, e, self);
                     },
                     this, &handle) == LIBUSB_SUCCESS;
    callback_ = handle;
}

std::vector<Departure> Arrivals::departures()
{
    std::lock_guard<std::mutex> lock(mutex_);
    departed_ = false;
    return std::exchange(departures_, {});
}

Arrivals::~Arrivals()
{
    if (listening_)
        libusb_hotplug_deregister_callback(context_, callback_);
}

bool Arrivals::wait(Clock::time_point deadline)
{
    for (;;) {
        if (arrived_.exchange(false))
            return true;
        if (woken_.exchange(false))
            return false;
        if (departuresToo_ && departed_.load())
            return false;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return false;
        // At most an hour at a time, so that a far deadline never overflows.
        const auto left = std::min<Clock::duration>(deadline - now, std::chrono::hours(1));
        if (!listening_) {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait_for(lock, left, [this] { return woken_.load(); });
            continue;
        }
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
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
