// The real avrusb-mqtt between a real broker and the simulated board: what
// Home Assistant finds, each command on the wire, the retained states, what
// is refused or ignored, and every way the board, the broker and the bridge
// come and go.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "HomeAssistantSchema.h"
#include "Process.h"
#include "RunAvrusb.h"
#include "RunningBridge.h"
#include "StrictJson.h"
#include "TemporaryFolder.h"

namespace {

using avrusbtest::has;

using mqtttest::Broker;
using mqtttest::BrokerOptions;
using mqtttest::kWait;
using mqtttest::Message;
using mqtttest::RunningBridge;
using mqtttest::TestClient;
using mqtttest::wire;
using simboard::Testbed;
using Lines = std::vector<std::string>;

const std::string kBase = "avrusb/kitchen/";
const std::string kDiscovery = "homeassistant/device/avrusb_kitchen/config";

// A board, a broker, and Home Assistant's client on it, which sees every
// topic; the bridge started by each test.
class MqttBridge : public ::testing::Test {
protected:
    explicit MqttBridge(BrokerOptions options = {})
        : board_(testbed_.addBoard()), broker_(options),
          ha_(std::make_unique<TestClient>(broker_.port(), homeAssistantLogin(options)))
    {
        ha_->subscribe("#");
    }

    static mqtttest::ClientLogin homeAssistantLogin(const BrokerOptions& options)
    {
        if (!options.passwords)
            return {};
        return {mqtttest::kHomeAssistantUser.name, mqtttest::kHomeAssistantUser.password};
    }

    // Starts the bridge and returns once it says both it and the board are
    // online.
    RunningBridge& start(const std::vector<std::string>& more = {})
    {
        bridge_ =
            std::make_unique<RunningBridge>(testbed_, mqtttest::bridgeArgs(broker_.port(), more));
        online();
        return *bridge_;
    }

    void online()
    {
        ASSERT_TRUE(ha_->waitFor(kBase + "availability", "online", kWait)) << bridge_->output();
        ASSERT_TRUE(ha_->waitFor(kBase + "board", "online", kWait)) << bridge_->output();
    }

    // Publishes a command and waits for the state it leads to.
    void command(const std::string& thing, const std::string& payload, const std::string& state,
                 const std::string& shown)
    {
        ha_->publish(kBase + thing + "/set", payload);
        ASSERT_TRUE(ha_->waitFor(kBase + state, shown, kWait)) << thing << " " << payload << "\n"
                                                               << bridge_->output();
    }

    TestClient& ha() { return *ha_; }

    // The broker goes, with Home Assistant's client; and comes back, with a
    // new one.
    void stopBroker()
    {
        ha_.reset();
        broker_.stop();
    }
    void startBroker()
    {
        broker_.start();
        ha_ = std::make_unique<TestClient>(broker_.port());
        ha_->subscribe("#");
    }

