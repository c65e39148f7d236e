#include "Bridge.h"

#include <csignal>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "Arrivals.h"
#include "Board.h"
#include "Connection.h"
#include "Controller.h"
#include "Discovery.h"
#include "Failures.h"
#include "Json.h"
#include "Session.h"
#include "UsbCompat.h"
#include "usb.h"

#ifndef AVRUSB_VERSION
#error "AVRUSB_VERSION must give the program's version"
#endif

namespace mqtt {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kKeepaliveSeconds = 30;
constexpr milliseconds kBrokerAnswer{10000};

void say(const std::string& line)
{
    std::fprintf(stderr, "avrusb-mqtt: %s\n", line.c_str());
}

// The signals that end the bridge, blocked in every thread (so block them
// before any thread is made) and taken by a thread of their own. The first
// asks the bridge to end; a second ends the process at once, by that
// signal.
class Signals {
public:
    explicit Signals(std::function<void()> onFirst) : onFirst_(std::move(onFirst))
    {
        sigemptyset(&set_);
        for (int s : {SIGTERM, SIGINT, SIGHUP, kQuit})
            sigaddset(&set_, s);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
        thread_ = std::thread([this] { run(); });
    }
    ~Signals()
    {
        pthread_kill(thread_.native_handle(), kQuit);
        thread_.join();
    }
    Signals(const Signals&) = delete;
    Signals& operator=(const Signals&) = delete;

    int received() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return first_;
    }

    // Ends the process by the first signal, as its default action does.
    [[noreturn]] void endBy(int signal)
    {
        std::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        raise(signal);
        _exit(128 + signal);
    }

private:
    static constexpr int kQuit = SIGUSR2; // the thread's own end

    void run()
    {
        for (;;) {
            int signal = 0;
            if (sigwait(&set_, &signal) != 0 || signal == kQuit)
                return;
            bool second = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                second = first_ != 0;
                if (!second)
                    first_ = signal;
            }
            if (second)
                endBy(signal);
            onFirst_();
        }
    }

    std::function<void()> onFirst_;
    sigset_t set_{};
    mutable std::mutex mutex_;
    int first_ = 0;
    std::thread thread_;
};

ConnectionSettings connectionSettings(const Options& options, const std::string& password,
                                      const std::string& clientId)
{
    ConnectionSettings s;
    s.host = options.host;
    s.port = options.port;
    s.clientId = clientId;
    s.keepaliveSeconds = kKeepaliveSeconds;
    s.tlsCa = options.tlsCa;
    s.tlsCert = options.tlsCert;
    s.tlsKey = options.tlsKey;
    s.user = options.user;
    s.password = password;
    return s;
}

std::string brokerName(const Options& options)
{
    std::string name =
        options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
    name += ":" + std::to_string(options.port);
    if (!options.tlsCa.empty())
        name += " (TLS)";
    return name;
}

// A string of the board as the kernel read it (8-bit text) in UTF-8; empty
// when it has none.
std::string stringOf(const std::optional<std::string>& text)
{
    return text ? avrusb::json::fromLatin1(*text) : std::string();
}

// The board's name in the topics when no --name was given: its serial
// number, or else its port path (which changes when it is plugged into
// another port).
std::string boardName(const avrusb::Session& session)
{
    const std::string serial = stringOf(session.board().identity.strings.serial);
    return serial.empty() ? session.board().place.port : serial;
}

class Bridge {
public:
    Bridge(const Options& options, const std::string& password)
        : options_(options), password_(password), session_(options.board)
    {
        avrusb::setVerbose(options.board.verbose);
        usb_init();
        arrivals_ = std::make_unique<avrusb::Arrivals>(true);
    }

    // From the signals' thread.
    void requestStop()
    {
        stopping_ = true;
        if (arrivals_)
            arrivals_->wake();
    }

