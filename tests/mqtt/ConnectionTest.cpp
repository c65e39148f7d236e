// The bridge's connection against a real broker, handled by the test's own
// thread: logging in with a password or a client certificate, TLS checked
// against its CA, a refused login not tried again, a clean disconnect
// without the will, a lost broker connected again, the keepalive of an idle
// connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Broker.h"
#include "Connection.h"
#include "TestClient.h"

namespace {

using mqtt::Connection;
using mqtt::ConnectionSettings;
using mqtttest::Broker;
using mqtttest::BrokerOptions;
using mqtttest::TestClient;
using std::chrono::milliseconds;

constexpr milliseconds kWait{10000};

// What the connection reported while the test's thread handled it.
struct Reports {
    int connects = 0;
    std::vector<std::string> lost;
    std::vector<std::string> refused;
    std::vector<mqtttest::Message> messages;

    mqtt::ConnectionEvents events()
    {
        return {[this] { ++connects; }, [this](const std::string& why) { lost.push_back(why); },
                [this](const std::string& why) { refused.push_back(why); },
                [this](const std::string& topic, const std::string& payload, bool retained) {
                    messages.push_back({topic, payload, retained});
                }};
    }
};

// Handles the connection until `condition` holds, at most kWait.
template <typename Condition> bool handleUntil(Connection& connection, Condition condition)
{
    return connection.runUntil(condition, Connection::Clock::now() + kWait);
}

ConnectionSettings settings(int port)
{
    ConnectionSettings s;
    s.host = "127.0.0.1";
    s.port = port;
    s.clientId = "avrusb-mqtt-test";
    s.willTopic = "avrusb/b/availability";
    s.willPayload = "offline";
    return s;
}

TEST(MqttConnection, PublishesSubscribesAndEndsWithoutItsWill)
{
    Broker broker;
    TestClient observer(broker.port());
    observer.subscribe("avrusb/#");
    Reports reports;
    Connection connection(settings(broker.port()), reports.events());
    connection.start();
    ASSERT_TRUE(handleUntil(connection, [&] { return reports.connects == 1; }));
    EXPECT_TRUE(connection.connected());
    ASSERT_TRUE(connection.subscribe("avrusb/b/+/set"));
    ASSERT_TRUE(connection.publish("avrusb/b/availability", "online", true));
    ASSERT_TRUE(observer.waitFor("avrusb/b/availability", "online", kWait));
    // Subscribed once the broker has forwarded something published after it.
    observer.publish("avrusb/b/servo/set", "50");
    ASSERT_TRUE(handleUntil(connection, [&] { return !reports.messages.empty(); }));
    EXPECT_EQ(reports.messages[0].topic, "avrusb/b/servo/set");
    EXPECT_EQ(reports.messages[0].payload, "50");
    EXPECT_FALSE(reports.messages[0].retained);

    connection.publish("avrusb/b/servo/state", "50", true);
    connection.stop();
    EXPECT_FALSE(connection.connected());
    EXPECT_FALSE(connection.publish("avrusb/b/servo/state", "51", true)) << "nothing is queued";
    // The state went out before the disconnect, and the will never came.
    ASSERT_TRUE(observer.waitFor("avrusb/b/servo/state", "50", kWait));
    TestClient late(broker.port(), {}, "late");
    late.subscribe("avrusb/b/availability");
    ASSERT_TRUE(late.waitFor("avrusb/b/availability", "online", kWait));
    EXPECT_TRUE(reports.lost.empty());
}

TEST(MqttConnection, ConnectsAgainAfterTheBrokerCameBack)
{
    Broker broker;
    Reports reports;
    Connection connection(settings(broker.port()), reports.events());
    connection.start();
    ASSERT_TRUE(handleUntil(connection, [&] { return reports.connects == 1; }));
    broker.stop();
    ASSERT_TRUE(handleUntil(connection, [&] { return !reports.lost.empty(); }));
    EXPECT_FALSE(connection.connected());
    broker.start();
    ASSERT_TRUE(handleUntil(connection, [&] { return reports.connects == 2; }));
    EXPECT_TRUE(reports.refused.empty());
}

TEST(MqttConnection, WaitsForABrokerThatIsNotThereYet)
{
    Broker broker;
    broker.stop();
    Reports reports;
    Connection connection(settings(broker.port()), reports.events());
    connection.start();
    ASSERT_TRUE(handleUntil(connection, [&] { return !reports.lost.empty(); }));
    EXPECT_NE(reports.lost[0].find("refused"), std::string::npos) << reports.lost[0];
    broker.start();
    ASSERT_TRUE(handleUntil(connection, [&] { return reports.connects == 1; }));
}

TEST(MqttConnection, AnIdleConnectionKeepsItselfAliveByItsOwnDeadlines)
{
    BrokerOptions options;
    options.extra = {"log_type debug"};
    Broker broker(options);
    Reports reports;
    ConnectionSettings s = settings(broker.port());
    s.keepaliveSeconds = 5; // the shortest libmosquitto takes
    Connection connection(s, reports.events());
    connection.start();
    ASSERT_TRUE(handleUntil(connection, [&] { return reports.connects == 1; }));
    // Nothing comes or goes but the ping, which only nextDeadline() wakes
    // the owner for.
    ASSERT_TRUE(connection.runUntil(
        [&] {
            return broker.log().find("Sending PINGRESP to avrusb-mqtt-test") != std::string::npos;
        },
        Connection::Clock::now() + std::chrono::seconds(15)))
        << broker.log();
    EXPECT_TRUE(connection.connected());
    EXPECT_TRUE(reports.lost.empty());
}

TEST(MqttConnection, APasswordLoginAndARefusedOneThatIsNotTriedAgain)
{
    BrokerOptions options;
    options.passwords = true;
    Broker broker(options);
    {
        Reports reports;
        ConnectionSettings s = settings(broker.port());
        s.user = mqtttest::kBridgeUser.name;
        s.password = mqtttest::kBridgeUser.password;
        Connection connection(s, reports.events());
        connection.start();
        ASSERT_TRUE(handleUntil(connection, [&] { return reports.connects == 1; }));
    }
    for (const std::string& password : {std::string("wrong"), std::string()}) {
        Reports reports;
        ConnectionSettings s = settings(broker.port());
        s.user = mqtttest::kBridgeUser.name;
        s.password = password;
        Connection connection(s, reports.events());
        connection.start();
        ASSERT_TRUE(handleUntil(connection, [&] { return !reports.refused.empty(); })) << password;
        EXPECT_EQ(reports.connects, 0);
        connection.stop();
        EXPECT_TRUE(reports.lost.empty()) << "a refused login is not a lost connection";
    }
}

TEST(MqttConnection, TlsCheckedAgainstItsCertificateAuthority)
{
    BrokerOptions options;
    options.tls = true;
    Broker broker(options);
    const mqtttest::Certificates& certs = broker.certificates();
    struct Case {
        const char* what;
        int port;
        std::string ca, cert, key;
        bool connects;
        // In the words of OpenSSL, when it does not connect; or, where the
        // broker's reset can take OpenSSL's reason with it, the hint instead.
        std::vector<std::string> why;
    };
    const Case cases[] = {
        {"the broker's CA", broker.tlsPort(), certs.ca, "", "", true, {}},
        {"a client certificate as the login",
         broker.certificatePort(),
         certs.ca,
         certs.clientCert,
         certs.clientKey,
         true,
         {}},
        {"another CA",
         broker.tlsPort(),
         certs.otherCa,
         "",
         "",
         false,
         {"certificate verify failed"}},
        {"no client certificate where one is the login",
         broker.certificatePort(),
         certs.ca,
         "",
         "",
         false,
         {"certificate required", "during the TLS login: the broker may want a client "
                                  "certificate as the login (--tls-cert and --tls-key)"}},
    };
    for (const Case& c : cases) {
        Reports reports;
        ConnectionSettings s = settings(c.port);
        s.host = "localhost"; // the name in the broker's certificate
        s.tlsCa = c.ca;
        s.tlsCert = c.cert;
        s.tlsKey = c.key;
        Connection connection(s, reports.events());
        connection.start();
        if (c.connects) {
            EXPECT_TRUE(handleUntil(connection, [&] { return reports.connects == 1; })) << c.what;
        } else {
            ASSERT_TRUE(handleUntil(connection, [&] { return !reports.lost.empty(); })) << c.what;
            EXPECT_EQ(reports.connects, 0) << c.what;
            EXPECT_TRUE(std::any_of(c.why.begin(), c.why.end(), [&](const std::string& why) {
                return reports.lost[0].find(why) != std::string::npos;
            })) << reports.lost[0];
        }
        connection.stop();
    }
}

TEST(MqttConnection, AnUnreadableTlsFileIsSaidAtOnce)
{
    ConnectionSettings s = settings(1);
    s.tlsCa = "/nonexistent/ca.crt";
    try {
        Connection connection(s, {});
        FAIL() << "no refusal";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "cannot read --tls-ca /nonexistent/ca.crt: No such file or directory");
    }
}

} // namespace
