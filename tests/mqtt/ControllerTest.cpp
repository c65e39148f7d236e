// What each message becomes without a broker or a board: the avrusb command
// it is carried out as, the states published once the board took it, the
// refusals, and the commands that wait while a request is in flight.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Actions.h"
#include "Controller.h"

namespace {

using avrusb::Report;
using mqtt::Controller;
using mqtt::Outcome;
using mqtt::Publication;
using mqtt::Thing;
using mqtt::Topics;

const std::string kBase = "avrusb/b/";

Controller controller()
{
    avrusb::Invocation board;
    board.timeoutMs = 250;
    return Controller(Topics("avrusb", "b", "homeassistant"), board);
}

// A request the board took.
Report accepted(const mqtt::Job& job)
{
    Report report;
    report.invocation = job.invocation;
    for (const actions::VendorRequest& r : avrusb::requestsOf(job.invocation))
        report.transfers.push_back({r, 1, {0}});
    return report;
}

Report failed(const mqtt::Job& job, avrusb::Status status, const std::string& message)
{
    Report report;
    report.invocation = job.invocation;
    report.failure = avrusb::Failure{status, message};
    return report;
}

// The requests the next job sends, as {request, value} pairs.
std::vector<std::pair<int, int>> wire(const mqtt::Job& job)
{
    std::vector<std::pair<int, int>> sent;
    for (const actions::VendorRequest& r : avrusb::requestsOf(job.invocation))
        sent.emplace_back(r.request, r.value);
    return sent;
}

// Takes the next job, which must be there, and reports it accepted.
Outcome carryOut(Controller& c, std::vector<std::pair<int, int>>* sent = nullptr)
{
    std::optional<mqtt::Job> job = c.takeJob();
    EXPECT_TRUE(job);
    if (!job)
        return {};
    if (sent != nullptr)
        *sent = wire(*job);
    return c.onDone(*job, accepted(*job));
}

bool publishes(const Outcome& o, const std::string& topic, const std::string& payload)
{
    for (const Publication& p : o.publish) {
        if (p.topic == topic && p.payload == payload)
            return true;
    }
    return false;
}

TEST(MqttController, EachCommandOnTheWireAndItsStateOnceTaken)
{
    struct Case {
        std::string key;
        std::string payload;
        std::vector<std::pair<int, int>> sent;
        std::vector<std::pair<std::string, std::string>> states;
    };
    // clang-format off
    const Case cases[] = {
        {"output_a_plus", "ON", {{1, 8}}, {{"output_a_plus/state", "ON"}, {"output_b_minus/state", "OFF"}, {"pattern/state", "8"}}},
        {"output_b_minus", "ON", {{1, 1}}, {{"output_b_minus/state", "ON"}, {"pattern/state", "1"}}},
        {"output_a_minus", "OFF", {{1, 0}}, {{"output_a_minus/state", "OFF"}, {"pattern/state", "0"}}},
        {"pattern", "9", {{1, 9}}, {{"output_a_plus/state", "ON"}, {"output_b_plus/state", "OFF"}, {"output_b_minus/state", "ON"}, {"pattern/state", "9"}}},
        {"mode", "half", {{4, 1}}, {{"mode/state", "half"}}},
        {"servo", "37", {{9, 2055}}, {{"servo/state", "37"}}},
        {"servo", "100", {{9, 3000}}, {{"servo/state", "100"}}},
        {"left", "PRESS", {{5, 1}, {6, 0}}, {{"motion/state", "left"}}},
        {"right", "PRESS", {{5, 0}, {6, 0}}, {{"motion/state", "right"}}},
        {"stop", "PRESS", {{6, 0}}, {{"motion/state", "stopped"}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        Controller ctl = controller();
        const Outcome now = ctl.onCommand(kBase + c.key + "/set", c.payload, false);
        for (const Publication& p : now.publish)
            EXPECT_EQ(p.topic, kBase + "speed/state") << c.key << ": no state before it was taken";
        std::vector<std::pair<int, int>> sent;
        const Outcome done = carryOut(ctl, &sent);
        EXPECT_EQ(sent, c.sent) << c.key;
        for (const auto& [topic, payload] : c.states)
            EXPECT_TRUE(publishes(done, kBase + topic, payload)) << c.key << ": " << topic;
        EXPECT_TRUE(publishes(done, kBase + "board", "online")) << c.key;
        for (const Publication& p : done.publish)
            EXPECT_TRUE(p.retain) << p.topic;
        EXPECT_FALSE(ctl.hasJob());
    }
}

TEST(MqttController, ATurnUsesTheRpmStepsAndModeLastSet)
{
    Controller ctl = controller();
    // RPM and steps send nothing: they are published at once, with the speed.
    const Outcome rpm = ctl.onCommand(kBase + "rpm/set", "7", false);
    EXPECT_TRUE(publishes(rpm, kBase + "rpm/state", "7"));
    EXPECT_TRUE(publishes(rpm, kBase + "speed/state", "7.0028"));
    EXPECT_FALSE(ctl.hasJob());
    EXPECT_TRUE(publishes(ctl.onCommand(kBase + "steps/set", "48", false), kBase + "speed/state",
                          "7.0028"));
    EXPECT_TRUE(publishes(ctl.onCommand(kBase + "mode/set", "wave", false), kBase + "speed/state",
                          "7.00673"));
    std::vector<std::pair<int, int>> sent;
    carryOut(ctl, &sent);
    EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{4, 2}}));