    int run(Signals& signals)
    {
        // Named by the board itself, the bridge first waits for it.
        std::optional<avrusb::Failure> opened = session_.open();
        std::string display = options_.name;
        while (display.empty()) {
            if (!opened) {
                display = boardName(session_);
                break;
            }
            if (stopping_)
                return endBy(signals);
            sayOnce("no board yet to name the topics (" + opened->message +
                    "); waiting for one, or give --name");
            arrivals_->wait(Clock::time_point::max());
            opened = session_.open();
        }
        topics_ =
            std::make_unique<Topics>(options_.prefix, topicSafe(display), options_.discoveryPrefix);
        device_ = DeviceInfo{display, "", "", "", AVRUSB_VERSION};
        if (!opened)
            learnDevice();
        controller_ = std::make_unique<Controller>(*topics_, options_.board);
        publishOutcome(opened ? controller_->boardOffline(opened->message)
                              : controller_->boardOnline());
        if (!opened)
            say("the board at " + avrusb::describe(session_.board().place) + " is online");

        ConnectionSettings settings =
            connectionSettings(options_, password_, "avrusb-mqtt-" + topics_->deviceId());
        settings.willTopic = topics_->availability();
        settings.willPayload = "offline";
        try {
            connection_ = std::make_unique<Connection>(settings, events());
        } catch (const std::runtime_error& e) {
            say(e.what());
            return static_cast<int>(avrusb::Status::Usage);
        }
        say("topics " + topics_->base() + "/..., broker " + brokerName(options_));
        // The broker's messages are read while a request waits for the
        // board too: a burst meanwhile is one command when it is over.
        usbcompat::whileTransfersWait(
            {[this] { return connection_->descriptor(); }, [this] { connection_->handle(); }});
        connection_->start();

        loop();

        if (options_.stopAtEnd)
            sendStopAtEnd("at the end");
        usbcompat::whileTransfersWait({});
        publish({topics_->availability(), "offline", true});
        connection_->stop();
        session_.close();
        if (refused_)
            return static_cast<int>(avrusb::Status::AccessRefused);
        return endBy(signals);
    }

private:
    int endBy(Signals& signals)
    {
        const int signal = signals.received();
        if (signal == 0)
            return 0;
        say("ended by " + std::string(signal == SIGINT   ? "SIGINT"
                                      : signal == SIGHUP ? "SIGHUP"
                                                         : "SIGTERM"));
        std::fflush(stderr);
        signals.endBy(signal);
    }

    void sayOnce(const std::string& line)
    {
        if (line == lastSaid_)
            return;
        lastSaid_ = line;
        say(line);
    }

    // The bridge's one thread that matters: the broker's messages, what
    // waits, the fail-safe, and boards plugged in. The connection is handled
    // before each job, so that every message that came while the last one
    // was carried out has been read (only the newest per topic waits).
    void loop()
    {
        for (;;) {
            connection_->handle();
            if (stopping_ || refused_)
                return;
            if (std::optional<Job> job = controller_->takeJob()) {
                carryOut(*job);
                continue;
            }
            Clock::time_point failSafeAt = Clock::time_point::max();
            if (options_.stopAtEnd && lostSince_ && !failSafeSent_)
                failSafeAt = *lostSince_ + std::chrono::seconds(options_.offlineGraceSeconds);
            if (Clock::now() >= failSafeAt) {
                failSafeSent_ = true;
                sendStopAtEnd("after " + std::to_string(options_.offlineGraceSeconds) +
                              " s without the broker");
                continue;
            }
            pollfd broker = connection_->descriptor();
            const bool arrived =
                arrivals_->wait(std::min(failSafeAt, connection_->nextDeadline()), &broker, 1);
            const bool wasOpen = session_.isOpen();
            bool left = false;
            for (const avrusb::Departure& d : arrivals_->departures()) {
                departed(d);
                left = true;
            }
            // A device plugged in, or one of several pulled out, can make
            // the board one to open.
            if (!session_.isOpen() && (arrived || (left && !wasOpen)))
                reopen();
        }
    }

    // The board's strings, for Home Assistant's device: published again
    // when they are new.
    void learnDevice()
    {
        const avrusb::DeviceStrings& strings = session_.board().identity.strings;
        DeviceInfo learnt = device_;
        learnt.manufacturer = stringOf(strings.manufacturer);
        learnt.model = stringOf(strings.product);
        learnt.serialNumber = stringOf(strings.serial);
        const bool changed = learnt.manufacturer != device_.manufacturer ||
                             learnt.model != device_.model ||
                             learnt.serialNumber != device_.serialNumber;
        device_ = learnt;
        if (changed && connection_ != nullptr && connection_->connected())
            publishDiscovery();
    }

    // A device was pulled out: when it was the bridge's board, the board is
    // offline until it is back.
    void departed(const avrusb::Departure& departure)
    {
        const avrusb::Place& place = session_.board().place;
        if (!session_.isOpen() || departure.bus != place.bus || departure.device != place.device)
            return;
        const std::string reason = "the board was pulled out of port " + place.port;
        session_.close();
        publishOutcome(controller_->boardOffline(reason));
    }

    void carryOut(const Job& job)
    {
        const bool wasOpen = session_.isOpen();
        const avrusb::Report report = session_.carryOut(job.invocation);
        Outcome outcome = controller_->onDone(job, report);
        if (wasOpen && !session_.isOpen()) {
            Outcome gone = controller_->boardOffline(report.failure ? report.failure->message
                                                                    : "the board went away");
            outcome.publish.insert(outcome.publish.end(), gone.publish.begin(), gone.publish.end());
            outcome.log.insert(outcome.log.end(), gone.log.begin(), gone.log.end());
        }
        publishOutcome(outcome);
        if (!wasOpen && session_.isOpen())
            learnDevice();
    }

