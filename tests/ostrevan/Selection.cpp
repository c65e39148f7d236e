#include "Selection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <stdexcept>
#include <thread>

namespace ostrevan::test {

namespace {

Display* dpy(void* display)
{
    return static_cast<Display*>(display);
}

} // namespace

PrimarySelection::PrimarySelection()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        throw std::runtime_error("cannot open X display");
    display_ = display;
    window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
}

PrimarySelection::~PrimarySelection()
{
    XDestroyWindow(dpy(display_), window_);
    XCloseDisplay(dpy(display_));
}

void PrimarySelection::clear()
{
    XSetSelectionOwner(dpy(display_), XA_PRIMARY, None, CurrentTime);
    // Waits until the server has handled the request, so that it cannot wipe out a text selected
    // after clear() returns. False keeps queued events for read().
    XSync(dpy(display_), False);
}

std::optional<std::string> PrimarySelection::read(std::chrono::milliseconds timeout)
{
    Display* display = dpy(display_);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom property = XInternAtom(display, "OSTREVAN_TEST_SELECTION", False);
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (XGetSelectionOwner(display, XA_PRIMARY) == None) {
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XConvertSelection(display, XA_PRIMARY, utf8, property, window_, CurrentTime);
    XFlush(display);
    XEvent event;
    while (!XCheckTypedWindowEvent(display, window_, SelectionNotify, &event)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (event.xselection.property == None)
        return std::nullopt;

    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> text;
    if (XGetWindowProperty(display, window_, property, 0, 65536, True, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        format == 8) {
        text = std::string(reinterpret_cast<char*>(data), count);
    }
    if (data != nullptr)
        XFree(data);
    return text;
}

} // namespace ostrevan::test
