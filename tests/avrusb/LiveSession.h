// avrusb running as a child that the test talks to while it runs: its
// standard input and output are pipes whose other ends the test holds, its
// standard error goes to a file; it runs as any program under test
// (harness::programEnvironment(), without root's file-access override).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Process.h"
#include "TemporaryFolder.h"

namespace avrusbtest {

class LiveSession {
public:
    // avrusb with `args` ({"serve"}, {"--wait", "5", "stop"}, ...) and the
    // environment entries `env` (a testbed's).
    LiveSession(const std::vector<std::string>& args, const std::vector<std::string>& env);
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // Writes the bytes to its standard input.
    void send(const std::string& bytes);
    // Ends its standard input.
    void closeInput();
    // Closes the reading end of its standard output, as a reader that goes
    // away does: its next write meets no reader.
    void closeOutput();
    pid_t pid() const;
    // The next line of its standard output (without the newline), waiting at
    // most `timeout` for it; none when it did not come or the output ended.
    std::optional<std::string> nextLine(std::chrono::milliseconds timeout);
    // Whether its standard output ended (it closed it, or it ended) within
    // `timeout`, with nothing more on it.
    bool outputEnds(std::chrono::milliseconds timeout);

    std::optional<int> waitExit(std::chrono::milliseconds timeout);
    bool running();
    std::string errors() const; // its standard error so far

private:
    // Reads what is there, waiting at most until `deadline`; false at the
    // end of the output.
    bool fill(std::chrono::steady_clock::time_point deadline);

    harness::TemporaryFolder dir_{"avrusb-session"};
    int in_ = -1;
    int out_ = -1;
    std::string pending_;
    std::unique_ptr<harness::Process> child_;
};

} // namespace avrusbtest