    ctl.onCommand(kBase + "right/set", "PRESS", false);
    // An RPM set after the press does not change the turn already asked for.
    ctl.onCommand(kBase + "rpm/set", "10", false);
    carryOut(ctl, &sent);
    EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{5, 0}, {6, 892}}));
    ctl.onCommand(kBase + "left/set", "PRESS", false);
    carryOut(ctl, &sent);
    EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{5, 1}, {6, 625}}));
}

TEST(MqttController, OnlyTheNewestValueOfATopicWaits)
{
    Controller ctl = controller();
    ctl.onCommand(kBase + "servo/set", "1", false); // in flight
    std::optional<mqtt::Job> inFlight = ctl.takeJob();
    ASSERT_TRUE(inFlight);
    for (int i = 0; i <= 100; ++i)
        ctl.onCommand(kBase + "servo/set", std::to_string(i), false);
    ctl.onCommand(kBase + "left/set", "PRESS", false);
    ctl.onCommand(kBase + "stop/set", "PRESS", false);
    ctl.onCommand(kBase + "left/set", "PRESS", false);
    ctl.onDone(*inFlight, accepted(*inFlight));

    std::vector<std::vector<std::pair<int, int>>> jobs;
    while (ctl.hasJob()) {
        std::vector<std::pair<int, int>> sent;
        carryOut(ctl, &sent);
        jobs.push_back(sent);
    }
    // One servo request with the last value; the last press of a button
    // after the others, so the motor turns left at the end.
    const std::vector<std::vector<std::pair<int, int>>> expected = {
        {{9, 3000}}, {{6, 0}}, {{5, 1}, {6, 0}}};
    EXPECT_EQ(jobs, expected);
}

TEST(MqttController, OutputsAreSetFromWhatWasLastSet)
{
    Controller ctl = controller();
    std::vector<std::pair<int, int>> sent;
    ctl.onCommand(kBase + "output_a_plus/set", "ON", false);
    ctl.onCommand(kBase + "output_b_minus/set", "ON", false);
    carryOut(ctl, &sent);
    EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{1, 8}}));
    carryOut(ctl, &sent);
    EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{1, 9}}));
    ctl.onCommand(kBase + "output_a_plus/set", "OFF", false);
    carryOut(ctl, &sent);
    EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{1, 1}}));
    // A pattern that failed is not what the next switch builds on.
    ctl.onCommand(kBase + "pattern/set", "15", false);
    std::optional<mqtt::Job> job = ctl.takeJob();
    ASSERT_TRUE(job);
    ctl.onDone(*job, failed(*job, avrusb::Status::TransferFailed, "request 1 timed out"));
    ctl.onCommand(kBase + "output_b_plus/set", "ON", false);
    carryOut(ctl, &sent);
    EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{1, 5}}));
}

