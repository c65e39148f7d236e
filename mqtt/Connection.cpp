#include "Connection.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace mqtt {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kFirstPause{1000};
constexpr milliseconds kLongestPause{30000};
constexpr int kQos = 1;
// How long one round of the network loop waits for the socket; stop() and
// every publication wake it earlier.
constexpr int kLoopTimeoutMs = 1000;

// The library is set up once for the process, and never taken down: its
// threads and sockets end with it.
void initialiseLibrary()
{
    static const int once = mosquitto_lib_init();
    (void)once;
}

void readable(const std::string& file, const char* option)
{
    if (file.empty())
        return;
    std::FILE* in = std::fopen(file.c_str(), "re");
    if (in == nullptr)
        throw std::runtime_error(std::string("cannot read ") + option + " " + file + ": " +
                                 std::strerror(errno));
    std::fclose(in);
}

// A CONNACK code that no second try changes.
bool loginRefused(int code)
{
    return code == 4 || code == 5; // bad user name or password; not authorised
}

} // namespace

std::string Connection::describe(int result)
{
    if (result == MOSQ_ERR_ERRNO)
        return std::strerror(errno);
    return mosquitto_strerror(result);
}

Connection::Connection(ConnectionSettings settings, ConnectionEvents events)
    : settings_(std::move(settings)), events_(std::move(events))
{
    initialiseLibrary();
    readable(settings_.tlsCa, "--tls-ca");
    readable(settings_.tlsCert, "--tls-cert");
    readable(settings_.tlsKey, "--tls-key");
    // A clean session every time: no subscription outlives the connection,
    // so the broker keeps nothing for the bridge while it is away.
    mosq_ = mosquitto_new(settings_.clientId.c_str(), true, this);
    if (mosq_ == nullptr)
        throw std::runtime_error(std::string("cannot set up the MQTT client: ") +
                                 std::strerror(errno));
    mosquitto_threaded_set(mosq_, true);
    // A state goes out at once, not held back until the broker's TCP
    // acknowledgement of the PUBACK before it (Nagle's algorithm would wait
    // for it, and the broker delays it: tens of milliseconds for each).
    int result = mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    if (result == MOSQ_ERR_SUCCESS && !settings_.willTopic.empty())
        result = mosquitto_will_set(mosq_, settings_.willTopic.c_str(),
                                    static_cast<int>(settings_.willPayload.size()),
                                    settings_.willPayload.data(), kQos, true);
    if (result == MOSQ_ERR_SUCCESS && !settings_.user.empty())
        result = mosquitto_username_pw_set(mosq_, settings_.user.c_str(),
                                           settings_.password.empty() ? nullptr
                                                                      : settings_.password.c_str());
    if (result == MOSQ_ERR_SUCCESS && !settings_.tlsCa.empty())
        result = mosquitto_tls_set(mosq_, settings_.tlsCa.c_str(), nullptr,
                                   settings_.tlsCert.empty() ? nullptr : settings_.tlsCert.c_str(),
                                   settings_.tlsKey.empty() ? nullptr : settings_.tlsKey.c_str(),
                                   nullptr);
    if (result != MOSQ_ERR_SUCCESS) {
        mosquitto_destroy(mosq_);
        throw std::runtime_error("cannot set up the MQTT client: " + describe(result));
    }
    mosquitto_connect_callback_set(mosq_, [](mosquitto*, void* self, int code) {
        static_cast<Connection*>(self)->onConnect(code);
    });
    mosquitto_disconnect_callback_set(mosq_, [](mosquitto*, void* self, int code) {
        static_cast<Connection*>(self)->onDisconnect(code);
    });
    mosquitto_message_callback_set(mosq_,
                                   [](mosquitto*, void* self, const mosquitto_message* message) {
                                       static_cast<Connection*>(self)->onMessage(message);
                                   });
    mosquitto_publish_callback_set(mosq_, [](mosquitto*, void* self, int mid) {
        static_cast<Connection*>(self)->onPublish(mid);
    });
    // OpenSSL's reason for a failed handshake reaches us only as a log line.
    mosquitto_log_callback_set(mosq_, [](mosquitto*, void* self, int level, const char* line) {
        if (level == MOSQ_LOG_ERR) {
            auto* connection = static_cast<Connection*>(self);
            std::lock_guard<std::mutex> lock(connection->mutex_);
            connection->lastError_ = line;
        }
    });
}