    // A board was plugged in: the bridge's own, it opens and claims it, and
    // sends nothing.
    void reopen()
    {
        const std::optional<avrusb::Failure> failure = session_.open();
        Outcome outcome =
            failure ? controller_->boardOffline(failure->message) : controller_->boardOnline();
        if (!failure)
            outcome.log.push_back("the board at " + avrusb::describe(session_.board().place) +
                                  " is online");
        publishOutcome(outcome);
        if (!failure)
            learnDevice();
    }

    // --stop-at-end: the stop (request 6 with 0) and the outputs off
    // (request 1 with 0), as serve sends them when it ends early; nothing
    // when the board is not open.
    void sendStopAtEnd(const std::string& when)
    {
        const avrusb::Report report = session_.stopAtEnd();
        if (!report.board) {
            say("stop at end " + when + ": no board is open, nothing sent");
            return;
        }
        auto went = [&](std::size_t i) {
            return i < report.transfers.size() && report.transfers[i].result >= 0;
        };
        if (report.failure)
            say("stop at end " + when + ": " + report.failure->message);
        else
            say("stopped the motor and switched the outputs off " + when);
        publishOutcome(controller_->stoppedAtEnd(went(0), went(1)));
    }

    ConnectionEvents events()
    {
        ConnectionEvents e;
        e.connected = [this] { onConnected(); };
        e.lost = [this](const std::string& why) { onLost(why); };
        e.refused = [this](const std::string& why) {
            say("the broker " + brokerName(options_) + " refused the login" +
                (options_.user.empty() ? "" : " of \"" + options_.user + "\"") + ": " + why);
            refused_ = true;
        };
        e.message = [this](const std::string& topic, const std::string& payload, bool retained) {
            onMessage(topic, payload, retained);
        };
        return e;
    }

    // On every (re)connection: subscriptions first, so that a retained
    // command comes marked as such, then what Home Assistant needs to show
    // the board.
    void onConnected()
    {
        connection_->subscribe(topics_->commands());
        connection_->subscribe(topics_->homeAssistantStatus());
        lostSince_.reset();
        failSafeSent_ = false;
        say("connected to the broker " + brokerName(options_));
        publishDiscovery();
    }

    void onLost(const std::string& why)
    {
        const bool first = !lostSince_;
        if (first)
            lostSince_ = Clock::now();
        const std::size_t dropped = controller_->dropPending();
        if (first || why != lastLoss_)
            say("no connection to the broker " + brokerName(options_) + ": " + why +
                "; trying again");
        lastLoss_ = why;
        if (dropped > 0)
            say("dropped " + std::to_string(dropped) +
                " command(s) not yet carried out when the broker was lost");
    }

    void onMessage(const std::string& topic, const std::string& payload, bool retained)
    {
        if (options_.board.verbose)
            say("< " + topic + " " + avrusb::quoted(payload) + (retained ? " (retained)" : ""));
        if (topic == topics_->homeAssistantStatus()) {
            // Home Assistant (re)started: it needs the device and its states
            // again. A retained "online" is the one of before this connection.
            if (payload == "online" && !retained)
                publishDiscovery();
            return;
        }
        publishOutcome(controller_->onCommand(topic, payload, retained));
    }

    void publishDiscovery()
    {
        publish({topics_->discovery(), discoveryPayload(*topics_, device_), true});
        for (const Publication& p : controller_->retainedStates())
            publish(p);
    }

    void publishOutcome(const Outcome& outcome)
    {
        for (const std::string& line : outcome.log)
            say(line);
        for (const Publication& p : outcome.publish)
            publish(p);
    }

    // Nothing is kept for a broker that is away: a new connection publishes
    // every state again.
    void publish(const Publication& p)
    {
        if (connection_ == nullptr)
            return;
        if (connection_->publish(p.topic, p.payload, p.retain) && options_.board.verbose)
            say("> " + p.topic + " " + avrusb::quoted(p.payload) + (p.retain ? " (retained)" : ""));
    }

    Options options_;
    std::string password_;
    avrusb::Session session_;
    std::unique_ptr<avrusb::Arrivals> arrivals_;
    std::unique_ptr<Topics> topics_;
    DeviceInfo device_;
    std::unique_ptr<Controller> controller_;
    std::unique_ptr<Connection> connection_;

    std::atomic<bool> stopping_{false}; // set by the signals' thread
    bool refused_ = false;
    std::optional<Clock::time_point> lostSince_; // the broker was lost then, and is still
    bool failSafeSent_ = false;                  // in this loss
    std::string lastLoss_;
    std::string lastSaid_;
};

// A connection made once, for --check and --remove: connected, refused, or
// neither within the time.
struct OneConnection {
    bool connected = false;
    std::optional<std::string> refused;
    std::optional<std::string> lost;
    std::unique_ptr<Connection> connection;

