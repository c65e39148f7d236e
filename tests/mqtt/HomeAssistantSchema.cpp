#include "HomeAssistantSchema.h"

namespace hatest {
namespace {

using Keys = std::set<std::string>;
using jsontest::Value;

// The abbreviations of the keys that the schema below allows.
const std::map<std::string, std::string>& abbreviations()
{
    static const std::map<std::string, std::string> table = {
        // discovery messages
        {"avty", "availability"},
        {"avty_mode", "availability_mode"},
        {"avty_t", "availability_topic"},
        {"avty_tpl", "availability_template"},
        {"cmd_t", "command_topic"},
        {"cmd_tpl", "command_template"},
        {"cmps", "components"},
        {"dev", "device"},
        {"dev_cla", "device_class"},
        {"e", "encoding"},
        {"en", "enabled_by_default"},
        {"ent_cat", "entity_category"},
        {"ent_pic", "entity_picture"},
        {"exp_aft", "expire_after"},
        {"frc_upd", "force_update"},
        {"ic", "icon"},
        {"json_attr_t", "json_attributes_topic"},
        {"json_attr_tpl", "json_attributes_template"},
        {"lrst_val_tpl", "last_reset_value_template"},
        {"o", "origin"},
        {"obj_id", "object_id"},
        {"ops", "options"},
        {"opt", "optimistic"},
        {"p", "platform"},
        {"pl_avail", "payload_available"},
        {"pl_not_avail", "payload_not_available"},
        {"pl_off", "payload_off"},
        {"pl_on", "payload_on"},
        {"pl_prs", "payload_press"},
        {"pl_rst", "payload_reset"},
        {"ret", "retain"},
        {"stat_cla", "state_class"},
        {"stat_off", "state_off"},
        {"stat_on", "state_on"},
        {"stat_t", "state_topic"},
        {"sug_dsp_prc", "suggested_display_precision"},
        {"t", "topic"},
        {"uniq_id", "unique_id"},
        {"unit_of_meas", "unit_of_measurement"},
        {"val_tpl", "value_template"},
        // the device registry
        {"cu", "configuration_url"},
        {"cns", "connections"},
        {"ids", "identifiers"},
        {"mf", "manufacturer"},
        {"mdl", "model"},
        {"mdl_id", "model_id"},
        {"hw", "hw_version"},
        {"sw", "sw_version"},
        {"sa", "suggested_area"},
        {"sn", "serial_number"},
        // the origin
        {"url", "support_url"},
    };
    return table;
}

// The origin's "sw" is its sw_version, as the device's is.
std::string fullKey(const std::string& key)
{
    auto found = abbreviations().find(key);
    return found != abbreviations().end() ? found->second : key;
}

const Keys kAvailabilityOptions = {"availability",      "availability_topic",
                                   "availability_mode", "availability_template",
                                   "payload_available", "payload_not_available"};
const Keys kShared = {"device",
                      "origin",
                      "components",
                      "command_topic",
                      "state_topic",
                      "qos",
                      "encoding",
                      "availability",
                      "availability_topic",
                      "availability_mode",
                      "availability_template",
                      "payload_available",
                      "payload_not_available"};
const Keys kDevice = {"configuration_url", "connections",    "hw_version", "identifiers",
                      "manufacturer",      "model",          "model_id",   "name",
                      "serial_number",     "suggested_area", "sw_version", "via_device"};
const Keys kOrigin = {"name", "sw_version", "support_url"};
const Keys kAvailabilityEntry = {"topic", "payload_available", "payload_not_available",
                                 "value_template"};

// The options that every one of the five platforms documents.
const Keys kEveryPlatform = {"availability",
                             "availability_topic",
                             "availability_mode",
                             "enabled_by_default",
                             "encoding",
                             "entity_category",
                             "entity_picture",
                             "icon",
                             "json_attributes_template",
                             "json_attributes_topic",
                             "name",
                             "object_id",
                             "platform",
                             "qos",
                             "unique_id"};

struct Platform {
    Keys options;  // beside kEveryPlatform
    Keys required; // beside platform and unique_id
};

const std::map<std::string, Platform>& platforms()
{
    static const std::map<std::string, Platform> table = {
        {"switch",
         {{"availability_template", "command_template", "command_topic", "device_class",
           "optimistic", "payload_available", "payload_not_available", "payload_off", "payload_on",
           "retain", "state_off", "state_on", "state_topic", "value_template"},
          {"command_topic"}}},
        {"select",
         {{"availability_template", "command_template", "command_topic", "optimistic", "options",
           "retain", "state_topic", "value_template"},
          {"command_topic", "options"}}},
        {"number",
         {{"command_template", "command_topic", "device_class", "min", "max", "mode", "optimistic",
           "payload_reset", "retain", "state_topic", "step", "unit_of_measurement",
           "value_template"},
          {"command_topic"}}},
        {"button",
         {{"availability_template", "command_template", "command_topic", "device_class",
           "payload_available", "payload_not_available", "payload_press", "retain"},
          {"command_topic"}}},
        {"sensor",
         {{"availability_template", "device_class", "expire_after", "force_update",
           "last_reset_value_template", "options", "payload_available", "payload_not_available",
           "suggested_display_precision", "state_class", "state_topic", "unit_of_measurement",
           "value_template"},
          {"state_topic"}}},
    };
    return table;
}

// The object with every key written out; a key the schema does not allow
// there, or one given twice (as "dev" and "device"), is a problem.
Value expanded(const Value& object, const Keys& allowed, const std::string& where,
               std::vector<std::string>& problems)
{
    Value out = Value::object();
    if (!object.is_object()) {
        problems.push_back(where + " is not an object");
        return out;
    }
    for (const auto& [key, value] : object.items()) {
        const std::string full = fullKey(key);
        if (allowed.count(full) == 0)
            problems.push_back(where + ": \"" + key + "\" is not an option here");
        else if (out.contains(full))
            problems.push_back(where + ": \"" + full + "\" is given twice");
        out[full] = value;
    }
    return out;
}

void checkAvailability(const Value& options, const std::string& where,
                       std::vector<std::string>& problems)
{
    if (options.contains("availability")) {
        const Value& list = options["availability"];
        if (!list.is_array() || list.empty())
            problems.push_back(where + ": availability is not a list of topics");
        else
            for (std::size_t i = 0; i < list.size(); ++i) {
                const Value entry =
                    expanded(list[i], kAvailabilityEntry,
                             where + ": availability " + std::to_string(i), problems);
                if (!entry.contains("topic") || !entry["topic"].is_string())
                    problems.push_back(where + ": an availability entry has no topic");
            }
        if (options.contains("availability_topic"))
            problems.push_back(where + ": availability and availability_topic together");
    }
    if (options.contains("availability_mode")) {
        const Value& mode = options["availability_mode"];
        if (!mode.is_string() || (mode != "all" && mode != "any" && mode != "latest"))
            problems.push_back(where + ": availability_mode is all, any or latest");
    }
}

} // namespace

Discovery readDiscovery(const Value& payload)
{
    Discovery d;
    std::vector<std::string>& problems = d.problems;
    const Value root = expanded(payload, kShared, "the payload", problems);
    for (const char* required : {"device", "origin", "components"}) {
        if (!root.contains(required))
            problems.push_back(std::string("the payload has no ") + required);
    }
    d.device = expanded(root.value("device", Value::object()), kDevice, "device", problems);
    if (!d.device.contains("identifiers") && !d.device.contains("connections"))
        problems.push_back("device: neither identifiers nor connections");
    d.origin = expanded(root.value("origin", Value::object()), kOrigin, "origin", problems);
    if (!d.origin.contains("name"))
        problems.push_back("origin: no name");
    checkAvailability(root, "the payload", problems);
    if (root.contains("qos") &&
        (!root["qos"].is_number_integer() || root["qos"] < 0 || root["qos"] > 2))
        problems.push_back("the payload: qos is 0, 1 or 2");

    const Value components = root.value("components", Value::object());
    if (!components.is_object() || components.empty())
        problems.push_back("components is not an object of components");
    std::set<std::string> uniqueIds;
    for (const auto& [key, raw] : components.items()) {
        const std::string where = "component " + key;
        Component c{key, "", Value::object()};
        std::string platform;
        if (raw.is_object())
            for (const auto& [k, v] : raw.items())
                if (fullKey(k) == "platform" && v.is_string())
                    platform = v.get<std::string>();
        const auto known = platforms().find(platform);
        if (known == platforms().end()) {
            problems.push_back(where + ": unknown platform \"" + platform + "\"");
            continue;
        }
        Keys allowed = kEveryPlatform;
        allowed.insert(known->second.options.begin(), known->second.options.end());
        c.platform = platform;
        c.options = expanded(raw, allowed, where, problems);
        // What the component leaves, the shared options give.
        for (const char* shared : {"command_topic", "state_topic", "qos", "encoding"}) {
            if (!c.options.contains(shared) && root.contains(shared) && allowed.count(shared))
                c.options[shared] = root[shared];
        }
        if (!c.options.contains("availability") && !c.options.contains("availability_topic"))
            for (const std::string& option : kAvailabilityOptions)
                if (root.contains(option))
                    c.options[option] = root[option];
        for (const std::string& required : known->second.required)
            if (!c.options.contains(required))
                problems.push_back(where + ": no " + required);
        if (!c.options.contains("unique_id") || !c.options["unique_id"].is_string())
            problems.push_back(where + ": no unique_id");
        else if (!uniqueIds.insert(c.options["unique_id"].get<std::string>()).second)
            problems.push_back(where + ": its unique_id is another component's too");
        checkAvailability(c.options, where, problems);
        if (platform == "number") {
            if (c.options.contains("mode") && c.options["mode"] != "auto" &&
                c.options["mode"] != "box" && c.options["mode"] != "slider")
                problems.push_back(where + ": mode is auto, box or slider");
            if (c.options.value("min", 1.0) > c.options.value("max", 100.0))
                problems.push_back(where + ": min above max");
        }
        if (platform == "select" &&
            (!c.options["options"].is_array() || c.options["options"].empty()))
            problems.push_back(where + ": options is not a list");
        d.components.push_back(c);
    }
    return d;
}

std::set<std::string> topicsOf(const Component& component)
{
    std::set<std::string> topics;
    for (const char* option : {"command_topic", "state_topic", "availability_topic"}) {
        if (component.options.contains(option))
            topics.insert(component.options[option].get<std::string>());
    }
    if (component.options.contains("availability"))
        for (const Value& entry : component.options["availability"])
            for (const auto& [k, v] : entry.items())
                if (fullKey(k) == "topic")
                    topics.insert(v.get<std::string>());
    return topics;
}

} // namespace hatest