    Testbed testbed_;
    simboard::Device& board_;
    Broker broker_;
    std::unique_ptr<TestClient> ha_;
    std::unique_ptr<RunningBridge> bridge_;
};

TEST_F(MqttBridge, EachCommandOnTheWireAndItsRetainedState)
{
    start();
    command("servo", "37", "servo/state", "37");
    command("rpm", "7", "rpm/state", "7");
    ASSERT_TRUE(ha().waitFor(kBase + "speed/state", "7.0028", kWait));
    command("right", "PRESS", "motion/state", "right");
    command("mode", "wave", "mode/state", "wave");
    ASSERT_TRUE(ha().waitFor(kBase + "speed/state", "7.00673", kWait));
    command("left", "PRESS", "motion/state", "left");
    command("stop", "PRESS", "motion/state", "stopped");
    command("output_a_plus", "ON", "output_a_plus/state", "ON");
    command("output_b_minus", "ON", "pattern/state", "9");
    command("pattern", "6", "output_a_minus/state", "ON");
    EXPECT_EQ(wire(testbed_),
              (Lines{"set configuration 1", "claim interface 0",
                     "request 9 (servo value) value 2055", "request 5 (direction) value 0 (right)",
                     "request 6 (step period) value 1785", "request 4 (stepping mode) value 2",
                     "request 5 (direction) value 1 (left)", "request 6 (step period) value 892",
                     "request 6 (step period) value 0", "request 1 (output pattern) value 8 (A+)",
                     "request 1 (output pattern) value 9 (A+ B-)",
                     "request 1 (output pattern) value 6 (A- B+)"}));

    // What a client that comes later reads at once: every state, retained.
    TestClient later(broker_.port(), {}, "later");
    later.subscribe(kBase + "+/state");
    const std::pair<std::string, std::string> states[] = {
        {"servo", "37"},          {"rpm", "7"},
        {"mode", "wave"},         {"motion", "stopped"},
        {"speed", "7.00673"},     {"pattern", "6"},
        {"output_a_plus", "OFF"}, {"output_b_plus", "ON"},
        {"output_a_minus", "ON"}, {"output_b_minus", "OFF"},
    };
    for (const auto& [thing, value] : states) {
        std::optional<Message> m = later.next(kBase + thing + "/state", kWait);
        ASSERT_TRUE(m) << thing;
        EXPECT_EQ(m->payload, value) << thing;
        EXPECT_TRUE(m->retained) << thing;
    }
    EXPECT_FALSE(later.last(kBase + "steps/state")) << "nothing before the first set";
}

// Home Assistant reads the discovery payload: every topic it names is one
// that the bridge publishes or subscribes to.
TEST_F(MqttBridge, HomeAssistantFindsEveryEntityAndEachOfItsTopicsWorks)
{
    start();
    std::optional<Message> config = ha().next(kDiscovery, kWait);
    ASSERT_TRUE(config);
    const hatest::Discovery discovery = hatest::readDiscovery(jsontest::parse(config->payload));
    ASSERT_TRUE(discovery.problems.empty()) << discovery.problems.front();
    ASSERT_EQ(discovery.components.size(), 12u);

    std::set<std::string> commanded, stateTopics, availability;
    for (const hatest::Component& c : discovery.components) {
        for (const std::string& topic : hatest::topicsOf(c)) {
            if (topic == c.options.value("command_topic", ""))
                commanded.insert(topic);
            else if (topic == c.options.value("state_topic", ""))
                stateTopics.insert(topic);
            else
                availability.insert(topic);
        }
        if (!c.options.contains("command_topic"))
            continue;
        // What Home Assistant sends for it.
        std::string payload;
        if (c.platform == "switch")
            payload = c.options["payload_on"];
        else if (c.platform == "select")
            payload = c.options["options"][1];
        else if (c.platform == "number")
            payload = std::to_string(c.options["max"].get<int>() / 2);
        else
            payload = c.options["payload_press"];
        const std::size_t before = testbed_.requests().size();
        ha().publish(c.options["command_topic"], payload);
        if (c.key == "rpm" || c.key == "steps") {
            ASSERT_TRUE(ha().waitFor(c.options["state_topic"], payload, kWait)) << c.key;
            continue;
        }
        // Every other command reaches the board.
        ASSERT_TRUE(testbed_.waitForRequests(before + 1, kWait)) << c.key;
    }
    EXPECT_EQ(availability, (std::set<std::string>{kBase + "availability", kBase + "board"}));
    for (const std::string& topic : availability)
        EXPECT_EQ(ha().last(topic)->payload, "online") << topic;
    // The last button pressed is stop; once its motion is published, every
    // state is.
    ASSERT_TRUE(ha().waitFor(kBase + "motion/state", "stopped", kWait));
    for (const std::string& topic : stateTopics)
        EXPECT_TRUE(ha().last(topic)) << topic << " is never published";
    EXPECT_EQ(commanded.size(), 11u);
}

TEST_F(MqttBridge, AMalformedPayloadIsRefusedAndSendsNothing)
{
    start();
    const std::size_t before = testbed_.requests().size();
    const std::pair<std::string, std::string> refused[] = {
        {"servo", "150"}, {"output_a_plus", "1"}, {"mode", "fast"},
        {"left", "GO"},   {"pattern", "16"},      {"fly", "ON"},
    };
    for (const auto& [thing, payload] : refused) {
        ha().publish(kBase + thing + "/set", payload);
        std::optional<Message> error = ha().next(kBase + "error", kWait);
        ASSERT_TRUE(error) << thing;
        EXPECT_TRUE(has(error->payload, kBase + thing + "/set: ")) << error->payload;
        EXPECT_FALSE(error->retained);
    }
    command("stop", "PRESS", "motion/state", "stopped");
    EXPECT_EQ(wire(testbed_, before), (Lines{"request 6 (step period) value 0"}));
    EXPECT_TRUE(has(bridge_->output(), "avrusb/kitchen/servo/set: a whole number from 0 to 100, "
                                       "not \"150\""));
}

TEST_F(MqttBridge, ARetainedCommandIsNeverCarriedOut)
{
    ha().publish(kBase + "servo/set", "50", true);
    ha().publish(kBase + "output_a_plus/set", "ON", true);
    start();
    command("servo", "20", "servo/state", "20");
    EXPECT_EQ(wire(testbed_), (Lines{"set configuration 1", "claim interface 0",
                                     "request 9 (servo value) value 1800"}));
    EXPECT_TRUE(has(bridge_->output(), "ignored the retained message on avrusb/kitchen/servo/set"))
        << bridge_->output();
}

TEST_F(MqttBridge, ItsLastWillSaysOfflineWhenItIsKilled)
{
    start();
    bridge_->signal(SIGKILL);
    ASSERT_TRUE(ha().waitFor(kBase + "availability", "offline", kWait));
    TestClient later(broker_.port(), {}, "later");
    later.subscribe(kBase + "availability");
    std::optional<Message> m = later.next(kBase + "availability", kWait);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->payload, "offline");
    EXPECT_TRUE(m->retained);
}

