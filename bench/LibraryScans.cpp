// The device library's own enumeration, 100 times: libusb_init() once, then
// one device list taken and freed per call, as each discovery call takes one.
// The instructions of bench_scan_calls() are the baseline for
// bench_discovery's.
#include <libusb.h>

#include <cstdio>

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
    int devices = bench_scan_calls(100);
    std::printf("devices %d\n", devices);
    return 0;
}
