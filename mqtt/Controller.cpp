#include "Controller.h"

#include <algorithm>

#include "CommandTable.h"
#include "Motor.h"
#include "Outputs.h"
#include "Payloads.h"
#include "Protocol.h"

namespace mqtt {
namespace {

constexpr const char* kOnline = "online";
constexpr const char* kOffline = "offline";

// The pattern's bit of an output thing.
int bitOf(Thing thing)
{
    switch (thing) {
    case Thing::OutputAPlus:
        return outputs::kBitAPlus;
    case Thing::OutputAMinus:
        return outputs::kBitAMinus;
    case Thing::OutputBPlus:
        return outputs::kBitBPlus;
    case Thing::OutputBMinus:
        return outputs::kBitBMinus;
    default:
        return 0;
    }
}

// The steps per revolution of a turn before any were set: avrusb's default,
// the dialog's at its start.
int defaultSteps()
{
    return static_cast<int>(*avrusb::findOption("steps")->defaultNumber);
}

} // namespace

Controller::Controller(Topics topics, avrusb::Invocation board)
    : topics_(std::move(topics)), board_(std::move(board)), boardReason_("not looked for yet")
{
    board_.script.clear();
}

Outcome Controller::refused(const std::string& topic, const std::string& message) const
{
    const std::string line = topic + ": " + message;
    return {{{topics_.error(), line, false}}, {line}};
}

Outcome Controller::onCommand(const std::string& topic, const std::string& payload, bool retained)
{
    const std::optional<Thing> thing = topics_.commandThing(topic);
    if (retained)
        return {{},
                {"ignored the retained message on " + topic +
                 ": a command is never taken from the broker's memory (mosquitto_pub -r -n -t " +
                 topic + " clears it)"}};
    if (!thing)
        return refused(topic, "no such command topic; the commands are " + topics_.base() +
                                  "/THING/set, THING one of output_a_plus, output_a_minus, "
                                  "output_b_plus, output_b_minus, pattern, mode, rpm, steps, "
                                  "servo, left, right, stop");
    const ParsedPayload parsed = parsePayload(*thing, payload);
    if (!parsed.value)
        return refused(topic, parsed.refusal);

    Outcome outcome;
    switch (*thing) {
    case Thing::Rpm:
    case Thing::Steps:
        // Sent by nothing until a turn: only remembered, and shown.
        (*thing == Thing::Rpm ? rpm_ : steps_) = *parsed.value;
        outcome.publish.push_back({topics_.state(*thing), std::to_string(*parsed.value)});
        outcome.publish.push_back(speed());
        return outcome;
    case Thing::Mode:
        modeAsked_ = *parsed.value;
        outcome.publish.push_back(speed());
        break;
    default:
        break;
    }
    Pending next{*thing, *parsed.value, rpm_.value_or(0), steps_.value_or(defaultSteps()),
                 modeAsked_.value_or(protocol::kModeFull)};
    // The newest value of a topic replaces the one that waits, and waits
    // behind everything that came before it.
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [&](const Pending& p) { return p.thing == *thing; }),
                   pending_.end());
    pending_.push_back(next);
    return outcome;
}

std::optional<Job> Controller::takeJob()
{
    if (pending_.empty())
        return std::nullopt;
    const Pending p = pending_.front();
    pending_.erase(pending_.begin());
    Job job;
    job.thing = p.thing;
    avrusb::Invocation& inv = job.invocation;
    inv = board_;
    switch (p.thing) {
    case Thing::OutputAPlus:
    case Thing::OutputAMinus:
    case Thing::OutputBPlus:
    case Thing::OutputBMinus: {
        // All four outputs go out at once; those never set are off, as the
        // dialog's boxes start cleared.
        const int known = pattern_.value_or(0);
        inv.command = avrusb::Command::Outputs;
        inv.pattern = p.value != 0 ? known | bitOf(p.thing) : known & ~bitOf(p.thing);
        break;
    }
    case Thing::Pattern:
        inv.command = avrusb::Command::Outputs;
        inv.pattern = p.value;
        break;
    case Thing::Mode:
        inv.command = avrusb::Command::Mode;
        inv.mode = p.value;
        break;
    case Thing::Servo:
        inv.command = avrusb::Command::Servo;
        inv.servoPosition = p.value;
        break;
    case Thing::Left:
    case Thing::Right:
        inv.command = avrusb::Command::Turn;
        inv.direction = p.thing == Thing::Left ? protocol::kLeft : protocol::kRight;
        inv.rpm = p.rpm;
        inv.steps = p.steps;
        inv.mode = p.mode;
        break;
    case Thing::Stop:
    case Thing::Rpm:
    case Thing::Steps:
        inv.command = avrusb::Command::Stop;
        break;
    }
    return job;
}

