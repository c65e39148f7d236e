// A connection to the tests' X server: finding the programs' windows,
// sending them real input (XTEST), and waiting until they have handled it,
// drawn or come and gone. XSession.cpp holds the connection and the windows,
// XSessionInput.cpp the input, XSessionIdle.cpp the waits for a program's
// idle moment, XSessionDrawing.cpp drawing and pictures.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct _XDisplay;
union _XEvent;

namespace harness {

using std::chrono::milliseconds;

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

// Waits until an event from the X server is in `display`'s queue (true) or
// `deadline` has passed (false), sleeping on the connection.
bool waitForXEvent(::_XDisplay* display, std::chrono::steady_clock::time_point deadline);

// A connection to the X server of DISPLAY, for finding windows and sending
// real input events (pointer and keyboard through XTEST). Its waits sleep on
// the connection and look again at every event that could change what they
// wait for.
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
    // The first window with that title (and for which `where` holds, when
    // given) once there is one.
    std::optional<Window> waitForWindow(const std::string& title, milliseconds timeout,
                                        const std::function<bool(const Window&)>& where = {});
    bool waitForWindowGone(const std::string& title, milliseconds timeout);
    // Waits until this one window is no longer mapped under its title;
    // others of the same title may come and stay.
    bool waitForWindowGone(const Window& window, milliseconds timeout);
    // Waits until exactly `count` windows with that title are mapped.
    bool waitForWindowCount(const std::string& title, std::size_t count, milliseconds timeout);

    // Pointer: moves to the screen point and presses and releases a button
    // (1 left, 4 wheel up, 5 wheel down).
    void click(int x, int y, unsigned button = 1);
    // The same at a point given relative to a window's client area, pressed
    // once the window's program is idle after the move (waitForIdle());
    // throws when another window covers that point.
    void click(const Window& window, int x, int y, unsigned button = 1);
    // The same without waiting for the program: for a click that is to
    // reach it while it is still busy with something else.
    void clickAtOnce(const Window& window, int x, int y, unsigned button = 1);
    void moveTo(int x, int y);
    void buttonDown(unsigned button = 1);
    void buttonUp(unsigned button = 1);
    // Whether the pointer is over the window (or a window inside it) and no
    // other window covers it there.
    bool pointerOver(const Window& window);
    // Keyboard: a key by its X keysym name ("Return", "Up", "Tab", "a"),
    // or a chord: the keys before the last "+" held down while it is
    // pressed ("Shift_L+Tab").
    void key(const std::string& keysymName);
    void typeText(const std::string& ascii);
    // Gives the keyboard focus to a top-level window. Keys sent afterwards
    // reach the program after the focus change; a click waits for the
    // program to have finished with it (see click()).
    void focus(const Window& window);
    // Waits until the X keyboard focus is on the window or a window inside
    // it (a window manager that activates a new window gives it the focus),
    // looking again at every focus change there.
    bool waitForFocus(const Window& window, milliseconds timeout);
    // Asks a top-level window to close, as a window manager's close button
    // does (WM_DELETE_WINDOW), so the program's close handler runs.
    void close(const Window& window);
    // Sends the window's program a _NET_WM_PING and waits for its answer:
    // true once it has read every event that reached it before. False when
    // the window does not take pings or no answer came. Not for a window of
    // this process, which cannot answer while it waits here.
    bool ping(const Window& window, milliseconds timeout);
    // Waits until the window's program has handled everything that reached
    // it so far (a ping) and its main loop has then run out of work (its
    // idle handlers too, where wx finishes a focus change): false when that
    // did not happen within `timeout`. Nothing announces the second part, so
    // it is looked for in /proc every millisecond (the program's main
    // thread waiting in poll()). A program blocked in a transfer looks idle
    // too. Returns at once for a window of this process.
    bool waitForIdle(const Window& window, milliseconds timeout = milliseconds(30000));

    // Waits until `shows` holds, looking again whenever something is drawn
    // into the window (the DAMAGE extension).
    bool waitForDrawing(const Window& window, const std::function<bool()>& shows,
                        milliseconds timeout);
    // Lets the window's program catch up with the input sent so far (a
    // ping), then waits until nothing has been drawn into the window for a
    // while, or `timeout` has passed: for a picture that shows the end of a
    // focus or hover change rather than its middle. It cannot know that no
    // frame is still to come, so it is for pictures, not for checks.
    void waitForDrawingToSettle(const Window& window, milliseconds timeout = milliseconds(5000));

    // The window's WM_CLASS; empty parts when it has none.
    WindowClass windowClass(const Window& window);

    // Writes a PNG of the window (or of the whole screen) to `path`.
    bool screenshot(const std::string& path, const std::optional<Window>& window = {});

    // Lets the server and its clients catch up.
    void sync();

private:
    void moveOnto(const Window& window, int x, int y);
    bool waitForWindows(const std::string& title,
                        const std::function<bool(const std::vector<Window>&)>& done,
                        milliseconds timeout);
    // Selects the events by which a window shows a change of title, mapping
    // or geometry, once for each window.
    void watch(unsigned long window);
    unsigned long titledWithin(unsigned long window, std::string& title, int depth = 0);
    // Takes the queued events off the queue, each to `handle` if given.
    void drain(const std::function<void(const ::_XEvent&)>& handle = {});

    ::_XDisplay* display_ = nullptr;
    std::set<unsigned long> watched_;
    int damageEvent_ = -1; // the DAMAGE extension's first event, -1 without it
};

} // namespace harness
