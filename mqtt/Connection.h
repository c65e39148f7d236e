// The bridge's connection to its broker, on libmosquitto, driven by its
// owner's thread: no thread of its own. The owner sleeps in its own poll()
// over descriptor() until it is ready or nextDeadline() has passed, and
// then calls handle(), which does libmosquitto's work in that thread: every
// message that waits is read (and reported), what waits is written, the
// keepalive kept; a publication made outside a callback is written at once.
// So a command is read, carried out and its state written by one thread.
//
// It connects at start(), and after a loss connects again with a growing
// pause (1, 2, 4, ... up to 30 seconds). Connecting happens in the owner's
// thread too: a broker's name is looked up there, holding the thread as long
// as the lookup takes. Every connection starts a clean session, so nothing
// that was published while the bridge was away reaches it later; QoS 1 both
// ways; the last will says the bridge is offline. A login the broker refuses
// is not tried again.
//
// One thread at a time; every event is reported from handle(), runUntil()
// or stop().
#pragma once

#include <poll.h>

#include <chrono>
#include <functional>
#include <string>

struct mosquitto;
struct mosquitto_message;

namespace mqtt {

struct ConnectionSettings {
    std::string host;
    int port = 0;
    std::string clientId;
    int keepaliveSeconds = 30;
    std::string tlsCa, tlsCert, tlsKey; // TLS when tlsCa is set
    std::string user, password;
    std::string willTopic; // "": no will
    std::string willPayload;
};

// What the broker said.
struct ConnectionEvents {
    // Connected (again): subscribe and publish here.
    std::function<void()> connected;
    // Lost, or never made: why, in a line.
    std::function<void(const std::string& why)> lost;
    // The broker refused the login (CONNACK "bad user name or password" or
    // "not authorised"): nothing more is tried.
    std::function<void(const std::string& why)> refused;
    std::function<void(const std::string& topic, const std::string& payload, bool retained)>
        message;
};

class Connection {
public:
    using Clock = std::chrono::steady_clock;

    // Checks the settings (the TLS files among them) and starts nothing.
    // Throws std::runtime_error with what is wrong.
    Connection(ConnectionSettings settings, ConnectionEvents events);
    // Closes the connection, without a clean disconnect when stop() was not
    // called (the broker then publishes the will).
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Starts connecting (the name lookup and the connection's start happen
    // in this call); it stays connected, or connects again, until stop().
    void start();

    // The descriptor to watch, with the events that make handle() due (fd
    // -1 while there is none: between tries, before start(), after stop()).
    pollfd descriptor() const;
    // When handle() is due even if the descriptor is not ready: at most a
    // second away while connected (the keepalive), or the next try;
    // time_point::max() when nothing is to happen.
    Clock::time_point nextDeadline() const;
    // Does what is ready or due, without waiting: reads every message that
    // waits, writes what waits, keeps alive, connects again when it is time.
    // Costs a poll() and does nothing when nothing is.
    void handle();
    // For an owner with nothing else to wait for: sleeps on the connection
    // and handles it until `done()` holds or `deadline` passes. Returns
    // done().
    bool runUntil(const std::function<bool()>& done, Clock::time_point deadline);

    // Publishes `payload`, retained or not, with QoS 1. False when not
    // connected (nothing is queued for later).
    bool publish(const std::string& topic, const std::string& payload, bool retain);
    bool subscribe(const std::string& pattern);
    bool connected() const { return connected_; }
    // Waits (handling the connection) until what was published has been
    // acknowledged by the broker, at most `timeout`, then disconnects
    // cleanly (the broker then publishes no will). Nothing is done after.
    void stop(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

    // libmosquitto's own words for a result or a CONNACK code.
    static std::string describe(int result);

private:
    // A try to connect: the first one, or again.
    void attempt();
    // The try or the connection ended (why, in libmosquitto's words):
    // reported, and the next try set, unless stopping or refused.
    void ended(const std::string& why);
    // What a reset during a TLS login without a client certificate most
    // likely means, to follow `why`; empty for every other end.
    std::string certificateHint(const std::string& why) const;
    void onConnect(int code);
    void onDisconnect();
    void onMessage(const mosquitto_message* message);
    void onPublish();

    ConnectionSettings settings_;
    ConnectionEvents events_;
    mosquitto* mosq_ = nullptr;

    bool started_ = false;
    bool stopping_ = false;   // stop() was called: no more tries
    bool handling_ = false;   // in handle(), which does not nest
    bool first_ = true;       // the next try is the first
    bool attempting_ = false; // a try or a connection is on (a socket is open)
    bool connected_ = false;
    bool wasConnected_ = false; // this try reached the broker's acceptance
    bool refused_ = false;
    std::chrono::milliseconds pause_;
    Clock::time_point retryAt_{}; // the next try, while !attempting_
    Clock::time_point keepAt_{};  // libmosquitto's keepalive work, while attempting_
    std::string lastError_;       // libmosquitto's last error line (OpenSSL's reasons)
    int unacknowledged_ = 0;      // QoS 1 publications the broker has not acknowledged yet
};

} // namespace mqtt
