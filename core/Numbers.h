// Whole decimal numbers as every tool of the project reads them from a
// command line or a script: digits only (no sign, no spaces, no other base),
// within a range the caller names.
#pragma once

#include <optional>
#include <string_view>

namespace numbers {

// The value of `text` when it is one or more decimal digits (leading zeros
// allowed) and lies from `low` to `high`; nothing otherwise, also when it
// would not fit a long long.
std::optional<long long> parseWhole(std::string_view text, long long low, long long high);

} // namespace numbers
