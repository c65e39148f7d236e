// The servo moves of the MQTT bridge's row, each made after the one before
// came back, as a controller that waits for the board's state makes them:
//   bench_mqtt_moves broker N   published on servo/set through a broker
//                               (mosquitto, started here) and avrusb-mqtt
//   bench_mqtt_moves serve N    written to avrusb serve, each line after the
//                               answer to the one before
// The moves' own time is printed as the mark "elapsed" (ns), without the
// start of the broker, the bridge or serve.
#include <mosquitto.h>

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
    if (const char* preload = std::getenv("BENCH_PRELOAD"))
        env.push_back(std::string("LD_PRELOAD=") + preload);
    return env;
}

// The controller's side of the broker: one connection that this thread
// drives itself, as a controller waiting for each state would, with no
// thread of the library's own between it and the socket.
class Controller {
public:
    explicit Controller(int port)
    {
        mosq_ = mosquitto_new("bench", true, this);
        if (mosq_ == nullptr)
            throw std::runtime_error("mosquitto_new");
        mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_subscribe_callback_set(mosq_, [](mosquitto*, void* self, int, int, const int*) {
            static_cast<Controller*>(self)->subscribed_ = true;
        });
        mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self,
                                                 const mosquitto_message* m) {
            static_cast<Controller*>(self)->last_.assign(static_cast<const char*>(m->payload),
                                                         static_cast<std::size_t>(m->payloadlen));
        });
        if (mosquitto_connect(mosq_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
            mosquitto_subscribe(mosq_, nullptr, "avrusb/bench/servo/state", 1) != MOSQ_ERR_SUCCESS)
            throw std::runtime_error("cannot connect to the broker");
        loopUntil([this] { return subscribed_; });
    }
    ~Controller() { mosquitto_destroy(mosq_); }

    void move(const std::string& position)
    {
        if (mosquitto_publish(mosq_, nullptr, "avrusb/bench/servo/set",
                              static_cast<int>(position.size()), position.data(), 1,
                              false) != MOSQ_ERR_SUCCESS)
            throw std::runtime_error("mosquitto_publish");
        loopUntil([&] { return last_ == position; });
    }

private:
    template <typename Condition> void loopUntil(Condition done)
    {
        const Clock::time_point deadline = Clock::now() + kAnswer;
        while (!done()) {
            if (Clock::now() > deadline || mosquitto_loop(mosq_, 100, 1) != MOSQ_ERR_SUCCESS)
                throw std::runtime_error("the broker did not answer");
        }
    }

    mosquitto* mosq_ = nullptr;
    bool subscribed_ = false;
    std::string last_;
};

Clock::duration throughTheBroker(int moves)
{
    mqtttest::Broker broker;
    mqtttest::TestClient watcher(broker.port(), {}, "watcher");
    watcher.subscribe("avrusb/bench/board");
    harness::ProgramUnderTest bridge(
        BENCH_AVRUSB_MQTT, boardEnvironment(), {},
        {"--broker", "127.0.0.1:" + std::to_string(broker.port()), "--name", "bench"});
    if (!watcher.waitFor("avrusb/bench/board", "online", kAnswer))
        throw std::runtime_error("the bridge did not take the board: " + bridge.process().output());
    Controller controller(broker.port());
    const Clock::time_point start = Clock::now();
    for (int move = 0; move < moves; ++move)
        controller.move(position(move));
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