TEST(MqttController, RefusalsAndFailuresOnTheErrorTopic)
{
    Controller ctl = controller();
    const Outcome bad = ctl.onCommand(kBase + "servo/set", "150", false);
    ASSERT_EQ(bad.publish.size(), 1u);
    EXPECT_EQ(bad.publish[0],
              (Publication{kBase + "error",
                           kBase + "servo/set: a whole number from 0 to 100, not \"150\"", false}));
    EXPECT_EQ(bad.log, std::vector<std::string>{bad.publish[0].payload});
    EXPECT_FALSE(ctl.hasJob()) << "a refused payload sends nothing";

    const Outcome unknown = ctl.onCommand(kBase + "fly/set", "ON", false);
    ASSERT_EQ(unknown.publish.size(), 1u);
    EXPECT_NE(unknown.publish[0].payload.find("no such command topic"), std::string::npos);

    ctl.onCommand(kBase + "stop/set", "PRESS", false);
    std::optional<mqtt::Job> job = ctl.takeJob();
    ASSERT_TRUE(job);
    const Outcome none = ctl.onDone(*job, failed(*job, avrusb::Status::NoBoard, "no board"));
    EXPECT_TRUE(publishes(none, kBase + "error", kBase + "stop/set: no board"));
    EXPECT_TRUE(publishes(none, kBase + "board", "offline"));
    EXPECT_TRUE(publishes(none, kBase + "board/reason", "no board"));
    EXPECT_FALSE(publishes(none, kBase + "motion/state", "stopped"));
}

TEST(MqttController, ARetainedCommandIsIgnored)
{
    Controller ctl = controller();
    for (const char* key : {"servo", "output_a_plus", "rpm", "left"}) {
        const Outcome o = ctl.onCommand(kBase + key + "/set", "1", true);
        EXPECT_TRUE(o.publish.empty()) << key;
        ASSERT_EQ(o.log.size(), 1u);
        EXPECT_NE(o.log[0].find("ignored the retained message on " + kBase + key + "/set"),
                  std::string::npos);
    }
    EXPECT_FALSE(ctl.hasJob());
}

TEST(MqttController, DroppedWhenTheBrokerIsLost)
{
    Controller ctl = controller();
    ctl.onCommand(kBase + "servo/set", "5", false);
    ctl.onCommand(kBase + "stop/set", "PRESS", false);
    EXPECT_EQ(ctl.dropPending(), 2u);
    EXPECT_FALSE(ctl.hasJob());
}

TEST(MqttController, TheRetainedStatesOfANewConnection)
{
    Controller ctl = controller();
    const std::vector<Publication> before = ctl.retainedStates();
    // Nothing was set: only the availabilities, the board not looked for.
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(before[0], (Publication{kBase + "availability", "online", true}));
    EXPECT_EQ(before[1], (Publication{kBase + "board", "offline", true}));

    ctl.boardOnline();
    ctl.onCommand(kBase + "servo/set", "50", false);
    carryOut(ctl);
    ctl.onCommand(kBase + "rpm/set", "30", false);
    std::vector<std::string> topics;
    for (const Publication& p : ctl.retainedStates())
        topics.push_back(p.topic + "=" + p.payload);
    EXPECT_EQ(topics,
              (std::vector<std::string>{kBase + "availability=online", kBase + "board=online",
                                        kBase + "board/reason=", kBase + "rpm/state=30",
                                        kBase + "servo/state=50", kBase + "speed/state=30.0481"}));
}

TEST(MqttController, WhatStopAtEndSent)
{
    Controller ctl = controller();
    const Outcome o = ctl.stoppedAtEnd(true, true);
    EXPECT_TRUE(publishes(o, kBase + "motion/state", "stopped"));
    EXPECT_TRUE(publishes(o, kBase + "pattern/state", "0"));
    EXPECT_TRUE(publishes(o, kBase + "output_a_plus/state", "OFF"));
    const Outcome onlyStop = controller().stoppedAtEnd(true, false);
    EXPECT_EQ(onlyStop.publish.size(), 1u);
}

} // namespace
