// The library's own part of discovery, 100 times: usb_init once, then the bus
// and device scans that every discovery call starts with. The instructions of
// bench_scan_calls() are the baseline for bench_discovery's.
#include <usb.h>

#include <cstdio>

extern "C" __attribute__((noinline)) int bench_scan_calls(int calls)
{
    int changes = 0;
    usb_init();
    for (int i = 0; i < calls; ++i) {
        changes += usb_find_busses();
        changes += usb_find_devices();
    }
    return changes;
}

int main()
{
    int changes = bench_scan_calls(100);
    std::printf("changes %d\n", changes);
    return 0;
}
