// The bridge's topics: the board's name made topic-safe, and every topic
// under <prefix>/<board>/ with the thing it carries.
//
//   <prefix>/<board>/<thing>/set     a command, from Home Assistant or anyone
//                                    the broker lets publish there
//   <prefix>/<board>/<thing>/state   what the bridge last set, retained
//   <prefix>/<board>/availability    the bridge: online, or offline (its will)
//   <prefix>/<board>/board           the board: online, or offline
//   <prefix>/<board>/board/reason    why the board is offline
//   <prefix>/<board>/error           a refused command or a failed request
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mqtt {

// What a command topic drives.
enum class Thing {
    OutputAPlus,
    OutputAMinus,
    OutputBPlus,
    OutputBMinus,
    Pattern, // all four outputs at once, 0 to 15
    Mode,
    Rpm,
    Steps,
    Servo,
    Left,
    Right,
    Stop,
};

// How a thing's payload reads, and what it is in Home Assistant.
enum class Kind {
    Switch,  // ON or OFF
    Pattern, // a whole number 0 to 15; no entity of its own
    Select,  // full, half or wave
    Number,  // a whole number 0 to 100
    Button,  // PRESS
};

struct ThingSpec {
    Thing thing;
    const char* key;  // its topic level and its component's key: "servo"
    const char* name; // its entity's name in Home Assistant: "Servo"
    Kind kind;
};

// Every thing, in the order of their entities.
const std::vector<ThingSpec>& things();
const ThingSpec& spec(Thing thing);

// `text` with every character outside [a-zA-Z0-9_-] replaced by "_" (one
// for each UTF-8 character, so a name in Polish keeps its length): a topic
// level, a discovery id or a unique_id part.
std::string topicSafe(const std::string& text);

// Whether `prefix` can stand before the board's name: one or more levels
// separated by "/", each of [a-zA-Z0-9_-] only; the reason when not.
std::optional<std::string> prefixProblem(const std::string& prefix);

class Topics {
public:
    // `board` is already topic-safe.
    Topics(std::string prefix, std::string board, std::string discoveryPrefix);

    const std::string& base() const { return base_; } // "avrusb/kitchen"
    const std::string& board() const { return board_; }
    std::string command(Thing thing) const; // ".../servo/set"
    std::string state(Thing thing) const;   // ".../servo/state"
    std::string motion() const;             // ".../motion/state": left, right, stopped
    std::string speed() const;              // ".../speed/state": the achievable speed
    std::string availability() const;
    std::string boardAvailability() const;
    std::string boardReason() const;
    std::string error() const;
    // Every command topic at once: "<prefix>/<board>/+/set".
    std::string commands() const;
    // The thing a command topic drives; nothing for any other topic.
    std::optional<Thing> commandThing(const std::string& topic) const;

    // Home Assistant's side: the device's id (the prefix and the board's
    // name, topic-safe), its discovery topic and its status topic.
    std::string deviceId() const;
    std::string discovery() const; // "<discovery prefix>/device/<id>/config"
    std::string homeAssistantStatus() const;

    // Every topic the bridge publishes retained, for --remove.
    std::vector<std::string> retained() const;

private:
    std::string prefix_;
    std::string board_;
    std::string discoveryPrefix_;
    std::string base_;
};

} // namespace mqtt
