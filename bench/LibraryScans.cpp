// The device library's own enumeration as often as the attach loop's
// (libusb_init(), then a device list taken and freed per discovery call):
// prints its own time in ns as the mark "elapsed". Under callgrind
// bench_scan_calls() is counted.
#include <libusb.h>

#include <chrono>
#include <cstdio>

#include "Attach.h"
#include "Figures.h"

extern "C" __attribute__((noinline)) int bench_scan_calls(int calls)
{
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0)
        return -1;
    int devices = 0;
    for (int i = 0; i < calls; ++i) {
        libusb_device** list = nullptr;
        ssize_t count = libusb_get_device_list(context, &list);
        if (count > 0)
            devices += static_cast<int>(count);
        libusb_free_device_list(list, 1);
    }
    return devices;
}

int main()
{
    const auto start = std::chrono::steady_clock::now();
    const int devices = bench_scan_calls(usbfun::kAttachAttempts);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    std::fputs(bench::markLine("elapsed", {std::chrono::nanoseconds(elapsed).count()}).c_str(),
               stdout);
    return devices < 0 ? 1 : 0;
}
