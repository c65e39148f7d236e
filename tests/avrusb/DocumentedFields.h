// The JSON fields that avrusb's manual page documents, read from the page
// itself: under JSON OUTPUT, each entry ".B name:" is followed by a line
// that names its fields in bold.
#pragma once

#include <map>
#include <set>
#include <string>

namespace avrusbtest {

// "every command", "turn", "devices[]", "error", ... each with its fields.
// Empty when the page cannot be read.
std::map<std::string, std::set<std::string>> documentedFields(const std::string& manPage);

} // namespace avrusbtest