TEST_F(MqttBridge, TheBoardPulledAndPluggedInAgainSendsNothing)
{
    start();
    command("servo", "10", "servo/state", "10");
    const std::size_t before = testbed_.requests().size();
    board_.unplug();
    ASSERT_TRUE(ha().waitFor(kBase + "board", "offline", kWait)) << bridge_->output();
    EXPECT_TRUE(ha().waitForPart(kBase + "board/reason", "pulled out of port 1-1", kWait));
    EXPECT_EQ(ha().last(kBase + "availability")->payload, "online") << "the bridge is still there";
    board_.replug();
    ASSERT_TRUE(ha().waitFor(kBase + "board", "online", kWait)) << bridge_->output();
    EXPECT_TRUE(ha().waitFor(kBase + "board/reason", "", kWait));
    const Lines after = wire(testbed_, before);
    EXPECT_EQ(std::count_if(after.begin(), after.end(),
                            [](const std::string& l) { return has(l, "request "); }),
              0)
        << "nothing but the claim: " << after.back();
    EXPECT_EQ(after.back(), "claim interface 0");
    // And it is used again.
    command("servo", "11", "servo/state", "11");
}

TEST_F(MqttBridge, ABoardThatIsNotThereYetIsWaitedFor)
{
    board_.unplug();
    bridge_ = std::make_unique<RunningBridge>(testbed_, mqtttest::bridgeArgs(broker_.port()));
    ASSERT_TRUE(ha().waitFor(kBase + "availability", "online", kWait)) << bridge_->output();
    ASSERT_TRUE(ha().waitFor(kBase + "board", "offline", kWait));
    EXPECT_TRUE(ha().waitForPart(kBase + "board/reason", "no board", kWait));
    // A command meanwhile is refused, and not kept for later.
    ha().publish(kBase + "servo/set", "30");
    ASSERT_TRUE(ha().next(kBase + "error", kWait));
    board_.replug();
    ASSERT_TRUE(ha().waitFor(kBase + "board", "online", kWait)) << bridge_->output();
    EXPECT_EQ(wire(testbed_), (Lines{"set configuration 1", "claim interface 0"}));
}

