#include "Topics.h"

namespace mqtt {
namespace {

// [a-zA-Z0-9_-], whatever the locale.
bool safeByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

} // namespace

const std::vector<ThingSpec>& things()
{
    static const std::vector<ThingSpec> table = {
        {Thing::OutputAPlus, "output_a_plus", "Output A+", Kind::Switch},
        {Thing::OutputAMinus, "output_a_minus", "Output A-", Kind::Switch},
        {Thing::OutputBPlus, "output_b_plus", "Output B+", Kind::Switch},
        {Thing::OutputBMinus, "output_b_minus", "Output B-", Kind::Switch},
        {Thing::Pattern, "pattern", "Output pattern", Kind::Pattern},
        {Thing::Mode, "mode", "Stepping mode", Kind::Select},
        {Thing::Rpm, "rpm", "RPM", Kind::Number},
        {Thing::Steps, "steps", "Steps per revolution", Kind::Number},
        {Thing::Servo, "servo", "Servo", Kind::Number},
        {Thing::Left, "left", "Turn left", Kind::Button},
        {Thing::Right, "right", "Turn right", Kind::Button},
        {Thing::Stop, "stop", "Stop", Kind::Button},
    };
    return table;
}

const ThingSpec& spec(Thing thing)
{
    for (const ThingSpec& s : things()) {
        if (s.thing == thing)
            return s;
    }
    return things().front(); // every Thing is in the table
}

std::string topicSafe(const std::string& text)
{
    std::string safe;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (safeByte(byte)) {
            safe += static_cast<char>(byte);
            continue;
        }
        safe += '_';
        // The continuation bytes of the same UTF-8 character.
        while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80 &&
               byte >= 0xC0)
            ++i;
    }
    return safe;
}

std::optional<std::string> prefixProblem(const std::string& prefix)
{
    if (prefix.empty())
        return std::string("it is empty");
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = prefix.find('/', start);
        const std::string level = prefix.substr(start, slash - start);
        if (level.empty())
            return std::string("it has an empty level (a \"/\" at its start or end, or two "
                               "together)");
        for (char c : level) {
            if (!safeByte(static_cast<unsigned char>(c)))
                return std::string("its levels hold only letters, digits, \"_\" and \"-\"");
        }
        if (slash == std::string::npos)
            return std::nullopt;
        start = slash + 1;
    }
}

Topics::Topics(std::string prefix, std::string board, std::string discoveryPrefix)
    : prefix_(std::move(prefix)), board_(std::move(board)),
      discoveryPrefix_(std::move(discoveryPrefix)), base_(prefix_ + "/" + board_)
{
}

std::string Topics::command(Thing thing) const
{
    return base_ + "/" + spec(thing).key + "/set";
}

std::string Topics::state(Thing thing) const
{
    return base_ + "/" + spec(thing).key + "/state";
}

std::string Topics::motion() const
{
    return base_ + "/motion/state";
}

std::string Topics::speed() const
{
    return base_ + "/speed/state";
}

std::string Topics::availability() const
{
    return base_ + "/availability";
}

std::string Topics::boardAvailability() const
{
    return base_ + "/board";
}

std::string Topics::boardReason() const
{
    return base_ + "/board/reason";
}

std::string Topics::error() const
{
    return base_ + "/error";
}

std::string Topics::commands() const
{
    return base_ + "/+/set";
}

std::optional<Thing> Topics::commandThing(const std::string& topic) const
{
    for (const ThingSpec& s : things()) {
        if (topic == command(s.thing))
            return s.thing;
    }
    return std::nullopt;
}

std::string Topics::deviceId() const
{
    return topicSafe(prefix_) + "_" + board_;
}

std::string Topics::discovery() const
{
    return discoveryPrefix_ + "/device/" + deviceId() + "/config";
}

std::string Topics::homeAssistantStatus() const
{
    return discoveryPrefix_ + "/status";
}

std::vector<std::string> Topics::retained() const
{
    std::vector<std::string> topics = {discovery(),   availability(), boardAvailability(),
                                       boardReason(), motion(),       speed()};
    for (const ThingSpec& s : things()) {
        if (s.kind != Kind::Button)
            topics.push_back(state(s.thing));
    }
    return topics;
}

} // namespace mqtt
