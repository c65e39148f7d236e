// The vendor requests stamped as they reach the simulated board, from a
// Recorder's making until its end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "SimBoard.h"

namespace bench {

class Recorder {
public:
    struct Arrival {
        std::chrono::steady_clock::time_point when;
        simboard::Request request;
    };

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