Outcome Controller::onDone(const Job& job, const avrusb::Report& report)
{
    Outcome outcome;
    if (report.failure) {
        const avrusb::Status status = report.failure->status;
        outcome = refused(topics_.command(job.thing), report.failure->message);
        // A failure before anything was sent says the board is not there
        // to be used; a failed transfer says nothing about that.
        if (status != avrusb::Status::TransferFailed && status != avrusb::Status::Failure &&
            status != avrusb::Status::Usage) {
            Outcome offline = boardOffline(report.failure->message);
            outcome.publish.insert(outcome.publish.end(), offline.publish.begin(),
                                   offline.publish.end());
        }
        return outcome;
    }
    if (!boardOnline_)
        outcome = boardOnline();
    const avrusb::Invocation& inv = job.invocation;
    switch (inv.command) {
    case avrusb::Command::Outputs: {
        pattern_ = inv.pattern;
        const std::vector<Publication> states = outputStates();
        outcome.publish.insert(outcome.publish.end(), states.begin(), states.end());
        break;
    }
    case avrusb::Command::Mode:
        mode_ = inv.mode;
        outcome.publish.push_back({topics_.state(Thing::Mode), avrusb::modeName(inv.mode)});
        break;
    case avrusb::Command::Servo:
        servo_ = inv.servoPosition;
        outcome.publish.push_back({topics_.state(Thing::Servo), std::to_string(*servo_)});
        break;
    case avrusb::Command::Turn:
        motion_ = inv.direction == protocol::kLeft ? "left" : "right";
        outcome.publish.push_back({topics_.motion(), *motion_});
        break;
    case avrusb::Command::Stop:
        motion_ = "stopped";
        outcome.publish.push_back({topics_.motion(), *motion_});
        break;
    default:
        break;
    }
    return outcome;
}

std::size_t Controller::dropPending()
{
    const std::size_t count = pending_.size();
    pending_.clear();
    return count;
}

Outcome Controller::boardOnline()
{
    boardOnline_ = true;
    boardReason_.clear();
    return {{{topics_.boardAvailability(), kOnline}, {topics_.boardReason(), ""}}, {}};
}

Outcome Controller::boardOffline(const std::string& reason)
{
    Outcome outcome;
    if (boardOnline_ || reason != boardReason_)
        outcome.log.push_back("the board is offline: " + reason);
    boardOnline_ = false;
    boardReason_ = reason;
    outcome.publish = {{topics_.boardAvailability(), kOffline}, {topics_.boardReason(), reason}};
    return outcome;
}

Outcome Controller::stoppedAtEnd(bool stopped, bool outputsOff)
{
    Outcome outcome;
    if (outputsOff) {
        pattern_ = 0;
        outcome.publish = outputStates();
    }
    if (stopped) {
        motion_ = "stopped";
        outcome.publish.push_back({topics_.motion(), *motion_});
    }
    return outcome;
}

std::vector<Publication> Controller::outputStates() const
{
    std::vector<Publication> states;
    if (!pattern_)
        return states;
    for (Thing thing :
         {Thing::OutputAPlus, Thing::OutputAMinus, Thing::OutputBPlus, Thing::OutputBMinus})
        states.push_back({topics_.state(thing), (*pattern_ & bitOf(thing)) != 0 ? "ON" : "OFF"});
    states.push_back({topics_.state(Thing::Pattern), std::to_string(*pattern_)});
    return states;
}

Publication Controller::speed() const
{
    return {topics_.speed(),
            motor::achievableSpeedText(rpm_.value_or(0), steps_.value_or(defaultSteps()),
                                       modeAsked_.value_or(protocol::kModeFull))};
}

std::vector<Publication> Controller::retainedStates() const
{
    std::vector<Publication> states = {
        {topics_.availability(), kOnline},
        {topics_.boardAvailability(), boardOnline_ ? kOnline : kOffline},
        {topics_.boardReason(), boardReason_}};
    const std::vector<Publication> outputs = outputStates();
    states.insert(states.end(), outputs.begin(), outputs.end());
    if (mode_)
        states.push_back({topics_.state(Thing::Mode), avrusb::modeName(*mode_)});
    if (rpm_)
        states.push_back({topics_.state(Thing::Rpm), std::to_string(*rpm_)});
    if (steps_)
        states.push_back({topics_.state(Thing::Steps), std::to_string(*steps_)});
    if (servo_)
        states.push_back({topics_.state(Thing::Servo), std::to_string(*servo_)});
    if (motion_)
        states.push_back({topics_.motion(), *motion_});
    if (rpm_ || steps_ || modeAsked_)
        states.push_back(speed());
    return states;
}

} // namespace mqtt
