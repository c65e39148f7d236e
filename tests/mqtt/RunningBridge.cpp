#include "RunningBridge.h"

#include <signal.h>
#include <unistd.h>

#include <stdexcept>

namespace mqtttest {

RunningBridge::RunningBridge(const simboard::Testbed& testbed, const std::vector<std::string>& args)
    : program_(std::make_unique<harness::ProgramUnderTest>(
          AVRUSB_MQTT_BINARY, testbed.childEnvironment(), std::vector<std::string>{}, args))
{
}

void RunningBridge::signal(int number)
{
    ::kill(pid(), number);
}

std::optional<int> RunningBridge::waitExit(milliseconds timeout)
{
    return program_->process().waitExit(timeout);
}

std::vector<std::string> bridgeArgs(int port, const std::vector<std::string>& more)
{
    std::vector<std::string> args = {"--broker", "127.0.0.1:" + std::to_string(port), "--name",
                                     "kitchen"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::vector<std::string> wire(const simboard::Testbed& testbed, std::size_t since)
{
    std::vector<std::string> lines;
    const std::vector<simboard::Request> requests = testbed.requests();
    for (std::size_t i = since; i < requests.size(); ++i)
        lines.push_back(requests[i].describe());
    return lines;
}

} // namespace mqtttest
