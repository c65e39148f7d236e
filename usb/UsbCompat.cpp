// The libusb 0.1 calls of usb.h on top of libusb-1.0.
//
// One libusb-1.0 context serves the whole process. The bus and device lists
// are ours: each usb_find_busses() takes one device list from libusb-1.0,
// which usb_find_devices() then uses, so a scan costs one enumeration. A
// device keeps its usb_device (and its place in memory) for as long as
// libusb-1.0 lists it; devices that went away are freed at the scan that
// finds them gone, busses when their last device has gone. A scan that finds
// the same devices as the one before (the usual case: a start-up without a
// board makes a hundred) changes nothing and costs little beyond the
// library's own enumeration.
//
// A control transfer is submitted and waited for here rather than by
// libusb-1.0's synchronous call, so that an interrupt (interruptOn()) can
// cancel it; what the callers see is the same.
#include "usb.h"

#include <libusb.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "UsbCompat.h"

struct usb_dev_handle {
    libusb_device_handle* device;
};

namespace usbcompat {
namespace {

struct State {
    libusb_context* context = nullptr;
    bool initialised = false;
    int startError = 0; // libusb_init()'s result when it failed
    int startErrno = 0; // and the errno it left
    // Taken by usb_find_busses(), used by the next usb_find_devices().
    libusb_device** pending = nullptr;
    ssize_t pendingCount = 0;
    // Everything we hand out, in list order.
    std::vector<std::unique_ptr<usb_bus>> busses;
    std::vector<std::unique_ptr<usb_device>> devices;
    void (*observer)(const ControlTransfer&) = nullptr;
    // interruptOn()'s descriptor, -1 for none.
    int interrupt = -1;
    WhileTransfersWait side; // whileTransfersWait()'s
    // libusb-1.0's own descriptors (its event and timer descriptors), as it
    // listed them when it started, before any device was open.
    std::vector<pollfd> own;
    // The device list of the last scan, in libusb-1.0's order, when every
    // device of it is in `devices` (which hold references to them, so none
    // of these addresses can be reused meanwhile).
    std::vector<libusb_device*> listed;
};

// Lives as long as the process, as libusb 0.1's lists do: the handles the
// programs keep to the end refer to its devices, and libusb-1.0's event
// thread runs until then too.
State& state()
{
    static State* s = new State;
    return *s;
}

libusb_device* deviceOf(const usb_device* dev)
{
    return static_cast<libusb_device*>(dev->dev);
}

void freePending(State& s)
{
    if (s.pending != nullptr)
        libusb_free_device_list(s.pending, 1);
    s.pending = nullptr;
    s.pendingCount = 0;
}

// Takes a fresh device list from libusb-1.0 for the next usb_find_devices().
int enumerate(State& s)
{
    freePending(s);
    if (s.context == nullptr)
        return -EIO;
    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(s.context, &list);
    if (count < 0)
        return errnoOf(static_cast<int>(count));
    s.pending = list;
    s.pendingCount = count;
    return 0;
}

// Whether the list just taken holds the same devices as the last scan's.
bool unchanged(const State& s)
{
    return s.pending != nullptr && static_cast<std::size_t>(s.pendingCount) == s.listed.size() &&
           std::equal(s.listed.begin(), s.listed.end(), s.pending);
}

usb_bus* busNumbered(State& s, uint8_t number)
{
    for (const auto& bus : s.busses) {
        if (bus->location == number)
            return bus.get();
    }
    return nullptr;
}

// Puts the busses, and the devices of each bus, in ascending order of their
// numbers and links the lists.
void relink(State& s)
{
    std::sort(s.busses.begin(), s.busses.end(),
              [](const auto& a, const auto& b) { return a->location < b->location; });
    std::stable_sort(s.devices.begin(), s.devices.end(),
                     [](const auto& a, const auto& b) { return a->devnum < b->devnum; });
    for (std::size_t i = 0; i < s.busses.size(); ++i) {
        usb_bus* bus = s.busses[i].get();
        bus->prev = i > 0 ? s.busses[i - 1].get() : nullptr;
        bus->next = i + 1 < s.busses.size() ? s.busses[i + 1].get() : nullptr;
        bus->devices = nullptr;
        usb_device* last = nullptr;
        for (const auto& device : s.devices) {
            if (device->bus != bus)
                continue;
            device->prev = last;
            device->next = nullptr;
            if (last != nullptr)
                last->next = device.get();
            else
                bus->devices = device.get();
            last = device.get();
        }
    }
}

// Every descriptor libusb-1.0 watches now: its own, and those of the open
// devices.
std::vector<pollfd> libusbDescriptors(libusb_context* context)
{
    std::vector<pollfd> fds;
    if (context == nullptr)
        return fds;
    const libusb_pollfd** list = libusb_get_pollfds(context);
    if (list == nullptr)
        return fds;
    for (const libusb_pollfd** entry = list; *entry != nullptr; ++entry)
        fds.push_back({(*entry)->fd, static_cast<short>((*entry)->events), 0});
    libusb_free_pollfds(list);
    return fds;
}

// One poll() over the caller's `fds` (their revents set), the interrupt
// (unless `watchInterrupt` is false) and `libusbFds`, for at most
// `timeoutMs` (-1: no limit) and no longer than libusb-1.0's next time-out;
// libusb-1.0's events are then handled, with `completed` as the flag that
// ends its handling early. Returns the number of `fds` that are ready,
// -EINTR when interrupted, or the negative errno of a failed poll(); a
// signal that ended the poll() counts as nothing ready.
int waitOnce(State& s, pollfd* fds, std::size_t count, const std::vector<pollfd>& libusbFds,
             int timeoutMs, bool watchInterrupt, int* completed)
{
    std::vector<pollfd> all(fds, fds + count);
    const bool interruptible = watchInterrupt && s.interrupt >= 0;
    if (interruptible)
        all.push_back({s.interrupt, POLLIN, 0});
    const std::size_t libusbAt = all.size();
    all.insert(all.end(), libusbFds.begin(), libusbFds.end());

    int timeout = timeoutMs;
    bool libusbTimeout = false;
    timeval next{};
    if (s.context != nullptr && libusb_get_next_timeout(s.context, &next) == 1) {
        const long long ms = next.tv_sec * 1000LL + (next.tv_usec + 999) / 1000;
        if (timeout < 0 || ms <= timeout) {
            timeout = static_cast<int>(std::min<long long>(ms, INT_MAX));
            libusbTimeout = true;
        }
    }
    const int ready = poll(all.data(), all.size(), timeout);
    for (std::size_t i = 0; i < count; ++i)
        fds[i].revents = ready > 0 ? all[i].revents : 0;
    if (ready < 0)
        return errno == EINTR ? 0 : -errno;
    if (interruptible && all[count].revents != 0)
        return -EINTR;
    bool libusbReady = ready == 0 && libusbTimeout;
    for (std::size_t i = libusbAt; i < all.size(); ++i)
        libusbReady = libusbReady || all[i].revents != 0;
    if (libusbReady && s.context != nullptr) {
        timeval now{0, 0};
        libusb_handle_events_timeout_completed(s.context, &now, completed);
    }
    return static_cast<int>(
        std::count_if(fds, fds + count, [](const pollfd& fd) { return fd.revents != 0; }));
}

void LIBUSB_CALL transferDone(libusb_transfer* transfer)
{
    *static_cast<int*>(transfer->user_data) = 1;
}

// A control transfer as libusb-1.0's synchronous one makes it (the same
// setup, the same results and the same reply bytes), but submitted and
// waited for here, so that the interrupt can cancel it.
int controlTransfer(State& s, libusb_device_handle* device, uint8_t requestType, uint8_t request,
                    uint16_t value, uint16_t index, unsigned char* bytes, uint16_t size,
                    unsigned timeoutMs)
{
    if (interrupted())
        return -EINTR;
    // The setup packet and the data stage in one buffer; on the stack for
    // the sizes the device link asks for. Cleared, so that no byte a reply
    // did not fill goes out as left from before.
    unsigned char small[LIBUSB_CONTROL_SETUP_SIZE + 256] = {};
    std::vector<unsigned char> large;
    unsigned char* buffer = small;
    if (size > 256) {
        large.resize(LIBUSB_CONTROL_SETUP_SIZE + size);
        buffer = large.data();
    }
    libusb_fill_control_setup(buffer, requestType, request, value, index, size);
    const bool in = (requestType & LIBUSB_ENDPOINT_IN) != 0;
    if (!in && size > 0)
        std::memcpy(buffer + LIBUSB_CONTROL_SETUP_SIZE, bytes, size);

    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (transfer == nullptr)
        return -ENOMEM;
    int completed = 0;
    libusb_fill_control_transfer(transfer, device, buffer, transferDone, &completed, timeoutMs);
    const int submitted = libusb_submit_transfer(transfer);
    if (submitted < 0) {
        libusb_free_transfer(transfer);
        return errnoOf(submitted);
    }
    // The device's own descriptor is watched too while its transfer waits.
    const std::vector<pollfd> watched = libusbDescriptors(s.context);
    bool cancelled = false; // by the interrupt, which is watched no more
    while (completed == 0) {
        pollfd side{-1, 0, 0};
        if (s.side.descriptor)
            side = s.side.descriptor();
        const int woken = waitOnce(s, &side, 1, watched, -1, !cancelled, &completed);
        if (woken > 0 && s.side.ready)
            s.side.ready();
        if (woken >= 0)
            continue;
        if (woken == -EINTR) {
            // The transfer then ends with the device's answer to the
            // cancellation, or with its reply if that came first.
            libusb_cancel_transfer(transfer);
            cancelled = true;
            continue;
        }
        // poll() itself failed: libusb-1.0 waits instead, for a while.
        timeval second{1, 0};
        libusb_handle_events_timeout_completed(s.context, &second, &completed);
    }
    if (in && transfer->actual_length > 0)
        std::memcpy(bytes, libusb_control_transfer_get_data(transfer),
                    static_cast<std::size_t>(transfer->actual_length));
    int result = -EIO;
    switch (transfer->status) {
    case LIBUSB_TRANSFER_COMPLETED:
        result = transfer->actual_length;
        break;
    case LIBUSB_TRANSFER_TIMED_OUT:
        result = -ETIMEDOUT;
        break;
    case LIBUSB_TRANSFER_STALL:
        result = -EPIPE;
        break;
    case LIBUSB_TRANSFER_NO_DEVICE:
        result = -ENODEV;
        break;
    case LIBUSB_TRANSFER_OVERFLOW:
        result = -EOVERFLOW;
        break;
    case LIBUSB_TRANSFER_CANCELLED:
        result = cancelled ? -EINTR : -EIO;
        break;
    default:
        break;
    }
    libusb_free_transfer(transfer);
    return result;
}

} // namespace

int errnoOf(int libusbError)
{
    switch (libusbError) {
    case LIBUSB_ERROR_IO:
        return -EIO;
    case LIBUSB_ERROR_INVALID_PARAM:
        return -EINVAL;
    case LIBUSB_ERROR_ACCESS:
        return -EACCES;
    case LIBUSB_ERROR_NO_DEVICE:
        return -ENODEV;
    case LIBUSB_ERROR_NOT_FOUND:
        return -ENOENT;
    case LIBUSB_ERROR_BUSY:
        return -EBUSY;
    case LIBUSB_ERROR_TIMEOUT:
        return -ETIMEDOUT;
    case LIBUSB_ERROR_OVERFLOW:
        return -EOVERFLOW;
    case LIBUSB_ERROR_PIPE:
        return -EPIPE;
    case LIBUSB_ERROR_INTERRUPTED:
        return -EINTR;
    case LIBUSB_ERROR_NO_MEM:
        return -ENOMEM;
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return -ENOSYS;
    default:
        return libusbError < 0 ? -EIO : libusbError;
    }
}

void observeControlTransfers(void (*observer)(const ControlTransfer&))
{
    state().observer = observer;
}

libusb_context* context()
{
    return state().context;
}

std::string startFailure()
{
    const State& s = state();
    if (s.startError == 0)
        return {};
    std::string text = libusb_strerror(s.startError);
    if (s.startErrno != 0) {
        const char* name = strerrorname_np(s.startErrno);
        text += std::string(" (") + (name != nullptr ? name : "errno") + ": " +
                std::strerror(s.startErrno) + ")";
    }
    return text;
}

void interruptOn(int fd)
{
    state().interrupt = fd;
}

void whileTransfersWait(WhileTransfersWait work)
{
    state().side = std::move(work);
}

bool interrupted()
{
    const int fd = state().interrupt;
    if (fd < 0)
        return false;
    pollfd watched{fd, POLLIN, 0};
    return poll(&watched, 1, 0) > 0;
}

int waitForEvents(pollfd* fds, std::size_t count, int timeoutMs)
{
    State& s = state();
    return waitOnce(s, fds, count, s.own, timeoutMs, true, nullptr);
}

std::string portPath(const usb_device* dev)
{
    if (dev == nullptr || dev->dev == nullptr)
        return {};
    uint8_t ports[8];
    int count = libusb_get_port_numbers(deviceOf(dev), ports, sizeof ports);
    std::string path = std::to_string(libusb_get_bus_number(deviceOf(dev)));
    if (count <= 0)
        return path + "-0"; // a root hub
    for (int i = 0; i < count; ++i)
        path += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
    return path;
}

usb_device* deviceOf(usb_dev_handle* handle)
{
    if (handle == nullptr)
        return nullptr;
    libusb_device* device = libusb_get_device(handle->device);
    for (const auto& known : state().devices) {
        if (deviceOf(known.get()) == device)
            return known.get();
    }
    return nullptr;
}

std::string nodePath(const usb_device* dev)
{
    if (dev == nullptr || dev->bus == nullptr)
        return {};
    return std::string("/dev/bus/usb/") + dev->bus->dirname + "/" + dev->filename;
}

} // namespace usbcompat

