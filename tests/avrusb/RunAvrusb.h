// Runs the real avrusb as a child process against a testbed, as an operator
// runs it (without root's override of file permissions, in the C locale),
// with its standard output and standard error apart.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "SimBoard.h"
#include "TemporaryFolder.h"

namespace avrusbtest {

struct Outcome {
    std::optional<int> status; // none if it did not end in time
    std::string out;
    std::string err;
};

// How the child is set up, by the shell that then execs it: prepared before
// the harness's fork, applied in the new program, not between fork and exec.
struct RunOptions {
    std::string input;  // a file for standard input (otherwise /dev/null)
    std::string output; // a file for standard output (otherwise the harness's log)
    int openFiles = 0;  // its limit of open files (ulimit -n); 0: as the test's
    // Standard descriptors (0, 1, 2) it starts without, closed as by "&-"
    // (standard error then goes nowhere).
    std::vector<int> closed;
    // Another user and groups, as setpriv(1) options ("--reuid=65534", ...).
    std::vector<std::string> as;
    // The avrusb to run: the build's when empty.
    std::string program;
};

// `env`: the testbed's entries, or none for a run without one.
Outcome runAvrusb(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const RunOptions& options = {});

// A copy of avrusb, and of the files from the build folder that it runs with
// (the libraries a testbed preloads, LeakSanitizer's suppressions), in a
// temporary folder that every user may read, removed on destruction. Another
// user cannot reach the build folder of a checkout in a home of mode 0700,
// as Debian makes them, so avrusb runs as another user from here.
class ReachableCopy {
public:
    ReachableCopy();
    ReachableCopy(const ReachableCopy&) = delete;
    ReachableCopy& operator=(const ReachableCopy&) = delete;

    // `options` with the copy as the program.
    RunOptions run(RunOptions options) const;
    // `env` (a testbed's entries) with the copies in place of the files of
    // the build folder it names.
    std::vector<std::string> environment(std::vector<std::string> env) const;
    // Why the user and groups of `as` cannot run the copy with `env` (a
    // testbed's entries): avrusb --help fails, or the loader leaves out a
    // library, with setpriv's or the loader's words; nothing when they can.
    std::optional<std::string> unreachableBy(const std::vector<std::string>& env,
                                             const RunOptions& as) const;

private:
    // The copy of `path` in the folder, made on first use.
    std::string copyOf(const std::string& path) const;

    harness::TemporaryFolder folder_{"avrusb-copy"};
};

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

// Whether `text` (a run's output, a message) holds `part`.
inline bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The requests that reached the testbed's devices, each in words
// ("claim interface 0", "request 6 (step period) value 1785", ...).
std::vector<std::string> described(const std::vector<simboard::Request>& requests);

} // namespace avrusbtest
