// What the build makes from the command table (CommandTable.h) for the
// programs beside avrusb: its bash completion and the Python module's
// commands, ranges and defaults. `avrusb_tables` (tools/MakeTables.cpp)
// writes them; the tests compare them with what is installed or checked in.
#pragma once

#include <string>

namespace avrusb {

// The completion script: `templateText` (packaging/bash-completion/avrusb.in)
// with each of its @NAME@ placeholders replaced by the table's words.
// Throws std::runtime_error for a placeholder it does not know.
std::string bashCompletion(const std::string& templateText);

// python/avrusb/_limits.py: plain constants that the module imports without
// parsing anything.
std::string pythonLimits();

// The one command that writes python/avrusb/_limits.py anew from the table.
constexpr const char* kRenewPythonLimits = "cmake --build build/dev --target avrusb_renew_limits";

} // namespace avrusb
