#include "TestClient.h"

#include <mosquitto.h>

#include <algorithm>
#include <stdexcept>

namespace mqtttest {
namespace {

constexpr milliseconds kBrokerAnswer{10000};

template <typename Condition>
void await(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
           Condition condition, const std::string& what)
{
    if (!changed.wait_for(lock, kBrokerAnswer, condition))
        throw std::runtime_error("the broker did not answer: " + what);
}

} // namespace

bool matches(const std::string& pattern, const std::string& topic)
{
    bool result = false;
    return mosquitto_topic_matches_sub(pattern.c_str(), topic.c_str(), &result) ==
               MOSQ_ERR_SUCCESS &&
           result;
}

TestClient::TestClient(int port, const ClientLogin& login, const std::string& id)
{
    static const int initialised = mosquitto_lib_init();
    (void)initialised;
    mosq_ = mosquitto_new(id.c_str(), true, this);
    if (mosq_ == nullptr)
        throw std::runtime_error("mosquitto_new");
    // Each publication at once, as Home Assistant's client sends it.
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    if (!login.user.empty())
        mosquitto_username_pw_set(mosq_, login.user.c_str(), login.password.c_str());
    if (!login.ca.empty() && mosquitto_tls_set(mosq_, login.ca.c_str(), nullptr,
                                               login.cert.empty() ? nullptr : login.cert.c_str(),
                                               login.key.empty() ? nullptr : login.key.c_str(),
                                               nullptr) != MOSQ_ERR_SUCCESS)
        throw std::runtime_error("mosquitto_tls_set");
    mosquitto_connect_callback_set(mosq_, [](mosquitto*, void* self, int code) {
        auto* c = static_cast<TestClient*>(self);
        std::lock_guard<std::mutex> lock(c->mutex_);
        c->connack_ = code;
        c->connected_ = code == 0;
        c->changed_.notify_all();
    });
    mosquitto_disconnect_callback_set(mosq_, [](mosquitto*, void* self, int) {
        auto* c = static_cast<TestClient*>(self);
        std::lock_guard<std::mutex> lock(c->mutex_);
        c->lost_ = true;
        c->connected_ = false;
        c->changed_.notify_all();
    });
    mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
        auto* c = static_cast<TestClient*>(self);
        std::lock_guard<std::mutex> lock(c->mutex_);
        c->messages_.push_back({m->topic,
                                std::string(static_cast<const char*>(m->payload),
                                            static_cast<std::size_t>(std::max(m->payloadlen, 0))),
                                m->retain});
        c->changed_.notify_all();
    });
    auto acknowledge = [](mosquitto*, void* self, int mid) {
        auto* c = static_cast<TestClient*>(self);
        std::lock_guard<std::mutex> lock(c->mutex_);
        c->acknowledged_.push_back(mid);
        c->changed_.notify_all();
    };
    mosquitto_publish_callback_set(mosq_, acknowledge);
    mosquitto_subscribe_callback_set(mosq_, [](mosquitto* m, void* self, int mid, int, const int*) {
        auto* c = static_cast<TestClient*>(self);
        std::lock_guard<std::mutex> lock(c->mutex_);
        c->acknowledged_.push_back(mid);
        c->changed_.notify_all();
        (void)m;
    });
    if (mosquitto_connect(mosq_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(mosq_) != MOSQ_ERR_SUCCESS) {
        mosquitto_destroy(mosq_);
        throw std::runtime_error("cannot connect to the broker on port " + std::to_string(port));
    }
    std::unique_lock<std::mutex> lock(mutex_);
    await(
        lock, changed_, [this] { return connack_ >= 0 || lost_; }, "connect");
    if (!connected_) {
        lock.unlock();
        mosquitto_loop_stop(mosq_, true);
        mosquitto_destroy(mosq_);
        throw std::runtime_error("the broker refused the test client: " +
                                 std::string(mosquitto_connack_string(connack_)));
    }
}

TestClient::~TestClient()
{
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
}

void TestClient::subscribe(const std::string& pattern)
{
    int mid = 0;
    if (mosquitto_subscribe(mosq_, &mid, pattern.c_str(), 1) != MOSQ_ERR_SUCCESS)
        throw std::runtime_error("mosquitto_subscribe " + pattern);
    acknowledged(mid, "subscribe " + pattern);
}

void TestClient::acknowledged(int mid, const std::string& what)
{
    std::unique_lock<std::mutex> lock(mutex_);
    await(
        lock, changed_,
        [&] {
            return std::find(acknowledged_.begin(), acknowledged_.end(), mid) !=
                   acknowledged_.end();
        },
        what);
}

void TestClient::publish(const std::string& topic, const std::string& payload, bool retain)
{
    int mid = 0;
    if (mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), 1, retain) != MOSQ_ERR_SUCCESS)
        throw std::runtime_error("mosquitto_publish " + topic);
    acknowledged(mid, "publish " + topic);
}

std::optional<Message> TestClient::next(const std::string& pattern, milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    auto cursor = std::find_if(cursors_.begin(), cursors_.end(),
                               [&](const auto& c) { return c.first == pattern; });
    if (cursor == cursors_.end())
        cursor = cursors_.insert(cursors_.end(), {pattern, 0});
    std::optional<Message> found;
    changed_.wait_for(lock, timeout, [&] {
        for (; cursor->second < messages_.size(); ++cursor->second) {
            if (matches(pattern, messages_[cursor->second].topic)) {
                found = messages_[cursor->second++];
                return true;
            }
        }
        return false;
    });
    return found;
}

bool TestClient::waitFor(const std::string& topic, const std::string& payload, milliseconds timeout)
{
    return first(
               topic, [&](const Message& m) { return m.payload == payload; }, timeout)
        .has_value();
}

std::optional<Message> TestClient::waitForPart(const std::string& topic, const std::string& part,
                                               milliseconds timeout)
{
    return first(
        topic, [&](const Message& m) { return m.payload.find(part) != std::string::npos; },
        timeout);
}

std::optional<Message> TestClient::first(const std::string& topic,
                                         const std::function<bool(const Message&)>& wanted,
                                         milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        std::optional<Message> m = next(topic, std::max(left, milliseconds(0)));
        if (!m || wanted(*m))
            return m;
    }
}

std::vector<Message> TestClient::received(const std::string& pattern) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Message> found;
    for (const Message& m : messages_) {
        if (matches(pattern, m.topic))
            found.push_back(m);
    }
    return found;
}

std::optional<Message> TestClient::last(const std::string& topic) const
{
    const std::vector<Message> all = received(topic);
    if (all.empty())
        return std::nullopt;
    return all.back();
}

void TestClient::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
    cursors_.clear();
}

bool TestClient::disconnected() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lost_;
}

} // namespace mqtttest
