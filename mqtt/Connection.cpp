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
// How often libmosquitto's keepalive work runs at the least (it counts in
// whole seconds).
constexpr milliseconds kKeepaliveWork{1000};
// How many rounds of libmosquitto's loop one handle() makes at most (each
// reads a packet, or a few): enough for every message that waits after a
// request, never held by a broker that sends without end.
constexpr int kMostRounds = 1000;

// The library is set up once for the process, and never taken down: its
// sockets end with it.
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
    : settings_(std::move(settings)), events_(std::move(events)), pause_(kFirstPause)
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
    mosquitto_disconnect_callback_set(
        mosq_, [](mosquitto*, void* self, int) { static_cast<Connection*>(self)->onDisconnect(); });
    mosquitto_message_callback_set(mosq_,
                                   [](mosquitto*, void* self, const mosquitto_message* message) {
                                       static_cast<Connection*>(self)->onMessage(message);
                                   });
    mosquitto_publish_callback_set(
        mosq_, [](mosquitto*, void* self, int) { static_cast<Connection*>(self)->onPublish(); });
    // OpenSSL's reason for a failed handshake reaches us only as a log line.
    mosquitto_log_callback_set(mosq_, [](mosquitto*, void* self, int level, const char* line) {
        if (level == MOSQ_LOG_ERR)
            static_cast<Connection*>(self)->lastError_ = line;
    });
}

Connection::~Connection()
{
    mosquitto_destroy(mosq_);
}

void Connection::start()
{
    if (started_)
        return;
    started_ = true;
    attempt();
}

void Connection::attempt()
{
    lastError_.clear();
    // The CONNECT waits for handle(), which reads what the broker sent
    // before it writes more (threaded, libmosquitto only queues it): a TLS
    // handshake can end within this call, with a broker that has refused it
    // (no client certificate) and sent why, and a write now would fail on
    // its closed connection and lose that.
    mosquitto_threaded_set(mosq_, true);
    const int result = first_ ? mosquitto_connect_async(mosq_, settings_.host.c_str(),
                                                        settings_.port, settings_.keepaliveSeconds)
                              : mosquitto_reconnect_async(mosq_);
    mosquitto_threaded_set(mosq_, false);
    first_ = false;
    attempting_ = true;
    wasConnected_ = false;
    keepAt_ = Clock::now() + kKeepaliveWork;
    if (result != MOSQ_ERR_SUCCESS)
        ended(describe(result));
}

void Connection::ended(const std::string& why)
{
    attempting_ = false;
    connected_ = false;
    unacknowledged_ = 0; // what was not acknowledged is gone with the session
    if (stopping_ || refused_)
        return;
    if (wasConnected_)
        pause_ = kFirstPause;
    retryAt_ = Clock::now() + pause_;
    pause_ = std::min(pause_ * 2, kLongestPause);
    if (events_.lost)
        events_.lost(lastError_.empty() ? why + certificateHint(why)
                                        : why + " (" + lastError_ + ")");
}

std::string Connection::certificateHint(const std::string& why) const
{
    // A broker that takes a client certificate as the login refuses a
    // client without one after the TLS handshake (TLS 1.3), with an alert
    // that the connection's reset can take with it: then only the reset is
    // known.
    const bool reset = why == std::strerror(EPROTO) || why == std::strerror(ECONNRESET) ||
                       why == std::strerror(EPIPE);
    if (settings_.tlsCa.empty() || !settings_.tlsCert.empty() || wasConnected_ || !reset)
        return {};
    return " during the TLS login: the broker may want a client certificate as the login "
           "(--tls-cert and --tls-key)";
}

pollfd Connection::descriptor() const
{
    const int fd = attempting_ ? mosquitto_socket(mosq_) : -1;
    if (fd < 0)
        return {-1, 0, 0};
    return {fd, static_cast<short>(POLLIN | (mosquitto_want_write(mosq_) ? POLLOUT : 0)), 0};
}

Connection::Clock::time_point Connection::nextDeadline() const
{
    if (attempting_)
        return keepAt_;
    if (!started_ || stopping_ || refused_)
        return Clock::time_point::max();
    return retryAt_;
}

