#include "XSession.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <stdexcept>

#include "Waiting.h"

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

// Windows of the programs under test come and go while we look at them; a
// request about a window that has just gone must not end the test (Xlib's
// default handler exits the process). The failed call's result says enough.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

bool waitForXEvent(Display* display, Clock::time_point deadline)
{
    for (;;) {
        if (XPending(display) > 0)
            return true;
        if (waitReadable({ConnectionNumber(display)}, deadline) < 0)
            return XPending(display) > 0;
    }
}

XSession::XSession()
{
    XSetErrorHandler(ignoreXError);
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr)
        throw std::runtime_error("cannot open X display");
    // Top-level windows mapped, unmapped, moved or gone, and the programs'
    // answers to pings, which come to the root window.
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    int damageError = 0, major = 1, minor = 1;
    if (XDamageQueryExtension(display_, &damageEvent_, &damageError) &&
        XDamageQueryVersion(display_, &major, &minor)) {
        damageEvent_ += XDamageNotify;
    } else {
        damageEvent_ = -1;
    }
}

XSession::~XSession()
{
    XCloseDisplay(display_);
}

std::string windowTitle(Display* display, ::Window id)
{
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, id, netName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(display, id, &name) && name != nullptr) {
        title = name;
        XFree(name);
    }
    return title;
}

void XSession::watch(::Window window)
{
    if (watched_.insert(window).second)
        XSelectInput(display_, window,
                     PropertyChangeMask | StructureNotifyMask | SubstructureNotifyMask);
}

// The window with a title at `id` or below it, as a window manager's frame
// holds the program's window a level or two down; 0 when there is none.
// Every window looked at is watched before it is read, so that a change
// after the reading comes as an event.
::Window XSession::titledWithin(::Window id, std::string& title, int depth)
{
    watch(id);
    title = windowTitle(display_, id);
    if (!title.empty())
        return id;
    if (depth == 3)
        return 0;
    ::Window rootReturn, parent;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, id, &rootReturn, &parent, &children, &count))
        return 0;
    ::Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        watch(children[i]);
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display_, children[i], &attributes) &&
            attributes.map_state == IsViewable)
            found = titledWithin(children[i], title, depth + 1);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

std::vector<Window> XSession::windows(const std::string& title)
{
    std::vector<Window> found;
    ::Window root = DefaultRootWindow(display_);
    ::Window rootReturn, parent;
    ::Window* children = nullptr;
    unsigned count = 0;
    XSync(display_, False);
    if (!XQueryTree(display_, root, &rootReturn, &parent, &children, &count))
        return found;
    for (unsigned i = 0; i < count; ++i) {
        watch(children[i]);
        XWindowAttributes outer;
        if (!XGetWindowAttributes(display_, children[i], &outer) || outer.map_state != IsViewable)
            continue;
        Window window;
        window.id = titledWithin(children[i], window.title);
        if (window.id == 0 || (!title.empty() && window.title != title))
            continue;
        XWindowAttributes attributes;
        ::Window child;
        if (!XGetWindowAttributes(display_, window.id, &attributes) ||
            !XTranslateCoordinates(display_, window.id, root, 0, 0, &window.x, &window.y, &child))
            continue;
        window.width = attributes.width;
        window.height = attributes.height;
        window.outerX = outer.x;
        window.outerY = outer.y;
        window.outerWidth = outer.width + 2 * outer.border_width;
        window.outerHeight = outer.height + 2 * outer.border_width;
        found.push_back(window);
    }
    XFree(children);
    return found;
}

WindowClass XSession::windowClass(const Window& window)
{
    WindowClass result;
    XClassHint hint{};
    if (XGetClassHint(display_, window.id, &hint)) {
        if (hint.res_name != nullptr) {
            result.instance = hint.res_name;
            XFree(hint.res_name);
        }
        if (hint.res_class != nullptr) {
            result.className = hint.res_class;
            XFree(hint.res_class);
        }
    }
    return result;
}

void XSession::drain(const std::function<void(const XEvent&)>& handle)
{
    while (XEventsQueued(display_, QueuedAlready) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == DestroyNotify)
            watched_.erase(event.xdestroywindow.window);
        if (handle)
            handle(event);
    }
}

// Looks at the windows, and again after every event until `done` holds: a
// window mapped, unmapped, moved, renamed or gone sends one (watch()).
bool XSession::waitForWindows(const std::string& title,
                              const std::function<bool(const std::vector<Window>&)>& done,
                              milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        drain();
        if (done(windows(title)))
            return true;
        if (!waitForXEvent(display_, deadline)) {
            drain();
            return done(windows(title));
        }
    }
}

std::optional<Window> XSession::waitForWindow(const std::string& title, milliseconds timeout,
                                              const std::function<bool(const Window&)>& where)
{
    std::optional<Window> result;
    waitForWindows(
        title,
        [&](const std::vector<Window>& list) {
            for (const Window& window : list) {
                if (!where || where(window)) {
                    result = window;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return result;
}

bool XSession::waitForWindowGone(const std::string& title, milliseconds timeout)
{
    return waitForWindowCount(title, 0, timeout);
}

bool XSession::waitForWindowGone(const Window& window, milliseconds timeout)
{
    return waitForWindows(
        window.title,
        [&](const std::vector<Window>& list) {
            return std::none_of(list.begin(), list.end(),
                                [&](const Window& mapped) { return mapped.id == window.id; });
        },
        timeout);
}

bool XSession::waitForWindowCount(const std::string& title, std::size_t count, milliseconds timeout)
{
    return waitForWindows(
        title, [&](const std::vector<Window>& list) { return list.size() == count; }, timeout);
}

bool XSession::waitForFocus(const Window& window, milliseconds timeout)
{
    // Focus changes on the window and its inferiors come as FocusIn and
    // FocusOut on it, besides the events watch() selects.
    watched_.insert(window.id);
    XSelectInput(display_, window.id,
                 PropertyChangeMask | StructureNotifyMask | SubstructureNotifyMask |
                     FocusChangeMask);
    const Clock::time_point deadline = Clock::now() + timeout;
    auto focused = [&] {
        ::Window current = None;
        int revert = 0;
        XGetInputFocus(display_, &current, &revert);
        for (int depth = 0; depth < 16 && current != None && current != PointerRoot; ++depth) {
            if (current == window.id)
                return true;
            ::Window root = 0, parent = 0;
            ::Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display_, current, &root, &parent, &children, &count))
                return false;
            if (children != nullptr)
                XFree(children);
            if (parent == root)
                return false;
            current = parent;
        }
        return false;
    };
    for (;;) {
        drain();
        if (focused())
            return true;
        if (!waitForXEvent(display_, deadline)) {
            drain();
            return focused();
        }
    }
}

void XSession::sync()
{
    XSync(display_, False);
}

} // namespace harness
