// What a command payload says: each kind of thing has a few accepted forms,
// and everything else is refused with a message that names them.
#pragma once

#include <optional>
#include <string>

#include "Topics.h"

namespace mqtt {

// The largest payload quoted in a refusal; a longer one is only counted.
constexpr std::size_t kMaxQuotedPayload = 64;

struct ParsedPayload {
    // A switch: 1 for ON, 0 for OFF; the mode's index; a number; 0 for a
    // press. Nothing when the payload was refused.
    std::optional<int> value;
    std::string refusal; // "a whole number from 0 to 100, not \"150\""
};

// Spaces, tabs and line ends around the payload are ignored, and so is the
// case of ON, OFF, PRESS and the modes. Numbers are whole decimal numbers;
// one written with a fraction of zeros ("50.0", as some clients send a
// slider's value) is taken as that whole number.
ParsedPayload parsePayload(Thing thing, const std::string& payload);

// What `thing` accepts, in words: "ON or OFF".
std::string acceptedForms(Thing thing);

// The range of a number or pattern thing: 0 to 100, 0 to 15.
int largest(Thing thing);

} // namespace mqtt
