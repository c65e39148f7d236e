// 100 calls of the programs' discovery operation, as a start-up without a
// board makes them. Run under callgrind with the preload libraries; the
// instructions of bench_discovery_calls() are the figure, compared with those
// of bench_scans (the device library's own enumeration, 100 times).
#include <cstdio>

#include "Protocol.h"
#include "USBfun.h"

extern "C" __attribute__((noinline)) int bench_discovery_calls(int calls)
{
    int found = 0;
    for (int i = 0; i < calls; ++i) {
        usb_dev_handle* device = nullptr;
        if (nawiaz_kontakt(&device, protocol::kVendorId, nullptr, protocol::kProductId, nullptr) ==
            USBOPEN_SUCCESS) {
            ++found;
            usb_close(device);
        }
    }
    return found;
}

int main()
{
    int found = bench_discovery_calls(100);
    std::printf("found %d\n", found);
    return 0;
}