using namespace usbcompat;

void usb_init(void)
{
    State& s = state();
    if (s.initialised)
        return;
    s.initialised = true;
    errno = 0;
    const int result = libusb_init(&s.context);
    if (result != 0) {
        s.startError = result;
        s.startErrno = errno;
        s.context = nullptr;
    } else {
        s.own = libusbDescriptors(s.context);
    }
}

int usb_find_busses(void)
{
    State& s = state();
    int result = enumerate(s);
    if (result < 0)
        return result;
    if (unchanged(s))
        return 0;

    int changes = 0;
    for (ssize_t i = 0; i < s.pendingCount; ++i) {
        const uint8_t number = libusb_get_bus_number(s.pending[i]);
        if (busNumbered(s, number) != nullptr)
            continue;
        auto bus = std::make_unique<usb_bus>();
        std::memset(bus.get(), 0, sizeof(usb_bus));
        std::snprintf(bus->dirname, sizeof bus->dirname, "%03u", unsigned{number});
        bus->location = number;
        s.busses.push_back(std::move(bus));
        ++changes;
    }
    // A bus without devices goes with its last device, in usb_find_devices().
    if (changes > 0)
        relink(s);
    return changes;
}

int usb_find_devices(void)
{
    State& s = state();
    if (s.pending == nullptr) {
        // Called without usb_find_busses() before it: take a list of its own.
        int result = enumerate(s);
        if (result < 0)
            return result;
    }
    if (unchanged(s)) {
        freePending(s);
        return 0;
    }

    int changes = 0;
    std::vector<bool> kept(s.devices.size(), false);
    for (ssize_t i = 0; i < s.pendingCount; ++i) {
        libusb_device* found = s.pending[i];
        auto known = std::find_if(s.devices.begin(), s.devices.end(),
                                  [&](const auto& dev) { return deviceOf(dev.get()) == found; });
        if (known != s.devices.end()) {
            kept[static_cast<std::size_t>(known - s.devices.begin())] = true;
            continue;
        }
        usb_bus* bus = busNumbered(s, libusb_get_bus_number(found));
        libusb_device_descriptor descriptor;
        if (bus == nullptr || libusb_get_device_descriptor(found, &descriptor) != 0)
            continue; // appeared after usb_find_busses(): the next scan takes it
        auto dev = std::make_unique<usb_device>();
        std::memset(dev.get(), 0, sizeof(usb_device));
        dev->devnum = libusb_get_device_address(found);
        std::snprintf(dev->filename, sizeof dev->filename, "%03u", unsigned{dev->devnum});
        dev->bus = bus;
        static_assert(sizeof dev->descriptor == sizeof descriptor, "same descriptor layout");
        std::memcpy(&dev->descriptor, &descriptor, sizeof descriptor);
        dev->dev = libusb_ref_device(found);
        s.devices.push_back(std::move(dev));
        kept.push_back(true);
        ++changes;
    }
    for (std::size_t i = kept.size(); i-- > 0;) {
        if (kept[i])
            continue;
        libusb_unref_device(deviceOf(s.devices[i].get()));
        s.devices.erase(s.devices.begin() + static_cast<std::ptrdiff_t>(i));
        ++changes;
    }
    s.busses.erase(std::remove_if(s.busses.begin(), s.busses.end(),
                                  [&](const auto& bus) {
                                      return std::none_of(
                                          s.devices.begin(), s.devices.end(),
                                          [&](const auto& dev) { return dev->bus == bus.get(); });
                                  }),
                   s.busses.end());
    // Remembered only when every device of the list is now one of ours, so
    // that a device skipped above is taken at a later scan.
    s.listed.clear();
    bool complete = true;
    for (ssize_t i = 0; complete && i < s.pendingCount; ++i) {
        complete = std::any_of(s.devices.begin(), s.devices.end(), [&](const auto& dev) {
            return deviceOf(dev.get()) == s.pending[i];
        });
        s.listed.push_back(s.pending[i]);
    }
    if (!complete)
        s.listed.clear();
    freePending(s);
    relink(s);
    return changes;
}