void Connection::handle()
{
    if (handling_ || !started_)
        return;
    handling_ = true;
    if (!attempting_) {
        if (!stopping_ && !refused_ && Clock::now() >= retryAt_)
            attempt();
        handling_ = false;
        return;
    }
    // Round after round while the socket has something (or takes what
    // waits to be written): every message that waits is read now, so that
    // the owner sees the newest of a burst before it acts on any of it.
    for (int round = 0; round < kMostRounds && attempting_; ++round) {
        pollfd fd = descriptor();
        if (fd.fd < 0) {
            // Closed by the library outside its loop (once a disconnect
            // was written).
            ended(describe(MOSQ_ERR_NO_CONN));
            break;
        }
        const bool due = Clock::now() >= keepAt_;
        if (!due && poll(&fd, 1, 0) <= 0)
            break;
        const int result = mosquitto_loop(mosq_, 0, 1);
        // libmosquitto's words (errno's among them) before anything else
        // can change errno.
        const std::string why = result == MOSQ_ERR_SUCCESS ? std::string() : describe(result);
        keepAt_ = Clock::now() + kKeepaliveWork;
        if (result != MOSQ_ERR_SUCCESS)
            ended(why);
    }
    handling_ = false;
}

bool Connection::runUntil(const std::function<bool()>& done, Clock::time_point deadline)
{
    for (;;) {
        if (done())
            return true;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return false;
        const Clock::time_point until = std::min(deadline, nextDeadline());
        // Rounded up, so that the deadline has passed when the poll ends; at
        // most an hour at a time.
        const auto left = std::min<Clock::duration>(until - now, std::chrono::hours(1));
        pollfd fd = descriptor();
        poll(&fd, 1,
             until <= now ? 0 : static_cast<int>(std::chrono::ceil<milliseconds>(left).count()));
        handle();
    }
}

void Connection::onConnect(int code)
{
    if (code != 0) {
        if (loginRefused(code)) {
            refused_ = true;
            if (events_.refused)
                events_.refused(mosquitto_connack_string(code));
        }
        return;
    }
    connected_ = true;
    wasConnected_ = true;
    if (events_.connected)
        events_.connected();
}

void Connection::onDisconnect()
{
    connected_ = false;
    unacknowledged_ = 0;
}

void Connection::onMessage(const mosquitto_message* message)
{
    if (events_.message == nullptr || message->topic == nullptr)
        return;
    const std::string payload(static_cast<const char*>(message->payload),
                              static_cast<std::size_t>(std::max(message->payloadlen, 0)));
    events_.message(message->topic, payload, message->retain);
}

void Connection::onPublish()
{
    unacknowledged_ = std::max(unacknowledged_ - 1, 0);
}

bool Connection::publish(const std::string& topic, const std::string& payload, bool retain)
{
    if (!connected_)
        return false;
    ++unacknowledged_;
    const int result =
        mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), kQos, retain);
    if (result != MOSQ_ERR_SUCCESS) {
        unacknowledged_ = std::max(unacknowledged_ - 1, 0);
        return false;
    }
    return true;
}

bool Connection::subscribe(const std::string& pattern)
{
    return mosquitto_subscribe(mosq_, nullptr, pattern.c_str(), kQos) == MOSQ_ERR_SUCCESS;
}

void Connection::stop(milliseconds timeout)
{
    if (!started_ || stopping_)
        return;
    const Clock::time_point deadline = Clock::now() + timeout;
    // What was published goes out first.
    runUntil([this] { return unacknowledged_ == 0 || !connected_; }, deadline);
    stopping_ = true;
    if (connected_ && mosquitto_disconnect(mosq_) == MOSQ_ERR_SUCCESS)
        // Written at once unless the socket is full; the library closes the
        // socket once it is out.
        runUntil([this] { return !attempting_ || mosquitto_socket(mosq_) < 0; }, deadline);
    attempting_ = false;
    connected_ = false;
}

} // namespace mqtt
