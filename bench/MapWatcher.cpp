/*
 * Listens on its own X connection for windows mapped on the root window and keeps, by title, the
 * first mapping since the last reset(). Notifications are read only inside waitFor(), which reads,
 * looks up the title and sleeps on the connection until more arrives or the deadline passes. A
 * window mapped between reset() and waitFor() is still found, as its notification stays queued.
 */
#include "MapWatcher.h"

#include "Harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <stdexcept>

namespace bench {

namespace {

// A window that has gone already makes property reads fail; that is no error.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

MapWatcher::MapWatcher()
{
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr)
        throw std::runtime_error("cannot open X display");
    // Xlib's default handler ends the process on an error. The replacement holds for all
    // connections of the process.
    XSetErrorHandler(ignoreErrors);
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    // Waits until the server has taken the selection, so no later mapping is missed.
    XSync(display_, False);
}

MapWatcher::~MapWatcher()
{
    XCloseDisplay(display_);
}

void MapWatcher::reset()
{
    XSync(display_, True);
    mapped_.clear();
}

void MapWatcher::readPending(std::chrono::steady_clock::time_point now)
{
    // Empties Xlib's own queue, which poll() on the socket cannot see.
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != MapNotify || event.xmap.override_redirect)
            continue;
        Window window = event.xmap.window;
        std::string title = harness::windowTitle(display_, window);
        if (title.empty() || mapped_.count(title) != 0)
            continue;
        MappedWindow seen;
        seen.id = window;
        seen.when = now;
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display_, window, &attributes)) {
            seen.width = attributes.width;
            seen.height = attributes.height;
        }
        mapped_[title] = seen;
    }
}

std::optional<MappedWindow> MapWatcher::waitFor(const std::string& title,
                                                std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    for (;;) {
        readPending(steady_clock::now());
        auto found = mapped_.find(title);
        if (found != mapped_.end())
            return found->second;
        // Whole milliseconds: less than 1 ms left counts as passed.
        auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        pollfd pfd{ConnectionNumber(display_), POLLIN, 0};
        poll(&pfd, 1, static_cast<int>(left));
    }
}

} // namespace bench
