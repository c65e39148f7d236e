// The simulated board as the benchmark uses it: testbeds with other devices
// beside the board, and the vendor requests as they reach the board, stamped
// on arrival.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "SimBoard.h"

namespace bench {

// Adds `count` other devices, half on bus 1 (behind the root hub) and half on
// bus 2.
void addOthers(simboard::Testbed& testbed, int count);

class Recorder {
public:
    struct Arrival {
        std::chrono::steady_clock::time_point when;
        simboard::Request request;
    };

    // Records the vendor requests reaching `testbed` from now on, until it is
    // destroyed.
    explicit Recorder(simboard::Testbed& testbed);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    std::size_t count() const;
    // Waits until `count` vendor requests have arrived; the arrival of the
    // last of them.
    std::optional<Arrival> waitFor(std::size_t count, std::chrono::milliseconds timeout) const;
    std::vector<Arrival> arrivals() const;

private:
    simboard::Testbed& testbed_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Arrival> arrivals_;
};

} // namespace bench
