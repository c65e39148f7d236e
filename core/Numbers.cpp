/*
 * Builds the number digit by digit in a long long and applies the caller's range only at the end.
 */
#include "Numbers.h"

#include <limits>

namespace numbers {

std::optional<long long> parseWhole(std::string_view text, long long low, long long high)
{
    if (text.empty())
        return std::nullopt;
    long long value = 0;
    constexpr long long kMax = std::numeric_limits<long long>::max();
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        // The test value * 10 + digit > kMax, rearranged so that it cannot overflow itself.
        if (value > (kMax - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

} // namespace numbers
