#include "Outputs.h"

#include <algorithm>
#include <iterator>

namespace outputs {
namespace {

// The outputs from the highest bit down.
std::vector<Output> byBit()
{
    std::vector<Output> sorted(std::begin(kOutputs), std::end(kOutputs));
    std::sort(sorted.begin(), sorted.end(),
              [](const Output& a, const Output& b) { return a.bit > b.bit; });
    return sorted;
}

} // namespace

std::vector<std::string> namesOn(int value)
{
    std::vector<std::string> on;
    for (const Output& output : kOutputs) {
        if ((value & output.bit) != 0)
            on.emplace_back(output.name);
    }
    return on;
}

std::string names(int value)
{
    std::string text;
    for (const std::string& name : namesOn(value))
        text += (text.empty() ? "" : " ") + name;
    return text.empty() ? "all off" : text;
}

std::string bits(int value)
{
    std::string text;
    for (const Output& output : byBit())
        text += (value & output.bit) != 0 ? '1' : '0';
    return text;
}

std::string bitValues()
{
    std::string text;
    for (const Output& output : byBit())
        text += (text.empty() ? "" : ", ") + std::to_string(output.bit) + " " + output.name;
    return text;
}

} // namespace outputs