TEST_F(MqttBridge, AnOnlineHomeAssistantGetsTheDeviceAndItsStatesAgain)
{
    start();
    command("servo", "42", "servo/state", "42");
    ha().clear();
    ha().publish("homeassistant/status", "online");
    std::optional<Message> config = ha().next(kDiscovery, kWait);
    ASSERT_TRUE(config);
    EXPECT_TRUE(hatest::readDiscovery(jsontest::parse(config->payload)).problems.empty());
    ASSERT_TRUE(ha().waitFor(kBase + "servo/state", "42", kWait));
    ASSERT_TRUE(ha().waitFor(kBase + "board", "online", kWait));
    // "offline" asks for nothing.
    ha().clear();
    ha().publish("homeassistant/status", "offline");
    command("servo", "43", "servo/state", "43");
    EXPECT_TRUE(ha().received(kDiscovery).empty());
}

TEST_F(MqttBridge, AHundredSliderValuesDuringAHangingRequestSendOnlyTheNewest)
{
    // The hang lasts the request's time-out; long enough for a hundred
    // messages through the broker, far more than they need.
    start({"--timeout", "3000"});
    board_.setVendorBehaviour({simboard::VendorBehaviour::Kind::Hang});
    const std::size_t before = testbed_.requests().size();
    ha().publish(kBase + "servo/set", "1");
    ASSERT_TRUE(testbed_.waitForRequests(before + 1, kWait));
    for (int i = 0; i < 100; ++i)
        ha().publish(kBase + "servo/set", std::to_string(i));
    // The broker keeps each client's messages in order: once the RPM that
    // came after them is back, the bridge has all hundred.
    command("rpm", "5", "rpm/state", "5");
    board_.setVendorBehaviour({});
    ASSERT_FALSE(testbed_.requests()[before].discarded) << "the hang ended before the burst came";
    ASSERT_TRUE(ha().waitFor(kBase + "servo/state", "99", kWait)) << bridge_->output();
    command("stop", "PRESS", "motion/state", "stopped");
    EXPECT_EQ(wire(testbed_, before),
              (Lines{"request 9 (servo value) value 1515", "request 9 (servo value) value 2985",
                     "request 6 (step period) value 0"}));
    EXPECT_TRUE(ha().waitForPart(kBase + "error", "servo/set: ", kWait)) << "the hung one failed";
}

TEST_F(MqttBridge, RemoveClearsEveryRetainedTopic)
{
    start();
    command("servo", "42", "servo/state", "42");
    bridge_->signal(SIGTERM);
    ASSERT_TRUE(bridge_->waitExit());
    ASSERT_TRUE(ha().waitFor(kBase + "availability", "offline", kWait));

    RunningBridge remove(testbed_, mqtttest::bridgeArgs(broker_.port(), {"--remove"}));
    EXPECT_EQ(remove.waitExit(), 0) << remove.output();
    // The broker has them once --remove has ended; they reach this client a
    // moment later.
    for (const std::string& topic :
         {kDiscovery, kBase + "servo/state", kBase + "availability", kBase + "board"})
        EXPECT_TRUE(ha().waitFor(topic, "", kWait)) << topic;
    // A client that comes now finds nothing retained: a marker published
    // after its subscription comes after whatever the broker kept.
    TestClient later(broker_.port(), {}, "later");
    later.subscribe("#");
    later.publish("test/marker", "x");
    ASSERT_TRUE(later.next("test/marker", kWait));
    EXPECT_EQ(later.received("#").size(), 1u) << later.received("#").front().topic;
}

} // namespace

