// The simulated board as the benchmark uses it: testbeds with other devices
// beside the board, and the vendor requests as they reach the board, stamped
// on arrival.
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

// The testbed's child environment with umockdev's preload library only,
// without the simulator's scan counting, which waits for the testbed at
// every enumeration: for children whose figures need neither it nor a node
// that refuses them.
std::vector<std::string> umockdevOnly(const simboard::Testbed& testbed);

// The libraries inside a child on a testbed that are not the child's own
// work: umockdev's, which stands in for the kernel's files and netlink, and
// the simulator's. Instruction figures leave them out.
const std::vector<std::string> kStandIns = {"libumockdev-preload", "libsimboard-preload"};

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
