// Where programs report their scans of the device list to the testbed.
//
// The preload library (Preload.cpp) connects to the socket kScanSocket in
// the testbed's directory and, before each scan a program makes, writes one
// byte and waits for one byte back. The testbed counts the scan and plugs
// in the devices due at it before it answers, so the scan sees them.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace simboard {

// The socket's name in the testbed's directory.
constexpr const char* kScanSocket = "simboard-scans";

namespace detail {

// Serves the scan socket on a thread of its own, calling `onScan` once per
// scan reported, before the program may go on.
class ScanPoint {
public:
    ScanPoint(const std::string& socketPath, std::function<void()> onScan);
    ~ScanPoint();
    ScanPoint(const ScanPoint&) = delete;
    ScanPoint& operator=(const ScanPoint&) = delete;

private:
    void run();

    std::function<void()> onScan_;
    int listener_ = -1;
    int wake_ = -1; // an eventfd that ends the thread
    std::thread thread_;
};

} // namespace detail
} // namespace simboard