namespace {

BrokerOptions persistent()
{
    BrokerOptions options;
    options.persistent = true;
    return options;
}

class MqttBridgeRestart : public MqttBridge {
protected:
    MqttBridgeRestart() : MqttBridge(persistent()) {}
};

// The broker goes away and comes back with what it kept. Meanwhile commands
// are published where the bridge cannot hear them (on a broker it cannot
// reach): none of them is carried out when it is back, neither a retained
// one nor one that a session kept for it.
TEST_F(MqttBridgeRestart, TheBrokerStoppedAndStartedGetsEverythingAgainAndReplaysNothing)
{
    start();
    command("servo", "10", "servo/state", "10");
    const std::size_t before = testbed_.requests().size();
    stopBroker();

    BrokerOptions apart = persistent();
    apart.otherPortOnly = true;
    broker_.start(apart);
    {
        TestClient elsewhere(broker_.otherPort(), {}, "elsewhere");
        elsewhere.publish(kBase + "servo/set", "20");
        elsewhere.publish(kBase + "servo/set", "30", true);
        elsewhere.publish(kBase + "stop/set", "PRESS", true);
    }
    broker_.stop();

    startBroker();
    // Connected again: the discovery and the states, live.
    std::optional<Message> config;
    while ((config = ha().next(kDiscovery, kWait)) && config->retained) {
    }
    ASSERT_TRUE(config) << bridge_->output();
    ASSERT_TRUE(ha().waitFor(kBase + "availability", "online", kWait));
    command("servo", "40", "servo/state", "40");
    EXPECT_EQ(wire(testbed_, before), (Lines{"request 9 (servo value) value 2100"}));
    EXPECT_TRUE(has(bridge_->output(), "no connection to the broker")) << bridge_->output();
}

TEST_F(MqttBridge, StopAtEndStopsWhenTheBrokerIsLostForLongerThanTheGrace)
{
    start({"--stop-at-end", "--offline-grace", "1"});
    command("right", "PRESS", "motion/state", "right");
    command("output_a_plus", "ON", "pattern/state", "8");
    const std::size_t before = testbed_.requests().size();
    stopBroker();
    ASSERT_TRUE(testbed_.waitForRequests(before + 2, kWait));
    EXPECT_EQ(wire(testbed_, before), (Lines{"request 6 (step period) value 0",
                                             "request 1 (output pattern) value 0 (all off)"}));
    // Back, the broker hears what the board was left with.
    startBroker();
    ASSERT_TRUE(ha().waitFor(kBase + "motion/state", "stopped", kWait));
    ASSERT_TRUE(ha().waitFor(kBase + "output_a_plus/state", "OFF", kWait));

    // And at its own end, once more.
    const std::size_t atEnd = testbed_.requests().size();
    bridge_->signal(SIGTERM);
    EXPECT_EQ(bridge_->waitExit(), 128 + SIGTERM);
    EXPECT_EQ(wire(testbed_, atEnd),
              (Lines{"request 6 (step period) value 0",
                     "request 1 (output pattern) value 0 (all off)", "release interface 0"}));
}

TEST_F(MqttBridge, WithoutStopAtEndNothingIsSentOnALossOrAtTheEnd)
{
    start();
    command("right", "PRESS", "motion/state", "right");
    const std::size_t before = testbed_.requests().size();
    stopBroker();
    startBroker();
    ASSERT_TRUE(ha().waitFor(kBase + "motion/state", "right", kWait));
    bridge_->signal(SIGINT);
    EXPECT_EQ(bridge_->waitExit(), 128 + SIGINT);
    EXPECT_EQ(wire(testbed_, before), (Lines{"release interface 0"}));
    ASSERT_TRUE(ha().waitFor(kBase + "availability", "offline", kWait));
    EXPECT_TRUE(has(bridge_->output(), "ended by SIGINT"));
}

// The README's broker: users in a password file, an ACL that lets only the
// bridge and Home Assistant command the board, TLS.
BrokerOptions secured(const std::string& acl)
{
    BrokerOptions options;
    options.tls = true;
    options.passwords = true;
    options.extra = {"acl_file " + acl};
    return options;
}

const char* const kAcl = "pattern read avrusb/#\n"
                         "user avrusb\n"
                         "topic readwrite avrusb/#\n"
                         "topic readwrite homeassistant/device/#\n"
                         "topic read homeassistant/status\n"
                         "user homeassistant\n"
                         "topic readwrite #\n";

class MqttBridgeSecured : public MqttBridge {
protected:
    MqttBridgeSecured() : MqttBridge(secured(acl_.path())) {}
    std::vector<std::string> login(const std::string& password)
    {
        password_ = std::make_unique<avrusbtest::TextFile>(password + "\n");
        return {"--broker",        "localhost:" + std::to_string(broker_.tlsPort()),
                "--name",          "kitchen",
                "--tls-ca",        broker_.certificates().ca,
                "--user",          mqtttest::kBridgeUser.name,
                "--password-file", password_->path()};
    }

