// Link-time stand-in for the libusb 0.1 calls, for the fuzz harnesses only (see
// UsbStandIn.h).
#include "UsbStandIn.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

// Plays the USB library for one bus with one device, all held in a single process-wide state.
// serve() must come first: it resets that state and installs the handler that answers transfers.
// usb_open() then hands out heap-allocated handles and records them in a set, which
// usb_control_msg() and usb_close() consult before going on. Misuse ends in fail(), which aborts.
struct usb_dev_handle {
    std::uint32_t magic;
};

namespace standin {
namespace {

constexpr std::uint32_t kOpenMagic = 0x0B0A4D5B;

struct State {
    usb_bus bus{};
    struct usb_device device {};
    bool openable = true;
    bool scanned = false;
    ControlHandler handler;
    Counts counts;
    std::set<usb_dev_handle*> open;
};

State& state()
{
    static State s;
    return s;
}

usb_dev_handle* checkedHandle(usb_dev_handle* dev, const char* call)
{
    // The set is searched first, so a pointer that was already closed is rejected without reading
    // its freed memory.
    if (state().open.count(dev) == 0 || dev->magic != kOpenMagic)
        fail("%s on a handle that is not open", call);
    return dev;
}

} // namespace

void serve(const Board& board, ControlHandler handler)
{
    State& s = state();
    // Handles left open by an earlier run are freed here, and using one afterwards aborts.
    for (usb_dev_handle* dev : s.open)
        delete dev;
    s.open.clear();
    s.bus = {};
    s.device = {};
    std::strcpy(s.bus.dirname, "001");
    std::strcpy(s.device.filename, "002");
    s.device.bus = &s.bus;
    s.device.devnum = 2;
    s.device.descriptor.bLength = USB_DT_DEVICE_SIZE;
    s.device.descriptor.bDescriptorType = USB_DT_DEVICE;
    s.device.descriptor.idVendor = board.vendor;
    s.device.descriptor.idProduct = board.product;
    s.device.descriptor.iManufacturer = board.iManufacturer;
    s.device.descriptor.iProduct = board.iProduct;
    s.device.descriptor.bNumConfigurations = 1;
    s.bus.devices = &s.device;
    s.openable = board.openable;
    s.scanned = false;
    s.handler = std::move(handler);
    // The init count is carried across the reset: after one usb_init() and three serve() calls it
    // is still 1.
    int inits = s.counts.inits;
    s.counts = Counts{};
    s.counts.inits = inits;
}

const Counts& counts()
{
    return state().counts;
}

// Goes through usb_open(), so it adds one to the opens count and returns null when the board is
// not openable.
usb_dev_handle* openBoard()
{
    return usb_open(&state().device);
}

void fail(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::fputs("libusb stand-in: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::abort();
}

} // namespace standin

using standin::state;

extern "C" {

void usb_init(void)
{
    ++state().counts.inits;
}

int usb_find_busses(void)
{
    ++state().counts.busScans;
    state().scanned = true;
    return 1;
}

int usb_find_devices(void)
{
    ++state().counts.deviceScans;
    return 1;
}

struct usb_bus* usb_get_busses(void)
{
    // Like the library: no bus before the first scan.
    return state().scanned ? &state().bus : nullptr;
}

usb_dev_handle* usb_open(struct usb_device* dev)
{
    if (dev != &state().device)
        standin::fail("usb_open of a device that is not on the bus");
    // Counted before the refusal below, so a board that cannot be opened still shows one open and
    // no close.
    ++state().counts.opens;
    if (!state().openable)
        return nullptr;
    auto* handle = new usb_dev_handle{standin::kOpenMagic};
    state().open.insert(handle);
    return handle;
}

int usb_close(usb_dev_handle* dev)
{
    standin::checkedHandle(dev, "usb_close");
    ++state().counts.closes;
    state().open.erase(dev);
    delete dev;
    return 0;
}

int usb_control_msg(usb_dev_handle* dev, int requesttype, int request, int value, int index,
                    char* bytes, int size, int timeout)
{
    standin::checkedHandle(dev, "usb_control_msg");
    ++state().counts.transfers;
    // A null buffer is accepted only with size 0.
    if (size < 0 || (size > 0 && bytes == nullptr))
        standin::fail("usb_control_msg with a buffer of %d bytes at %p", size,
                      static_cast<void*>(bytes));
    return state().handler(standin::Setup{requesttype, request, value, index, size, timeout},
                           bytes);
}

} // extern "C"
