// The simulated board as the benchmark uses it: other devices beside the
// board, and the vendor requests stamped as they reach it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SimBoard.h"

namespace bench {

// Adds `count` other devices, half on bus 1 (behind the root hub) and half on
// bus 2.
void addOthers(simboard::Testbed& testbed, int count);

// The child environment with umockdev's library only: no scan counting.
std::vector<std::string> umockdevOnly(const simboard::Testbed& testbed);

// The libraries in a child on a testbed that stand in for the kernel:
// instruction figures leave them out.
const std::vector<std::string> kStandIns = {"libumockdev-preload", "libsimboard-preload"};

class Recorder {
public:
    struct Arrival {
        std::chrono::steady_clock::time_point when;
        simboard::Request request;
    };

    // From now on until it is destroyed.
    explicit Recorder(simboard::Testbed& testbed);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    std::size_t count() const;
    // Waits until `count` requests have arrived; the last of them.
    std::optional<Arrival> waitFor(std::size_t count, std::chrono::milliseconds timeout) const;
    std::vector<Arrival> arrivals() const;

private:
    simboard::Testbed& testbed_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Arrival> arrivals_;
};

} // namespace bench