    static inline avrusbtest::TextFile acl_{kAcl};
    std::unique_ptr<avrusbtest::TextFile> password_;
};

TEST_F(MqttBridgeSecured, LogsInOverTlsAndOnlyItsUsersCommand)
{
    bridge_ = std::make_unique<RunningBridge>(testbed_, login(mqtttest::kBridgeUser.password));
    online();
    TestClient viewer(broker_.port(), {mqtttest::kViewerUser.name, mqtttest::kViewerUser.password},
                      "viewer");
    viewer.subscribe(kBase + "#");
    viewer.publish(kBase + "servo/set", "99"); // the broker drops it
    command("servo", "20", "servo/state", "20");
    ASSERT_TRUE(viewer.waitFor(kBase + "servo/state", "20", kWait)) << "anyone may read";
    EXPECT_EQ(wire(testbed_), (Lines{"set configuration 1", "claim interface 0",
                                     "request 9 (servo value) value 1800"}));
    EXPECT_FALSE(has(bridge_->output(), mqtttest::kBridgeUser.password));
}

TEST_F(MqttBridgeSecured, ARefusedLoginEndsItWithStatus4WithoutThePassword)
{
    RunningBridge bridge(testbed_, login("not-the-password"));
    EXPECT_EQ(bridge.waitExit(), 4) << bridge.output();
    EXPECT_TRUE(has(bridge.output(), "refused the login of \"avrusb\"")) << bridge.output();
    EXPECT_FALSE(has(bridge.output(), "not-the-password"));
}

TEST_F(MqttBridgeSecured, CheckSaysHowTheBrokerAndTheBoardAre)
{
    std::vector<std::string> args = login(mqtttest::kBridgeUser.password);
    args.push_back("--check");
    {
        RunningBridge check(testbed_, args);
        EXPECT_EQ(check.waitExit(), 0) << check.output();
        EXPECT_TRUE(has(check.output(), "logged in as \"avrusb\"")) << check.output();
        EXPECT_TRUE(has(check.output(), "board: port 1-1 (bus 1, device 2) opens"));
    }
    EXPECT_EQ(wire(testbed_),
              (Lines{"set configuration 1", "claim interface 0", "release interface 0"}));
    board_.unplug();
    {
        RunningBridge check(testbed_, args);
        EXPECT_EQ(check.waitExit(), 3) << check.output();
    }
    args = login("wrong");
    args.push_back("--check");
    board_.replug();
    RunningBridge check(testbed_, args);
    EXPECT_EQ(check.waitExit(), 4) << check.output();
    EXPECT_TRUE(has(check.output(), "refused the login"));
}

} // namespace

