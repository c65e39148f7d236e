// Every command payload's accepted forms and its refusals.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Payloads.h"

namespace {

using mqtt::parsePayload;
using mqtt::Thing;

struct Case {
    Thing thing;
    std::string payload;
    std::optional<int> value; // none: refused
    // The refusal; one that starts with "not" follows the accepted forms.
    std::string refusal = {};
};

TEST(MqttPayloads, AcceptedAndRefused)
{
    // clang-format off
    const Case cases[] = {
        {Thing::OutputAPlus, "ON", 1},
        {Thing::OutputAPlus, "OFF", 0},
        {Thing::OutputBMinus, "on", 1},
        {Thing::OutputBMinus, " off\n", 0},
        {Thing::OutputAMinus, "1", std::nullopt, "ON or OFF, not \"1\""},
        {Thing::OutputAMinus, "ONN", std::nullopt, "ON or OFF, not \"ONN\""},
        {Thing::OutputBPlus, "", std::nullopt, "ON or OFF, not an empty payload"},
        {Thing::Pattern, "0", 0},
        {Thing::Pattern, "15", 15},
        {Thing::Pattern, "9\r\n", 9},
        {Thing::Pattern, "16", std::nullopt, "a whole number from 0 to 15, not \"16\""},
        {Thing::Pattern, "0x9", std::nullopt, "a whole number from 0 to 15, not \"0x9\""},
        {Thing::Mode, "full", 0},
        {Thing::Mode, "half", 1},
        {Thing::Mode, "WAVE", 2},
        {Thing::Mode, "2", std::nullopt, "full, half or wave, not \"2\""},
        {Thing::Mode, "pełnokrokowy", std::nullopt, "full, half or wave, not \"pełnokrokowy\""},
        {Thing::Servo, "0", 0},
        {Thing::Servo, "37", 37},
        {Thing::Servo, "100", 100},
        {Thing::Servo, "50.0", 50},
        {Thing::Servo, "007", 7},
        {Thing::Servo, "101", std::nullopt, "a whole number from 0 to 100, not \"101\""},
        {Thing::Servo, "50.5", std::nullopt, "not \"50.5\""},
        {Thing::Servo, "50.", std::nullopt, "not \"50.\""},
        {Thing::Servo, "-1", std::nullopt, "not \"-1\""},
        {Thing::Servo, "+5", std::nullopt, "not \"+5\""},
        {Thing::Servo, "1e2", std::nullopt, "not \"1e2\""},
        {Thing::Servo, "5 0", std::nullopt, "not \"5 0\""},
        {Thing::Rpm, "100", 100},
        {Thing::Rpm, "0", 0},
        {Thing::Steps, "48", 48},
        {Thing::Steps, "200", std::nullopt, "a whole number from 0 to 100, not \"200\""},
        {Thing::Left, "PRESS", 0},
        {Thing::Right, "press", 0},
        {Thing::Stop, "PRESS", 0},
        {Thing::Stop, "ON", std::nullopt, "PRESS, not \"ON\""},
        {Thing::Servo, "\x1b[2J", std::nullopt, "not \"\\x1b[2J\""},
        {Thing::Servo, "\xff", std::nullopt, "not a payload that is not UTF-8 text"},
        {Thing::Servo, std::string(65, '1'), std::nullopt, "not a payload of 65 bytes"},
    };
    // clang-format on
    for (const Case& c : cases) {
        const mqtt::ParsedPayload parsed = parsePayload(c.thing, c.payload);
        EXPECT_EQ(parsed.value, c.value) << mqtt::spec(c.thing).key << " \"" << c.payload << "\"";
        const std::string refusal = c.refusal.rfind("not ", 0) == 0
                                        ? mqtt::acceptedForms(c.thing) + ", " + c.refusal
                                        : c.refusal;
        EXPECT_EQ(parsed.refusal, refusal) << mqtt::spec(c.thing).key << " \"" << c.payload << "\"";
    }
}

} // namespace
