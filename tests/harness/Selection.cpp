#include "Selection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <stdexcept>

#include "XSession.h"

namespace harness {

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
    // Every new owner of the selection is announced (XFixes), so that a wait
    // for one sleeps on the connection.
    int eventBase = 0, errorBase = 0, major = 5, minor = 0;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase) ||
        !XFixesQueryVersion(display, &major, &minor))
        throw std::runtime_error("the X server has no XFixes");
    XFixesSelectSelectionInput(display, window_, XA_PRIMARY, XFixesSetSelectionOwnerNotifyMask);
    ownerEvent_ = eventBase + XFixesSelectionNotify;
}

PrimarySelection::~PrimarySelection()
{
    XDestroyWindow(dpy(display_), window_);
    XCloseDisplay(dpy(display_));
}

void PrimarySelection::clear()
{
    XSetSelectionOwner(dpy(display_), XA_PRIMARY, None, CurrentTime);
    XSync(dpy(display_), False);
}

std::optional<std::string> PrimarySelection::read(std::chrono::milliseconds timeout)
{
    Display* display = dpy(display_);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom property = XInternAtom(display, "OSTREVAN_TEST_SELECTION", False);
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    // Takes what has come in: an answer to a conversion, or a new owner.
    bool newOwner = false;
    bool answered = false;
    Atom answeredIn = None; // the property that holds the text, None for none
    auto take = [&] {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ownerEvent_)
                newOwner =
                    newOwner || reinterpret_cast<XFixesSelectionNotifyEvent&>(event).owner != None;
            else if (event.type == SelectionNotify && event.xselection.requestor == window_) {
                answered = true;
                answeredIn = event.xselection.property;
            }
        }
    };

    bool ask = XGetSelectionOwner(display, XA_PRIMARY) != None;
    for (;;) {
        take();
        ask = ask || newOwner;
        newOwner = false;
        if (!ask) {
            if (!harness::waitForXEvent(display, deadline))
                return std::nullopt;
            continue;
        }
        ask = false;
        answered = false;
        XConvertSelection(display, XA_PRIMARY, utf8, property, window_, CurrentTime);
        XFlush(display);
        for (take(); !answered; take()) {
            if (!harness::waitForXEvent(display, deadline))
                return std::nullopt;
        }
        if (answeredIn == None)
            continue;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(display, window_, property, 0, 65536, True, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success &&
            format == 8)
            text.assign(reinterpret_cast<char*>(data), count);
        if (data != nullptr)
            XFree(data);
        if (!text.empty())
            return text;
    }
}

} // namespace harness
