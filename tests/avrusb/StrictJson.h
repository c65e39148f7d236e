// Reading avrusb's JSON in the tests: nlohmann-json's parser, which takes
// only valid JSON (UTF-8 included), made stricter in the one point where
// JSON leaves a choice: a name given twice in one object is refused, where
// the library would keep the last.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace jsontest {

using Value = nlohmann::json;

// Exactly one value, with nothing but white space around it. Throws
// nlohmann::json::parse_error, or std::runtime_error for a repeated name.
Value parse(const std::string& text);

} // namespace jsontest
