// Home Assistant's discovery payload of the board, checked field by field
// against the schema of Home Assistant's documentation, which first has to
// take the documentation's own example.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "Discovery.h"
#include "HomeAssistantSchema.h"
#include "StrictJson.h"

namespace {

using hatest::readDiscovery;
using mqtt::Thing;
using mqtt::Topics;

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

jsontest::Value ours(const mqtt::DeviceInfo& device = {"Kitchen board", "simboard", "AVR USB", "",
                                                       "1.0.0"})
{
    const Topics topics("avrusb", "kitchen", "homeassistant");
    return jsontest::parse(mqtt::discoveryPayload(topics, device));
}

// The example of a device discovery payload in Home Assistant's MQTT
// documentation (https://www.home-assistant.io/integrations/mqtt/#device-discovery-payload),
// kept as it is published there but for the site's {% raw %} markers.
TEST(MqttDiscovery, TheSchemaTakesTheDocumentationsOwnExample)
{
    std::ifstream in(HA_DISCOVERY_EXAMPLE);
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_FALSE(text.str().empty());
    const hatest::Discovery example = readDiscovery(jsontest::parse(text.str()));
    EXPECT_EQ(joined(example.problems), "");
    ASSERT_EQ(example.components.size(), 2u);
    EXPECT_EQ(example.device["manufacturer"], "Bla electronics");
    EXPECT_EQ(example.origin["support_url"], "https://bla2mqtt.example.com/support");
    // The shared state topic and QoS reach both sensors.
    for (const hatest::Component& c : example.components) {
        EXPECT_EQ(c.options["state_topic"], "sensorBedroom/state") << c.key;
        EXPECT_EQ(c.options["qos"], 2) << c.key;
    }
}

TEST(MqttDiscovery, TheSchemaRefusesWhatHomeAssistantWouldNot)
{
    jsontest::Value payload = ours();
    payload["components"]["servo"]["bogus"] = 1;
    payload["components"]["stop"]["options"] = {"a"}; // a select's option on a button
    payload["components"]["left"]["platform"] = "lever";
    payload["components"]["rpm"].erase("command_topic");
    payload["components"]["steps"]["unique_id"] = payload["components"]["servo"]["unique_id"];
    payload["availability_mode"] = "most";
    payload.erase("origin");
    const std::string problems = joined(readDiscovery(payload).problems);
    for (const char* expected :
         {"component servo: \"bogus\" is not an option here",
          "component stop: \"options\" is not an option here", "unknown platform \"lever\"",
          "component rpm: no command_topic", "its unique_id is another component's too",
          "availability_mode is all, any or latest", "the payload has no origin"})
        EXPECT_NE(problems.find(expected), std::string::npos) << expected << "\n" << problems;
}

TEST(MqttDiscovery, OursIsTakenAsItStands)
{
    const hatest::Discovery d = readDiscovery(ours());
    EXPECT_EQ(joined(d.problems), "");
}

TEST(MqttDiscovery, TheDeviceAndTheOrigin)
{
    const hatest::Discovery d = readDiscovery(ours());
    EXPECT_EQ(d.device["identifiers"], jsontest::Value::array({"avrusb_kitchen"}));
    EXPECT_EQ(d.device["name"], "Kitchen board");
    EXPECT_EQ(d.device["manufacturer"], "simboard");
    EXPECT_EQ(d.device["model"], "AVR USB");
    EXPECT_EQ(d.device["sw_version"], "1.0.0");
    EXPECT_FALSE(d.device.contains("serial_number")) << "none was read";
    EXPECT_EQ(d.origin["name"], "avrusb-mqtt");
    EXPECT_EQ(d.origin["sw_version"], "1.0.0");

    const hatest::Discovery withSerial = readDiscovery(ours({"b", "", "", "A1B2", "1.0.0"}));
    EXPECT_EQ(withSerial.device["serial_number"], "A1B2");
    EXPECT_FALSE(withSerial.device.contains("manufacturer")) << "an unread string is left out";
}

TEST(MqttDiscovery, EveryEntityWithItsTopicsAndBothAvailabilities)
{
    const hatest::Discovery d = readDiscovery(ours());
    struct Expected {
        std::string platform;
        std::string command; // "" for none
        std::string state;
    };
    const std::string base = "avrusb/kitchen/";
    const std::map<std::string, Expected> expected = {
        {"output_a_plus", {"switch", base + "output_a_plus/set", base + "output_a_plus/state"}},
        {"output_a_minus", {"switch", base + "output_a_minus/set", base + "output_a_minus/state"}},
        {"output_b_plus", {"switch", base + "output_b_plus/set", base + "output_b_plus/state"}},
        {"output_b_minus", {"switch", base + "output_b_minus/set", base + "output_b_minus/state"}},
        {"mode", {"select", base + "mode/set", base + "mode/state"}},
        {"rpm", {"number", base + "rpm/set", base + "rpm/state"}},
        {"steps", {"number", base + "steps/set", base + "steps/state"}},
        {"servo", {"number", base + "servo/set", base + "servo/state"}},
        {"left", {"button", base + "left/set", ""}},
        {"right", {"button", base + "right/set", ""}},
        {"stop", {"button", base + "stop/set", ""}},
        {"speed", {"sensor", "", base + "speed/state"}},
    };
    ASSERT_EQ(d.components.size(), expected.size());
    for (const hatest::Component& c : d.components) {
        ASSERT_EQ(expected.count(c.key), 1u) << c.key;
        const Expected& e = expected.at(c.key);
        EXPECT_EQ(c.platform, e.platform) << c.key;
        EXPECT_EQ(c.options.value("command_topic", ""), e.command) << c.key;
        EXPECT_EQ(c.options.value("state_topic", ""), e.state) << c.key;
        EXPECT_EQ(c.options["unique_id"], "avrusb_kitchen_" + c.key);
        EXPECT_EQ(c.options["qos"], 1) << c.key;
        EXPECT_EQ(c.options["availability_mode"], "all") << c.key;
        EXPECT_EQ(c.options["availability"],
                  jsontest::Value::parse(R"([{"topic":"avrusb/kitchen/availability"},)"
                                         R"({"topic":"avrusb/kitchen/board"}])"))
            << c.key;
        EXPECT_FALSE(c.options.value("retain", false)) << c.key << ": no command is retained";
    }
}

TEST(MqttDiscovery, WhatEachEntityAccepts)
{
    const hatest::Discovery d = readDiscovery(ours());
    std::map<std::string, jsontest::Value> byKey;
    for (const hatest::Component& c : d.components)
        byKey[c.key] = c.options;
    EXPECT_EQ(byKey["output_a_plus"]["payload_on"], "ON");
    EXPECT_EQ(byKey["output_a_plus"]["payload_off"], "OFF");
    EXPECT_EQ(byKey["mode"]["options"], jsontest::Value::array({"full", "half", "wave"}));
    for (const char* number : {"servo", "rpm", "steps"}) {
        EXPECT_EQ(byKey[number]["min"], 0) << number;
        EXPECT_EQ(byKey[number]["max"], 100) << number;
        EXPECT_EQ(byKey[number]["step"], 1) << number;
        EXPECT_EQ(byKey[number]["mode"], "slider") << number;
    }
    EXPECT_EQ(byKey["rpm"]["unit_of_measurement"], "rpm");
    EXPECT_EQ(byKey["left"]["payload_press"], "PRESS");
    EXPECT_EQ(byKey["speed"]["unit_of_measurement"], "rpm");
    EXPECT_EQ(byKey["speed"]["state_class"], "measurement");
}

TEST(MqttDiscovery, ANameThatJsonMustEscape)
{
    const hatest::Discovery d = readDiscovery(ours({"Board \"two\" \\ ą", "", "", "", "1"}));
    EXPECT_EQ(joined(d.problems), "");
    EXPECT_EQ(d.device["name"], "Board \"two\" \\ ą");
}

} // namespace
