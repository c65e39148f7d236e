// The README's section "Home Assistant and MQTT", followed: its broker
// configuration, its ACL and the bridge's configuration, as the README
// shows them (only the port and the files' places made the test's), with
// Debian's mosquitto and the simulated board. Home Assistant's client reads
// the discovery payload and finds every entity working, and a user that the
// ACL does not name cannot command the board.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "HomeAssistantSchema.h"
#include "RunAvrusb.h"
#include "RunningBridge.h"
#include "StrictJson.h"

namespace {

using mqtttest::kWait;

// The README's fenced blocks whose first line names a file ("# /etc/..."),
// by that file.
std::map<std::string, std::string> readmeFiles()
{
    std::ifstream in(README_PATH);
    std::stringstream text;
    text << in.rdbuf();
    const std::string readme = text.str();
    const std::size_t section = readme.find("\n## Home Assistant and MQTT\n");
    const std::size_t end = readme.find("\n## ", section + 1);
    const std::string part = readme.substr(section, end - section);
    std::map<std::string, std::string> files;
    const std::regex block("```\\n# (/etc/[^\\n]+)\\n([^`]*)```");
    for (std::sregex_iterator m(part.begin(), part.end(), block), last; m != last; ++m)
        files[(*m)[1]] = (*m)[2];
    return files;
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at; (at = text.find(from)) != std::string::npos;)
        text.replace(at, from.size(), to);
    return text;
}

TEST(MqttReadme, TheSetUpOfItsSectionPutsTheBoardInHomeAssistant)
{
    std::map<std::string, std::string> files = readmeFiles();
    for (const char* file : {"/etc/mosquitto/conf.d/avrusb.conf", "/etc/mosquitto/avrusb.acl",
                             "/etc/avrusb/mqtt.conf"})
        ASSERT_EQ(files.count(file), 1u) << file << " is not in the README's section";

    // The broker's own lines but its listener, which the fixture opens on a
    // free port; its password file is the fixture's, with the README's users.
    avrusbtest::TextFile acl(files["/etc/mosquitto/avrusb.acl"]);
    simboard::Testbed testbed;
    testbed.addBoard();
    mqtttest::BrokerOptions options;
    options.passwords = true;
    mqtttest::Broker broker(options);
    std::istringstream conf(files["/etc/mosquitto/conf.d/avrusb.conf"]);
    for (std::string line; std::getline(conf, line);) {
        if (line.rfind("listener ", 0) == 0 || line.empty())
            continue;
        line = replaced(line, "/etc/mosquitto/avrusb.acl", acl.path());
        options.extra.push_back(
            replaced(line, "/etc/mosquitto/passwd", broker.folder() + "/passwd"));
    }
    broker.start(options);

    const std::string bridgeConf = replaced(files["/etc/avrusb/mqtt.conf"], "localhost:1883",
                                            "127.0.0.1:" + std::to_string(broker.port()));
    avrusbtest::TextFile configuration(bridgeConf);
    avrusbtest::TextFile password(mqtttest::kBridgeUser.password + "\n");
    mqtttest::TestClient ha(
        broker.port(), {mqtttest::kHomeAssistantUser.name, mqtttest::kHomeAssistantUser.password});
    ha.subscribe("#");
    mqtttest::RunningBridge bridge(
        testbed, {"--config", configuration.path(), "--password-file", password.path()});

    std::optional<mqtttest::Message> config =
        ha.next("homeassistant/device/avrusb_kitchen/config", kWait);
    ASSERT_TRUE(config) << bridge.output() << broker.log();
    const hatest::Discovery discovery = hatest::readDiscovery(jsontest::parse(config->payload));
    ASSERT_TRUE(discovery.problems.empty()) << discovery.problems.front();
    ASSERT_EQ(discovery.components.size(), 12u);
    ASSERT_TRUE(ha.waitFor("avrusb/kitchen/board", "online", kWait));

    // Someone the ACL only lets read: the broker drops the command.
    mqtttest::TestClient viewer(
        broker.port(), {mqtttest::kViewerUser.name, mqtttest::kViewerUser.password}, "viewer");
    viewer.publish("avrusb/kitchen/servo/set", "99");
    for (const hatest::Component& c : discovery.components) {
        if (c.key != "servo")
            continue;
        ha.publish(c.options["command_topic"], "37");
        ASSERT_TRUE(ha.waitFor(c.options["state_topic"], "37", kWait)) << bridge.output();
    }
    EXPECT_EQ(mqtttest::wire(testbed),
              (std::vector<std::string>{"set configuration 1", "claim interface 0",
                                        "request 9 (servo value) value 2055"}));
}

} // namespace
