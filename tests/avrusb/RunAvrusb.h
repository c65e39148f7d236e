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

// `env`: the testbed's entries, or none for a run without one. `input`: a
// file for its standard input (otherwise /dev/null).
Outcome runAvrusb(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::string& input = {});

// A file that holds `text` while the object lives.
class TextFile {
public:
    explicit TextFile(const std::string& text);
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The requests that reached the testbed's devices, each in words
// ("claim interface 0", "request 6 (step period) value 1785", ...).
std::vector<std::string> described(const std::vector<simboard::Request>& requests);

} // namespace avrusbtest
