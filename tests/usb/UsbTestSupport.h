// Helpers shared by the device-link tests.
#pragma once

#include <gtest/gtest.h>
#include "usb.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "Protocol.h"
#include "USBfun.h"

namespace usbtest {

using std::chrono::milliseconds;

constexpr int kVendor = protocol::kVendorId;
constexpr int kProduct = protocol::kProductId;
// Generous: only a failing test waits this long.
constexpr milliseconds kWait{5000};

// A handle value no call can produce, to see that a failed discovery left
// the caller's variable alone.
inline usb_dev_handle* untouchedHandle()
{
    static int marker;
    return reinterpret_cast<usb_dev_handle*>(&marker);
}

// Opens the first board by its IDs, no names, and expects that to work.
inline usb_dev_handle* openBoard()
{
    usb_dev_handle* device = nullptr;
    EXPECT_EQ(usbOpenDevice(&device, kVendor, nullptr, kProduct, nullptr), 0);
    return device;
}

// Closes, at the end of a test, the handle that discovery handed over (the
// device link never closes it). Declared after the testbed, so that it runs
// first.
class HandleCloser {
public:
    explicit HandleCloser(usb_dev_handle*& device) : device_(device) {}
    ~HandleCloser()
    {
        if (device_ != nullptr && device_ != untouchedHandle())
            usb_close(device_);
    }
    HandleCloser(const HandleCloser&) = delete;
    HandleCloser& operator=(const HandleCloser&) = delete;

private:
    usb_dev_handle*& device_;
};

// The test values the echo test takes from rand() after srand(seed).
inline std::vector<int> echoValues(unsigned seed, int count)
{
    std::srand(seed);
    std::vector<int> values;
    for (int i = 0; i < count; ++i)
        values.push_back(std::rand() & 0xFFFF);
    return values;
}

// The first seed whose first two echo values satisfy `accept`; 0 if none
// up to 2^24 does.
template <typename Accept> unsigned findSeed(Accept accept)
{
    for (unsigned seed = 1; seed < (1u << 24); ++seed) {
        std::vector<int> values = echoValues(seed, 2);
        if (accept(values[0], values[1]))
            return seed;
    }
    return 0;
}

// Test names from the case's `name` member.
template <typename Case> std::string caseName(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

inline bool bytesDiffer(int value)
{
    return (value & 0xFF) != (value >> 8);
}

} // namespace usbtest