namespace {

TEST_F(MqttBridge, AvrusbMqttRunsTheBridgeWithTheGlobalOptions)
{
    const harness::Finished version = harness::runToEnd({AVRUSB_BINARY, "mqtt", "--version"}, {});
    EXPECT_EQ(version.status, 0) << version.output;
    EXPECT_TRUE(has(version.output, "avrusb-mqtt ")) << version.output;

    std::vector<std::string> args = {AVRUSB_BINARY, "--device", "1-1", "mqtt"};
    for (const std::string& arg : mqtttest::bridgeArgs(broker_.port(), {"--check"}))
        args.push_back(arg);
    const harness::Finished check = harness::runToEnd(args, testbed_.childEnvironment());
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_TRUE(has(check.output, "board: port 1-1")) << check.output;
    args[2] = "2-1";
    const harness::Finished elsewhere = harness::runToEnd(args, testbed_.childEnvironment());
    EXPECT_EQ(elsewhere.status, 3) << elsewhere.output;
}

TEST(MqttAvrusb, WithoutTheBridgeInstalledSaysWhereItLooked)
{
    const harness::TemporaryFolder folder("avrusb-alone");
    const std::string copy = folder.path() + "/avrusb";
    ASSERT_EQ(harness::runToEnd({"cp", AVRUSB_BINARY, copy}, {}).status, 0);
    const harness::Finished run =
        harness::runToEnd({copy, "mqtt", "--check"}, {"PATH=/nonexistent"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(has(run.output, "avrusb: mqtt needs the MQTT bridge avrusb-mqtt, which is neither "
                                "beside avrusb (in " +
                                    folder.path() +
                                    ") nor on PATH; install the package "
                                    "avrusb-mqtt"))
        << run.output;
}

} // namespace

namespace {

// Two devices that could both be the board: the bridge takes neither, says
// why, and waits; once one is gone, it takes the other.
TEST_F(MqttBridge, OfSeveralBoardsItTakesNoneAndWaits)
{
    simboard::Device& second = testbed_.addBoard();
    bridge_ = std::make_unique<RunningBridge>(testbed_, mqtttest::bridgeArgs(broker_.port()));
    ASSERT_TRUE(ha().waitFor(kBase + "availability", "online", kWait)) << bridge_->output();
    ASSERT_TRUE(ha().waitFor(kBase + "board", "offline", kWait));
    EXPECT_TRUE(ha().waitForPart(kBase + "board/reason", "2 devices could be the board", kWait));
    EXPECT_EQ(wire(testbed_), Lines{}) << "nothing reaches either";
    second.unplug();
    ASSERT_TRUE(ha().waitFor(kBase + "board", "online", kWait)) << bridge_->output();
    EXPECT_EQ(wire(testbed_), (Lines{"set configuration 1", "claim interface 0"}));
    EXPECT_EQ(testbed_.requests().front().node, board_.node());
}

// Without --name, a board's serial number names its topics and its device,
// which shows the board's own strings.
class MqttBridgeSerial : public ::testing::Test {
protected:
    Testbed testbed_;
    Broker broker_;
};

TEST_F(MqttBridgeSerial, ABoardWithASerialNumberIsNamedByIt)
{
    simboard::DeviceSpec spec;
    spec.serialNumber = u"A1:B2";
    testbed_.addBoard(spec);
    TestClient ha(broker_.port());
    ha.subscribe("#");
    RunningBridge bridge(testbed_, {"--broker", "127.0.0.1:" + std::to_string(broker_.port())});
    std::optional<Message> config = ha.next("homeassistant/device/avrusb_A1_B2/config", kWait);
    ASSERT_TRUE(config) << bridge.output();
    const hatest::Discovery d = hatest::readDiscovery(jsontest::parse(config->payload));
    EXPECT_EQ(d.device["name"], "A1:B2");
    EXPECT_EQ(d.device["serial_number"], "A1:B2");
    EXPECT_EQ(d.device["manufacturer"], "simboard");
    EXPECT_EQ(d.device["model"], "AVR USB");
    ASSERT_TRUE(ha.waitFor("avrusb/A1_B2/board", "online", kWait));
}

} // namespace
