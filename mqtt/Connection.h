// The bridge's connection to its broker, on libmosquitto: a thread of its
// own runs the network loop, connects, and after a loss connects again with
// a growing pause (1, 2, 4, ... up to 30 seconds). Every connection starts
// a clean session, so nothing that was published while the bridge was away
// reaches it later; QoS 1 both ways; the last will says the bridge is
// offline. A login the broker refuses is not tried again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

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

// What the broker said, as the connection's thread reports it.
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
    // Checks the settings (the TLS files among them) and starts nothing.
    // Throws std::runtime_error with what is wrong.
    Connection(ConnectionSettings settings, ConnectionEvents events);
    // Stops the thread (without a clean disconnect when stop() was not
    // called).
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Starts the thread, which connects and stays connected until stop().
    void start();
    // Publishes `payload`, retained or not, with QoS 1. False when not
    // connected (nothing is queued for later).
    bool publish(const std::string& topic, const std::string& payload, bool retain);
    bool subscribe(const std::string& pattern);
    bool connected() const;
    // Disconnects cleanly (the broker then publishes no will) once what was
    // published has gone out, at most `timeout` later, and ends the thread.
    void stop(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

    // libmosquitto's own words for a result or a CONNACK code.
    static std::string describe(int result);

private:
    void run();
    void onConnect(int code);
    void onDisconnect(int code);
    void onMessage(const mosquitto_message* message);
    void onPublish(int mid);
    // Waits while the thread is to go on, at most `pause`; false once it is
    // to stop.
    bool pauseUnlessStopped(std::chrono::milliseconds pause);

    ConnectionSettings settings_;
    ConnectionEvents events_;
    mosquitto* mosq_ = nullptr;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool disconnecting_ = false; // stop() sent a disconnect, which the loop still has to write
    std::chrono::steady_clock::time_point deadline_{};
    bool connected_ = false;
    bool refused_ = false;
    std::string lastError_;  // libmosquitto's last error line (OpenSSL's reasons)
    int unacknowledged_ = 0; // QoS 1 publications the broker has not acknowledged yet
};

} // namespace mqtt
