// A device-based discovery payload checked as Home Assistant reads it: every
// key, full or abbreviated, must be one that its documentation allows where
// it stands, every required option must be there (in the component or in
// the shared options), and the values Home Assistant limits must be among
// those it takes.
//
// The schema is transcribed from Home Assistant's MQTT documentation
// (https://www.home-assistant.io/integrations/mqtt/, the sections "Device
// discovery payload", "Supported abbreviations in MQTT discovery messages"
// and "Using Availability topics"; and the configuration variables of
// https://www.home-assistant.io/integrations/switch.mqtt/, select.mqtt/,
// number.mqtt/, button.mqtt/ and sensor.mqtt/), as published from
// github.com/home-assistant/home-assistant.io, source/_integrations/
// mqtt.markdown at commit 48d7496206ad5c151f2ad4d422e189f667516dec.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "StrictJson.h"

namespace hatest {

// One component, as Home Assistant sets it up: its key under "components",
// its platform, and its options with the abbreviations written out and the
// shared options (command_topic, state_topic, qos, encoding, availability)
// filled in where it has none of its own.
struct Component {
    std::string key;
    std::string platform;
    jsontest::Value options;
};

struct Discovery {
    std::vector<std::string> problems; // empty: Home Assistant takes it
    jsontest::Value device;            // full keys
    jsontest::Value origin;
    std::vector<Component> components;
};

// Reads a device-based discovery payload.
Discovery readDiscovery(const jsontest::Value& payload);

// Every topic a component names: command, state and availability topics.
std::set<std::string> topicsOf(const Component& component);

} // namespace hatest
