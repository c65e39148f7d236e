// The real avrusb-mqtt against the simulated board and a real broker, as a
// program under test, with a client that plays Home Assistant beside it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Broker.h"
#include "ProgramUnderTest.h"
#include "SimBoard.h"
#include "TestClient.h"

namespace mqtttest {

// Generous: only a failing test waits this long.
constexpr milliseconds kWait{10000};

class RunningBridge {
public:
    // avrusb-mqtt with `args`, seeing `testbed`.
    RunningBridge(const simboard::Testbed& testbed, const std::vector<std::string>& args);
    pid_t pid() { return program_->process().pid(); }
    void signal(int number);
    std::optional<int> waitExit(milliseconds timeout = kWait);
    std::string output() const { return program_->process().output(); }

private:
    std::unique_ptr<harness::ProgramUnderTest> program_;
};

// The options that point the bridge at `port` and name its board kitchen.
std::vector<std::string> bridgeArgs(int port, const std::vector<std::string>& more = {});

// The requests that reached the testbed's devices since the first
// `since`, each in words ("request 9 (servo value) value 2055").
std::vector<std::string> wire(const simboard::Testbed& testbed, std::size_t since = 0);

} // namespace mqtttest
