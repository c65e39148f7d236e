#include "Arrivals.h"

#include <libusb.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <thread>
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
    : context_(usbcompat::context()), departuresToo_(departuresToo),
      wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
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
    if (wakeFd_ >= 0)
        close(wakeFd_);
}

bool Arrivals::wait(Clock::time_point deadline, pollfd* fds, std::size_t count)
{
    std::vector<pollfd> watched(fds, fds + count);
    if (wakeFd_ >= 0)
        watched.push_back({wakeFd_, POLLIN, 0});
    for (;;) {
        if (arrived_.exchange(false))
            return true;
        if (woken_.exchange(false))
            return false;
        if (departuresToo_ && departed_.load())
            return false;
        const Clock::time_point now = Clock::now();
        if (now >= deadline || usbcompat::interrupted())
            return false;
        // At most an hour at a time, so that a far deadline never overflows;
        // rounded up, so that the deadline has passed when the poll ends.
        const auto left = std::min<Clock::duration>(deadline - now, std::chrono::hours(1));
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        const int ready =
            usbcompat::waitForEvents(watched.data(), watched.size(), static_cast<int>(ms));
        if (ready < 0 && ready != -EINTR) {
            // poll() itself failed (no memory): a while later, the deadline
            // still ending the wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (wakeFd_ >= 0 && watched.back().revents != 0) {
            std::uint64_t wakes = 0;
            [[maybe_unused]] const ssize_t got = read(wakeFd_, &wakes, sizeof wakes);
        }
        bool given = false;
        for (std::size_t i = 0; i < count; ++i) {
            fds[i].revents = watched[i].revents;
            given = given || fds[i].revents != 0;
        }
        if (given || ready == -EINTR)
            return arrived_.exchange(false);
    }
}

void Arrivals::wake()
{
    woken_ = true;
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t wrote = write(wakeFd_, &one, sizeof one);
    }
}

} // namespace avrusb
