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

// Those of the manual page in the source tree (AVRUSB_MANPAGE).
const std::map<std::string, std::set<std::string>>& documented();

// Expects `json` to be one object with exactly the fields the manual page
// gives `command` (with those of every command, and of the entry `also`
// when one is named: "in a script"), and its nested objects (error, device,
// mismatch, requests[], devices[]) theirs.
void expectDocumentedFields(const std::string& json, const std::string& command,
                            const std::string& also = {});

} // namespace avrusbtest
