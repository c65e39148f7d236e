// The bridge's topics: a board's name made safe for a topic level and a
// discovery id, the prefixes it accepts, and where each thing is.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Topics.h"

namespace {

using mqtt::Thing;
using mqtt::Topics;
using mqtt::topicSafe;

TEST(MqttTopics, ANameMadeTopicSafe)
{
    const std::pair<std::string, std::string> cases[] = {
        {"kitchen", "kitchen"},
        {"Kitchen_board-2", "Kitchen_board-2"},
        {"1-2.3", "1-2_3"}, // a port path
        {"AB:CD 12/x+y#", "AB_CD_12_x_y_"},
        {"Łódź", "__d_"},   // one "_" for each character, not each byte
        {"\xff\xfe", "__"}, // stray bytes each count
        {"", ""},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(topicSafe(name), safe) << name;
}

TEST(MqttTopics, PrefixesOfLevelsOfSafeCharacters)
{
    for (const char* good : {"avrusb", "home/avrusb", "a-b_c/D9"})
        EXPECT_FALSE(mqtt::prefixProblem(good)) << good;
    for (const char* bad : {"", "/avrusb", "avrusb/", "a//b", "a/+", "#", "$SYS", "a b", "ą"})
        EXPECT_TRUE(mqtt::prefixProblem(bad)) << bad;
}

TEST(MqttTopics, EveryTopicUnderThePrefixAndTheBoard)
{
    const Topics topics("home/avrusb", "kitchen", "homeassistant");
    EXPECT_EQ(topics.base(), "home/avrusb/kitchen");
    EXPECT_EQ(topics.command(Thing::Servo), "home/avrusb/kitchen/servo/set");
    EXPECT_EQ(topics.state(Thing::OutputAPlus), "home/avrusb/kitchen/output_a_plus/state");
    EXPECT_EQ(topics.commands(), "home/avrusb/kitchen/+/set");
    EXPECT_EQ(topics.availability(), "home/avrusb/kitchen/availability");
    EXPECT_EQ(topics.boardAvailability(), "home/avrusb/kitchen/board");
    EXPECT_EQ(topics.error(), "home/avrusb/kitchen/error");
    EXPECT_EQ(topics.deviceId(), "home_avrusb_kitchen");
    EXPECT_EQ(topics.discovery(), "homeassistant/device/home_avrusb_kitchen/config");
    EXPECT_EQ(topics.homeAssistantStatus(), "homeassistant/status");
}

TEST(MqttTopics, EachCommandTopicNamesOneThing)
{
    const Topics topics("avrusb", "b", "homeassistant");
    std::set<std::string> seen;
    for (const mqtt::ThingSpec& s : mqtt::things()) {
        const std::string topic = topics.command(s.thing);
        EXPECT_TRUE(seen.insert(topic).second) << topic;
        EXPECT_EQ(topics.commandThing(topic), s.thing) << topic;
    }
    EXPECT_EQ(seen.size(), 12u);
    EXPECT_FALSE(topics.commandThing("avrusb/b/servo/state"));
    EXPECT_FALSE(topics.commandThing("avrusb/other/servo/set"));
    EXPECT_FALSE(topics.commandThing("avrusb/b/fly/set"));
}

TEST(MqttTopics, TheRetainedTopicsAreEveryStateAndAvailability)
{
    const Topics topics("avrusb", "b", "homeassistant");
    const std::vector<std::string> retained = topics.retained();
    const std::set<std::string> all(retained.begin(), retained.end());
    EXPECT_EQ(all.size(), retained.size());
    for (const std::string& topic :
         {topics.discovery(), topics.availability(), topics.boardAvailability(),
          topics.boardReason(), topics.motion(), topics.speed(), topics.state(Thing::Pattern),
          topics.state(Thing::Servo), topics.state(Thing::Mode), topics.state(Thing::Rpm)})
        EXPECT_EQ(all.count(topic), 1u) << topic;
    EXPECT_EQ(all.count(topics.state(Thing::Left)), 0u) << "a button has no state";
}

} // namespace
