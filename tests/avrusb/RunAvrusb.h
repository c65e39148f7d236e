// Runs the real avrusb as a child process against a testbed, as an operator
// runs it (without root's override of file permissions, in the C locale),
// with its standard output and standard error apart.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "SimBoard.h"

namespace avrusbtest {

struct Outcome {
    std::optional<int> status; // none if it did not end in time
    std::string out;
    std::string err;
};

// `env`: the testbed's entries, or none for a run without one.
Outcome runAvrusb(const std::vector<std::string>& args, const std::vector<std::string>& env);

// The requests that reached the testbed's devices, each in words
// ("claim interface 0", "request 6 (step period) value 1785", ...).
std::vector<std::string> described(const std::vector<simboard::Request>& requests);

} // namespace avrusbtest
