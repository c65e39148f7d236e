// The simulated board's own cost, measured alone: one vendor request (the
// servo request, as a slider drag sends it) through the device link and the
// simulated board, back to back, timed with Google Benchmark. The median time
// per request is the floor for click-to-wire latency; its reciprocal is the
// board's request rate that a slider drag is compared with.
//
// Run it with a testbed's child environment.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Protocol.h"
#include "usb.h"

namespace {

usb_dev_handle* board = nullptr;

usb_dev_handle* openBoard()
{
    usb_init();
    usb_find_busses();
    usb_find_devices();
    for (usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next) {
        for (struct usb_device* dev = bus->devices; dev != nullptr; dev = dev->next) {
            if (dev->descriptor.idVendor == protocol::kVendorId &&
                dev->descriptor.idProduct == protocol::kProductId) {
                usb_dev_handle* opened = usb_open(dev);
                if (opened != nullptr) {
                    usb_set_configuration(opened, 1);
                    usb_claim_interface(opened, 0);
                }
                return opened;
            }
        }
    }
    return nullptr;
}

void vendorRequest(benchmark::State& state)
{
    char reply[protocol::kReplySize];
    for (auto _ : state) {
        int received =
            usb_control_msg(board, protocol::kRequestType, protocol::kServo, protocol::kServoMin, 0,
                            reply, sizeof reply, protocol::kRequestTimeoutMs);
        if (received < 0) {
            state.SkipWithError("vendor request failed");
            break;
        }
        benchmark::DoNotOptimize(received);
    }
    state.SetItemsProcessed(state.iterations());
}

double smallest(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

double largest(const std::vector<double>& values)
{
    return *std::max_element(values.begin(), values.end());
}

} // namespace

BENCHMARK(vendorRequest)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", smallest)
    ->ComputeStatistics("max", largest);

int main(int argc, char** argv)
{
    board = openBoard();
    if (board == nullptr) {
        std::fprintf(stderr, "bench_roundtrip: no simulated board found\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