    OneConnection(const Options& options, const std::string& password, const std::string& role)
    {
        ConnectionEvents e;
        e.connected = [this] { connected = true; };
        e.refused = [this](const std::string& why) { refused = why; };
        e.lost = [this](const std::string& why) { lost = why; };
        connection = std::make_unique<Connection>(
            connectionSettings(options, password,
                               "avrusb-mqtt-" + role + "-" + std::to_string(getpid())),
            e);
        connection->start();
    }
    // "" once connected, otherwise why not, with its exit status.
    std::pair<avrusb::Status, std::string> outcome()
    {
        connection->runUntil([this] { return connected || refused || lost; },
                             Clock::now() + kBrokerAnswer);
        if (connected)
            return {avrusb::Status::Ok, ""};
        if (refused)
            return {avrusb::Status::AccessRefused, "refused the login: " + *refused};
        return {avrusb::Status::Failure,
                lost ? "cannot be reached: " + *lost : "did not answer within 10 s"};
    }
};

} // namespace

int runBridge(const Options& options, const std::string& password)
{
    // Before libusb-1.0 makes a thread of its own, so that none of its
    // takes a signal.
    Bridge* running = nullptr;
    std::mutex mutex;
    Signals signals([&] {
        std::lock_guard<std::mutex> lock(mutex);
        if (running != nullptr)
            running->requestStop();
    });
    Bridge bridge(options, password);
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = &bridge;
        if (signals.received() != 0)
            bridge.requestStop();
    }
    const int status = bridge.run(signals);
    std::lock_guard<std::mutex> lock(mutex);
    running = nullptr;
    return status;
}

int runCheck(const Options& options, const std::string& password)
{
    avrusb::Status status = avrusb::Status::Ok;
    if (!options.config.empty())
        std::printf("configuration: %s\n", options.config.c_str());
    try {
        OneConnection broker(options, password, "check");
        const auto [brokerStatus, why] = broker.outcome();
        broker.connection->stop();
        const std::string login = options.user.empty() ? "" : " as \"" + options.user + "\"";
        if (brokerStatus == avrusb::Status::Ok) {
            std::printf("broker %s: logged in%s\n", brokerName(options).c_str(), login.c_str());
        } else {
            std::printf("broker %s: %s\n", brokerName(options).c_str(), why.c_str());
            say("the broker " + brokerName(options) + " " + why);
            status = brokerStatus;
        }
    } catch (const std::runtime_error& e) {
        say(e.what());
        return static_cast<int>(avrusb::Status::Usage);
    }

    avrusb::setVerbose(options.board.verbose);
    usb_init();
    avrusb::Arrivals arrivals;
    avrusb::Session session(options.board);
    const std::optional<avrusb::Failure> failure =
        session.open(avrusb::waitingFor(options.board, &arrivals));
    if (failure) {
        std::printf("board: %s\n", failure->message.c_str());
        say(failure->message);
        if (status == avrusb::Status::Ok)
            status = failure->status;
    } else {
        const std::string name = options.name.empty() ? boardName(session) : options.name;
        const Topics topics(options.prefix, topicSafe(name), options.discoveryPrefix);
        std::printf("board: %s opens, is configured and claimed (released again)\n",
                    avrusb::describe(session.board().place).c_str());
        std::printf("topics: %s/..., Home Assistant's discovery on %s\n", topics.base().c_str(),
                    topics.discovery().c_str());
    }
    session.close();
    return static_cast<int>(status);
}

int runRemove(const Options& options, const std::string& password)
{
    std::string name = options.name;
    if (name.empty()) {
        usb_init();
        avrusb::Arrivals arrivals;
        avrusb::Session session(options.board);
        if (std::optional<avrusb::Failure> failure =
                session.open(avrusb::waitingFor(options.board, &arrivals))) {
            say("no board to name the topics to remove: " + failure->message + "; give --name");
            return static_cast<int>(failure->status);
        }
        name = boardName(session);
    }
    const Topics topics(options.prefix, topicSafe(name), options.discoveryPrefix);
    try {
        OneConnection broker(options, password, "remove");
        const auto [status, why] = broker.outcome();
        if (status != avrusb::Status::Ok) {
            say("the broker " + brokerName(options) + " " + why);
            return static_cast<int>(status);
        }
        // An empty retained payload clears what the broker keeps for a
        // topic, and makes Home Assistant forget the device.
        for (const std::string& topic : topics.retained())
            broker.connection->publish(topic, "", true);
        broker.connection->stop(kBrokerAnswer);
    } catch (const std::runtime_error& e) {
        say(e.what());
        return static_cast<int>(avrusb::Status::Usage);
    }
    std::printf("removed %s from %s and Home Assistant (%s)\n", topics.base().c_str(),
                brokerName(options).c_str(), topics.discovery().c_str());
    return 0;
}

} // namespace mqtt
