// Test harness for driving the real programs: a private X server (Xvfb),
// child processes, and real X input events through the XTEST extension.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct _XDisplay;

namespace harness {

using std::chrono::milliseconds;

// Starts one Xvfb (1280x1024x24) on a free display and points DISPLAY at it
// for this process and its children. Stops it again on destruction.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The X server shared by all tests of one test binary, started on first use.
XServer& sharedXServer();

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
    pid_t pid_ = -1;
};

// A child process with extra environment entries ("NAME=value"); its
// standard output and error go to a file that output() reads back.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv);
    ~ChildProcess(); // kills it if it is still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // The exit status once it ended within `timeout`; a signal that ended it
    // is reported as 128 + signal number.
    std::optional<int> waitExit(milliseconds timeout);
    void kill();
    std::string output() const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string logPath_;
};

// A child run to its end: its exit status (none when it did not end within
// the time given; it is killed then) and what it wrote.
struct Finished {
    std::optional<int> status;
    std::string output;
};
Finished runToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                  milliseconds timeout = milliseconds(30000));

struct Window {
    unsigned long id = 0;
    int x = 0; // position of the window's client area on the screen
    int y = 0;
    int width = 0;
    int height = 0;
    std::string title; // UTF-8
    // The window as the screen holds it: a window manager's frame around it
    // (title bar and borders), or the window itself without one.
    int outerX = 0;
    int outerY = 0;
    int outerWidth = 0;
    int outerHeight = 0;
};

// The two parts of a window's WM_CLASS: the instance name and the class.
struct WindowClass {
    std::string instance;
    std::string className;
};

// The title of a top-level window as UTF-8: its _NET_WM_NAME, or WM_NAME
// when it has none.
std::string windowTitle(::_XDisplay* display, unsigned long window);

// A connection to the X server of DISPLAY, for finding windows and sending
// real input events (pointer and keyboard through XTEST).
class XSession {
public:
    XSession();
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Mapped top-level windows, optionally only those whose title is `title`
    // (UTF-8; the _NET_WM_NAME the toolkit sets). Under a window manager,
    // the programs' windows inside its frames.
    std::vector<Window> windows(const std::string& title = {});
    std::optional<Window> waitForWindow(const std::string& title, milliseconds timeout);
    bool waitForWindowGone(const std::string& title, milliseconds timeout);
    // Waits until this one window is no longer mapped under its title;
    // others of the same title may come and stay.
    bool waitForWindowGone(const Window& window, milliseconds timeout);
    // Waits until exactly `count` windows with that title are mapped.
    bool waitForWindowCount(const std::string& title, std::size_t count, milliseconds timeout);

    // Pointer: moves to the screen point and presses and releases a button
    // (1 left, 4 wheel up, 5 wheel down).
    void click(int x, int y, unsigned button = 1);
    // The same at a point given relative to a window's client area.
    void click(const Window& window, int x, int y, unsigned button = 1);
    void moveTo(int x, int y);
    void buttonDown(unsigned button = 1);
    void buttonUp(unsigned button = 1);
    // Keyboard: a key by its X keysym name ("Return", "Up", "Tab", "a").
    void key(const std::string& keysymName);
    void typeText(const std::string& ascii);
    // Gives the keyboard focus to a top-level window.
    void focus(const Window& window);
    // Asks a top-level window to close, as a window manager's close button
    // does (WM_DELETE_WINDOW), so the program's close handler runs.
    void close(const Window& window);

    // The window's WM_CLASS; empty parts when it has none.
    WindowClass windowClass(const Window& window);

    // Writes a PNG of the window (or of the whole screen) to `path`.
    bool screenshot(const std::string& path, const std::optional<Window>& window = {});

    // Lets the server and its clients catch up.
    void sync();

private:
    ::_XDisplay* display_ = nullptr;
};

// Sleeps in small steps until `condition` holds or `timeout` passes.
template <typename Condition> bool waitUntil(Condition condition, milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

} // namespace harness