struct usb_bus* usb_get_busses(void)
{
    State& s = state();
    return s.busses.empty() ? nullptr : s.busses.front().get();
}

usb_dev_handle* usb_open(struct usb_device* dev)
{
    if (dev == nullptr || dev->dev == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    libusb_device_handle* device = nullptr;
    errno = 0;
    int result = libusb_open(deviceOf(dev), &device);
    if (result != 0) {
        // libusb-1.0 names EACCES and ENOENT of the node's open() and folds
        // every other errno into LIBUSB_ERROR_IO, leaving it in errno: that
        // one is kept, so that EPERM, EBUSY, EMFILE, ... keep their cause.
        const int left = errno;
        errno = result == LIBUSB_ERROR_IO && left != 0 ? left : -errnoOf(result);
        return nullptr;
    }
    auto* opened = new (std::nothrow) usb_dev_handle{device};
    if (opened == nullptr) {
        libusb_close(device);
        errno = ENOMEM;
    }
    return opened;
}

int usb_close(usb_dev_handle* dev)
{
    if (dev == nullptr)
        return -EINVAL;
    libusb_close(dev->device);
    delete dev;
    return 0;
}

int usb_control_msg(usb_dev_handle* dev, int requesttype, int request, int value, int index,
                    char* bytes, int size, int timeout)
{
    if (dev == nullptr || size < 0 || size > 0xFFFF || timeout < 0)
        return -EINVAL;
    const int result = controlTransfer(
        state(), dev->device, static_cast<uint8_t>(requesttype), static_cast<uint8_t>(request),
        static_cast<uint16_t>(value & 0xFFFF), static_cast<uint16_t>(index & 0xFFFF),
        reinterpret_cast<unsigned char*>(bytes), static_cast<uint16_t>(size),
        static_cast<unsigned>(timeout));
    if (auto observer = state().observer) {
        ControlTransfer transfer;
        transfer.requestType = requesttype;
        transfer.request = request;
        transfer.value = value & 0xFFFF;
        transfer.index = index & 0xFFFF;
        transfer.size = size;
        transfer.timeoutMs = timeout;
        transfer.result = result;
        transfer.reply = reinterpret_cast<const unsigned char*>(bytes);
        observer(transfer);
    }
    return result;
}

int usb_set_configuration(usb_dev_handle* dev, int configuration)
{
    if (dev == nullptr)
        return -EINVAL;
    return errnoOf(libusb_set_configuration(dev->device, configuration));
}

int usb_claim_interface(usb_dev_handle* dev, int interface)
{
    if (dev == nullptr)
        return -EINVAL;
    return errnoOf(libusb_claim_interface(dev->device, interface));
}

int usb_release_interface(usb_dev_handle* dev, int interface)
{
    if (dev == nullptr)
        return -EINVAL;
    return errnoOf(libusb_release_interface(dev->device, interface));
}
