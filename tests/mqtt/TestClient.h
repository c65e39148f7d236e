// An MQTT client for the tests, on libmosquitto: it plays Home Assistant or
// anyone else on the broker, publishes with QoS 1 (returning once the broker
// acknowledged), and keeps every message it receives, which its waits sleep
// on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct mosquitto;

namespace mqtttest {

using std::chrono::milliseconds;

struct Message {
    std::string topic;
    std::string payload;
    bool retained = false;
};

struct ClientLogin {
    std::string user = {};
    std::string password = {};
    std::string ca = {}; // TLS when set
    std::string cert = {};
    std::string key = {};
};

class TestClient {
public:
    // Connects to 127.0.0.1:`port` (a clean session) and returns once the
    // broker accepted it. Throws std::runtime_error when it did not.
    explicit TestClient(int port, const ClientLogin& login = {},
                        const std::string& id = "avrusb-test");
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    // Subscribes and returns once the broker granted it (so that every
    // message published after that reaches this client).
    void subscribe(const std::string& pattern);
    // Publishes with QoS 1 and returns once the broker acknowledged it.
    void publish(const std::string& topic, const std::string& payload, bool retain = false);

    // The next message on a topic matching `pattern` after those already
    // taken by next() for that pattern, waiting at most `timeout`.
    std::optional<Message> next(const std::string& pattern, milliseconds timeout);
    // Waits for a message on `topic` whose payload is `payload`, or holds
    // `part`; the messages before it on that topic are passed over.
    bool waitFor(const std::string& topic, const std::string& payload, milliseconds timeout);
    std::optional<Message> waitForPart(const std::string& topic, const std::string& part,
                                       milliseconds timeout);
    // Every message received so far on topics matching `pattern`, in order.
    std::vector<Message> received(const std::string& pattern) const;
    // The last one on `topic`, if any.
    std::optional<Message> last(const std::string& topic) const;
    // Forgets what was received.
    void clear();
    // Whether the broker ended the connection.
    bool disconnected() const;

private:
    // Waits for the broker's answer to the publication or subscription `mid`.
    void acknowledged(int mid, const std::string& what);
    // The next message on `topic` that is `wanted`, passing over the others.
    std::optional<Message> first(const std::string& topic,
                                 const std::function<bool(const Message&)>& wanted,
                                 milliseconds timeout);

    mosquitto* mosq_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Message> messages_;
    std::vector<std::pair<std::string, std::size_t>> cursors_; // next() per pattern
    bool connected_ = false;
    int connack_ = -1;
    bool lost_ = false;
    std::vector<int> acknowledged_; // mids of publications and subscriptions
};

bool matches(const std::string& pattern, const std::string& topic);

} // namespace mqtttest
