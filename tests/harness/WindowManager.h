// A desktop's window manager for the tests that need one: openbox.
#pragma once

#include <memory>

namespace harness {

class Process;

// Openbox (Debian's openbox package) managing the X server of DISPLAY: it
// reparents top-level windows into frames with a title bar and places them
// as a desktop's window manager does. Returns once openbox has taken over
// the screen; stops it again on destruction.
class WindowManager {
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

private:
    std::unique_ptr<Process> process_;
};

} // namespace harness
