#include "Payloads.h"

#include <algorithm>
#include <cctype>

#include "Cli.h"
#include "CommandTable.h"
#include "Numbers.h"
#include "Outputs.h"
#include "Protocol.h"
#include "Script.h"

namespace mqtt {
namespace {

std::string trimmed(const std::string& text)
{
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "50", or "50.0" and "50.000" as 50.
std::optional<int> wholeNumber(const std::string& text, int high)
{
    std::string digits = text;
    if (const std::size_t dot = text.find('.'); dot != std::string::npos) {
        const std::string fraction = text.substr(dot + 1);
        if (fraction.empty() || fraction.find_first_not_of('0') != std::string::npos)
            return std::nullopt;
        digits = text.substr(0, dot);
    }
    if (std::optional<long long> value = numbers::parseWhole(digits, 0, high))
        return static_cast<int>(*value);
    return std::nullopt;
}

// The payload as a refusal shows it: quoted and escaped, or only its size.
std::string shown(const std::string& payload)
{
    if (payload.empty())
        return "an empty payload";
    if (payload.size() > kMaxQuotedPayload)
        return "a payload of " + std::to_string(payload.size()) + " bytes";
    if (avrusb::notUtf8At(payload))
        return "a payload that is not UTF-8 text";
    return avrusb::quoted(payload);
}

} // namespace

int largest(Thing thing)
{
    switch (thing) {
    case Thing::Pattern:
        return outputs::kAllOn;
    case Thing::Rpm:
        return static_cast<int>(avrusb::findOption("rpm")->high);
    case Thing::Steps:
        return static_cast<int>(avrusb::findOption("steps")->high);
    default:
        return protocol::kServoPositions;
    }
}

std::string acceptedForms(Thing thing)
{
    switch (spec(thing).kind) {
    case Kind::Switch:
        return "ON or OFF";
    case Kind::Select:
        return "full, half or wave";
    case Kind::Button:
        return "PRESS";
    case Kind::Pattern:
    case Kind::Number:
        break;
    }
    return "a whole number from 0 to " + std::to_string(largest(thing));
}

ParsedPayload parsePayload(Thing thing, const std::string& payload)
{
    ParsedPayload parsed;
    const std::string text = trimmed(payload);
    const std::string word = lower(text);
    switch (spec(thing).kind) {
    case Kind::Switch:
        if (word == "on" || word == "off")
            parsed.value = word == "on" ? 1 : 0;
        break;
    case Kind::Select:
        for (int mode : {protocol::kModeFull, protocol::kModeHalf, protocol::kModeWave}) {
            if (word == avrusb::modeName(mode))
                parsed.value = mode;
        }
        break;
    case Kind::Button:
        if (word == "press")
            parsed.value = 0;
        break;
    case Kind::Pattern:
    case Kind::Number:
        parsed.value = wholeNumber(text, largest(thing));
        break;
    }
    if (!parsed.value)
        parsed.refusal = acceptedForms(thing) + ", not " + shown(payload);
    return parsed;
}

} // namespace mqtt
