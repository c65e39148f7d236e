// The servo moves of the MQTT bridge's row, each made after the one before
// came back, as a controller that waits for the board's state makes them:
//
//   bench_mqtt_moves broker N   through a broker (Debian's mosquitto, started
//                               here) and avrusb-mqtt: each move published on
//                               servo/set after its state came back
//   bench_mqtt_moves serve N    through avrusb serve: each line written after
//                               the answer to the one before
//
// Both run against the simulated board of the environment they get. The
// moves' own time is printed as the mark "elapsed" (ns): the start of the
// broker, the bridge or serve is left out of it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "Broker.h"
#include "Figures.h"
#include "LiveSession.h"
#include "ProgramUnderTest.h"
#include "Protocol.h"
#include "TestClient.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kAnswer{10000};

std::string position(int move)
{
    return std::to_string(move % (protocol::kServoPositions + 1));
}

// The simulated board's environment for the bridge or serve. This program
// itself, the controller, runs as on a real machine, without the preload
// libraries, which it gets as BENCH_PRELOAD to hand on.
std::vector<std::string> boardEnvironment()
{
    std::vector<std::string> env;
    if (const char* dir = std::getenv("UMOCKDEV_DIR"))
        env.push_back(std::string("UMOCKDEV_DIR=") + dir);
    const char* preload = std::getenv("BENCH_PRELOAD");
    if (preload == nullptr)
        preload = std::getenv("LD_PRELOAD");
    if (preload != nullptr)
        env.push_back(std::string("LD_PRELOAD=") + preload);
    return env;
}

Clock::duration throughTheBroker(int moves)
{
    mqtttest::Broker broker;
    mqtttest::TestClient client(broker.port(), {}, "bench");
    client.subscribe("avrusb/bench/#");
    harness::ProgramUnderTest bridge(
        BENCH_AVRUSB_MQTT, boardEnvironment(), {},
        {"--broker", "127.0.0.1:" + std::to_string(broker.port()), "--name", "bench"});
    if (!client.waitFor("avrusb/bench/board", "online", kAnswer))
        throw std::runtime_error("the bridge did not take the board: " + bridge.process().output());
    const Clock::time_point start = Clock::now();
    for (int move = 0; move < moves; ++move) {
        client.publish("avrusb/bench/servo/set", position(move));
        if (!client.waitFor("avrusb/bench/servo/state", position(move), kAnswer))
            throw std::runtime_error("move " + std::to_string(move) + " did not come back");
    }
    return Clock::now() - start;
}

Clock::duration throughServe(int moves)
{
    avrusbtest::LiveSession serve({"serve"}, boardEnvironment());
    const Clock::time_point start = Clock::now();
    for (int move = 0; move < moves; ++move) {
        serve.send("servo " + position(move) + "\n");
        const std::optional<std::string> answer = serve.nextLine(kAnswer);
        if (!answer || answer->find("\"ok\":true") == std::string::npos)
            throw std::runtime_error("move " + std::to_string(move) + ": " +
                                     answer.value_or("no answer") + "\n" + serve.errors());
    }
    return Clock::now() - start;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string way = argc == 3 ? argv[1] : "";
    if (way != "broker" && way != "serve") {
        std::fprintf(stderr, "usage: bench_mqtt_moves broker|serve MOVES\n");
        return 2;
    }
    try {
        const int moves = std::atoi(argv[2]);
        const Clock::duration elapsed =
            way == "broker" ? throughTheBroker(moves) : throughServe(moves);
        std::fputs(bench::markLine("elapsed", {std::chrono::nanoseconds(elapsed).count()}).c_str(),
                   stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_mqtt_moves: %s\n", e.what());
        return 1;
    }
    return 0;
}
