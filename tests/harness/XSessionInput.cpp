#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "XSession.h"

namespace harness {

void XSession::moveTo(int x, int y)
{
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    sync();
}

void XSession::buttonDown(unsigned button)
{
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    sync();
}

void XSession::buttonUp(unsigned button)
{
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    sync();
}

// The X server hands a program the crossing and motion events of a move
// before the press that follows it, on the same connection, so GTK never
// gets a press before it knows where the pointer is.
void XSession::click(int x, int y, unsigned button)
{
    moveTo(x, y);
    buttonDown(button);
    buttonUp(button);
}

// Moves the pointer onto the window's point; throws when another window is
// in front of it there.
void XSession::moveOnto(const Window& window, int x, int y)
{
    moveTo(window.x + x, window.y + y);
    if (!pointerOver(window))
        throw std::runtime_error("cannot click \"" + window.title + "\" at " + std::to_string(x) +
                                 "," + std::to_string(y) + ": another window is in front of it");
}

// A pointer that comes into a window can make it active, and wx finishes
// that in its idle handlers by giving the focus back to the control that
// had it last: a press before then would have its focus taken away again.
void XSession::click(const Window& window, int x, int y, unsigned button)
{
    moveOnto(window, x, y);
    waitForIdle(window);
    buttonDown(button);
    buttonUp(button);
}

void XSession::clickAtOnce(const Window& window, int x, int y, unsigned button)
{
    moveOnto(window, x, y);
    buttonDown(button);
    buttonUp(button);
}

bool XSession::pointerOver(const Window& window)
{
    ::Window current = DefaultRootWindow(display_);
    for (int depth = 0; depth < 16; ++depth) {
        if (current == window.id)
            return true;
        ::Window root = 0, child = 0;
        int rootX, rootY, x, y;
        unsigned mask;
        if (!XQueryPointer(display_, current, &root, &child, &rootX, &rootY, &x, &y, &mask) ||
            child == None)
            return false;
        current = child;
    }
    return false;
}

void XSession::key(const std::string& keysymName)
{
    // The keys of a chord, the held ones first.
    std::vector<KeyCode> codes;
    for (std::size_t start = 0; start < keysymName.size();) {
        std::size_t end = keysymName.find('+', start + 1);
        if (end == std::string::npos)
            end = keysymName.size();
        const std::string name = keysymName.substr(start, end - start);
        const KeySym sym = XStringToKeysym(name.c_str());
        if (sym == NoSymbol)
            throw std::invalid_argument("unknown keysym " + name);
        codes.push_back(XKeysymToKeycode(display_, sym));
        start = end + 1;
    }
    for (KeyCode code : codes)
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        XTestFakeKeyEvent(display_, *code, False, CurrentTime);
    sync();
}

void XSession::typeText(const std::string& ascii)
{
    for (char c : ascii) {
        switch (c) {
        case '-':
            key("minus");
            break;
        case ' ':
            key("space");
            break;
        case '.':
            key("period");
            break;
        default:
            key(std::string(1, c));
        }
    }
}

void XSession::focus(const Window& window)
{
    XRaiseWindow(display_, window.id);
    XSetInputFocus(display_, window.id, RevertToParent, CurrentTime);
    sync();
}

void XSession::close(const Window& window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window.id;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window.id, False, NoEventMask, &event);
    sync();
}

} // namespace harness
