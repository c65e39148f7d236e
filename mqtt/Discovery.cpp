#include "Discovery.h"

#include "Json.h"
#include "Payloads.h"

namespace mqtt {
namespace {

namespace json = avrusb::json;

constexpr const char* kSpeedKey = "speed";
constexpr const char* kRpmUnit = "rpm";

// The parts every entity shares: what it is, its id and its name.
json::Object entity(const Topics& topics, const char* platform, const std::string& key,
                    const std::string& name)
{
    json::Object o;
    o.text("platform", platform).text("unique_id", uniqueId(topics, key)).text("name", name);
    return o;
}

std::string component(const Topics& topics, const ThingSpec& s)
{
    const std::string commandTopic = topics.command(s.thing);
    const std::string stateTopic = topics.state(s.thing);
    switch (s.kind) {
    case Kind::Switch:
        return entity(topics, "switch", s.key, s.name)
            .text("command_topic", commandTopic)
            .text("state_topic", stateTopic)
            .text("payload_on", "ON")
            .text("payload_off", "OFF")
            .str();
    case Kind::Select:
        return entity(topics, "select", s.key, s.name)
            .text("command_topic", commandTopic)
            .text("state_topic", stateTopic)
            .raw("options",
                 json::array({json::string("full"), json::string("half"), json::string("wave")}))
            .str();
    case Kind::Number: {
        json::Object o = entity(topics, "number", s.key, s.name);
        o.text("command_topic", commandTopic).text("state_topic", stateTopic);
        o.number("min", 0).number("max", largest(s.thing)).number("step", 1);
        o.text("mode", "slider");
        if (s.thing == Thing::Rpm)
            o.text("unit_of_measurement", kRpmUnit);
        return o.str();
    }
    case Kind::Button:
        return entity(topics, "button", s.key, s.name)
            .text("command_topic", commandTopic)
            .text("payload_press", "PRESS")
            .str();
    case Kind::Pattern:
        break;
    }
    return {};
}

} // namespace

std::string uniqueId(const Topics& topics, const std::string& key)
{
    return topics.deviceId() + "_" + key;
}

std::string discoveryPayload(const Topics& topics, const DeviceInfo& device)
{
    json::Object dev;
    dev.raw("identifiers", json::array({json::string(topics.deviceId())}));
    dev.text("name", device.name);
    if (!device.manufacturer.empty())
        dev.text("manufacturer", device.manufacturer);
    if (!device.model.empty())
        dev.text("model", device.model);
    if (!device.serialNumber.empty())
        dev.text("serial_number", device.serialNumber);
    dev.text("sw_version", device.version);

    json::Object origin;
    origin.text("name", "avrusb-mqtt").text("sw_version", device.version);

    const std::string availability =
        json::array({json::Object().text("topic", topics.availability()).str(),
                     json::Object().text("topic", topics.boardAvailability()).str()});

    json::Object components;
    for (const ThingSpec& s : things()) {
        if (s.kind != Kind::Pattern)
            components.raw(s.key, component(topics, s));
    }
    components.raw(kSpeedKey, entity(topics, "sensor", kSpeedKey, "Achievable speed")
                                  .text("state_topic", topics.speed())
                                  .text("unit_of_measurement", kRpmUnit)
                                  .text("state_class", "measurement")
                                  .str());

    json::Object payload;
    payload.raw("device", dev.str()).raw("origin", origin.str());
    payload.raw("availability", availability).text("availability_mode", "all");
    payload.number("qos", 1).raw("components", components.str());
    return payload.str();
}

} // namespace mqtt
