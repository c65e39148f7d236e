// The tests' X server: Xvfb on a display of its own.
#pragma once

#include <memory>
#include <string>

namespace harness {

class Process;

// Starts one Xvfb (1280x1024x24) on a free display and points DISPLAY at it
// for this process and its children (setEnvironment(): start it before a
// testbed exists). Stops it again on destruction.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    const std::string& display() const { return display_; }

private:
    std::unique_ptr<Process> process_;
    std::string display_;
};

// The X server shared by all tests of one test binary, started on first use.
XServer& sharedXServer();

} // namespace harness