Connection::~Connection()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        deadline_ = Clock::now();
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
    mosquitto_destroy(mosq_);
}

void Connection::start()
{
    thread_ = std::thread([this] { run(); });
}

bool Connection::pauseUnlessStopped(milliseconds pause)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, pause, [this] { return stopping_; });
    return !stopping_;
}

void Connection::run()
{
    milliseconds pause = kFirstPause;
    bool first = true;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lastError_.clear();
        }
        int result = first ? mosquitto_connect_async(mosq_, settings_.host.c_str(), settings_.port,
                                                     settings_.keepaliveSeconds)
                           : mosquitto_reconnect_async(mosq_);
        first = false;
        bool wasConnected = false;
        while (result == MOSQ_ERR_SUCCESS) {
            result = mosquitto_loop(mosq_, kLoopTimeoutMs, 1);
            std::lock_guard<std::mutex> lock(mutex_);
            wasConnected = wasConnected || connected_;
            // Once stopping, the loop runs on only to send the disconnect.
            if (stopping_ && (!disconnecting_ || Clock::now() >= deadline_))
                break;
        }
        const std::string why = describe(result);
        std::string detail;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            connected_ = false;
            if (stopping_ || refused_)
                break;
            detail = lastError_;
        }
        if (wasConnected)
            pause = kFirstPause;
        if (events_.lost)
            events_.lost(detail.empty() ? why : why + " (" + detail + ")");
        if (!pauseUnlessStopped(pause))
            break;
        pause = std::min(pause * 2, kLongestPause);
    }
    changed_.notify_all();
}

void Connection::onConnect(int code)
{
    if (code != 0) {
        const std::string why = mosquitto_connack_string(code);
        if (loginRefused(code)) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                refused_ = true;
            }
            if (events_.refused)
                events_.refused(why);
        }
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connected_ = true;
    }
    if (events_.connected)
        events_.connected();
}

void Connection::onDisconnect(int)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connected_ = false;
        // What was not acknowledged is gone with the session.
        unacknowledged_ = 0;
    }
    changed_.notify_all();
}

void Connection::onMessage(const mosquitto_message* message)
{
    if (events_.message == nullptr || message->topic == nullptr)
        return;
    const std::string payload(static_cast<const char*>(message->payload),
                              static_cast<std::size_t>(std::max(message->payloadlen, 0)));
    events_.message(message->topic, payload, message->retain);
}

void Connection::onPublish(int)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        unacknowledged_ = std::max(unacknowledged_ - 1, 0);
    }
    changed_.notify_all();
}

bool Connection::publish(const std::string& topic, const std::string& payload, bool retain)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!connected_)
            return false;
        ++unacknowledged_;
    }
    const int result =
        mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), kQos, retain);
    if (result != MOSQ_ERR_SUCCESS) {
        std::lock_guard<std::mutex> lock(mutex_);
        unacknowledged_ = std::max(unacknowledged_ - 1, 0);
        return false;
    }
    return true;
}

bool Connection::subscribe(const std::string& pattern)
{
    return mosquitto_subscribe(mosq_, nullptr, pattern.c_str(), kQos) == MOSQ_ERR_SUCCESS;
}

bool Connection::connected() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_;
}

void Connection::stop(milliseconds timeout)
{
    if (!thread_.joinable())
        return;
    bool wasConnected = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        deadline_ = Clock::now() + timeout;
        // What was published goes out first.
        changed_.wait_until(lock, deadline_,
                            [this] { return unacknowledged_ == 0 || !connected_; });
        wasConnected = connected_;
        stopping_ = true;
        disconnecting_ = wasConnected;
    }
    changed_.notify_all();
    if (wasConnected)
        mosquitto_disconnect(mosq_);
    thread_.join();
}

} // namespace mqtt
