// The programs' attach loop without a board, bench_attach_loop(), or built
// with BENCH_LIBRARY_SCANS the device library's own enumeration as often,
// bench_scan_calls(): libusb_init(), then a device list taken and freed per
// discovery call. Prints that function's time in ns as the mark "elapsed";
// exits with 0 when nothing was attached or the library started.
#include <chrono>
#include <cstdio>

#include "Attach.h"
#include "Figures.h"

#ifdef BENCH_LIBRARY_SCANS
#include <libusb.h>

extern "C" __attribute__((noinline)) int bench_scan_calls()
{
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0)
        return 1;
    for (int i = 0; i < usbfun::kAttachAttempts; ++i) {
        libusb_device** list = nullptr;
        libusb_get_device_list(context, &list);
        libusb_free_device_list(list, 1);
    }
    return 0;
}
constexpr auto counted = bench_scan_calls;
#else
#include "USBfun.h"

extern "C" __attribute__((noinline)) int bench_attach_loop()
{
    return usbfun::attachBoard(nawiaz_kontakt).attached ? 1 : 0;
}
constexpr auto counted = bench_attach_loop;
#endif

int main()
{
    const auto start = std::chrono::steady_clock::now();
    const int status = counted();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    std::fputs(bench::markLine("elapsed", {std::chrono::nanoseconds(elapsed).count()}).c_str(),
               stdout);
    return status;
}
