#include "WindowManager.h"

#include <X11/Xlib.h>

#include <stdexcept>

#include "Process.h"
#include "Waiting.h"

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

// A connection of its own, closed when it goes out of scope.
struct Connection {
    Connection() : display(XOpenDisplay(nullptr))
    {
        if (display == nullptr)
            throw std::runtime_error("cannot open X display");
    }
    ~Connection() { XCloseDisplay(display); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Display* display;
};

} // namespace

WindowManager::WindowManager()
{
    // A window manager owns the selection WM_S<screen> once it manages the
    // screen, and then announces it with a MANAGER message to the root
    // window (ICCCM); any event on the root window is a moment to look.
    Connection x;
    Display* display = x.display;
    const std::string name = "WM_S" + std::to_string(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.c_str(), False);
    XSelectInput(display, DefaultRootWindow(display), StructureNotifyMask | SubstructureNotifyMask);
    XSync(display, False);

    spawn::ChildSpec spec;
    spec.argv = {"openbox", "--sm-disable"};
    spec.environment = spawn::environmentWith({}, {"LD_PRELOAD", "UMOCKDEV_DIR"});
    spec.stdoutFd = spawn::kDevNull;
    spec.stderrFd = spawn::kDevNull;
    process_ = std::make_unique<Process>(std::move(spec));

    // An openbox that does not take over in time is stopped by process_.
    const Clock::time_point deadline = Clock::now() + kChildStartTimeout;
    while (XGetSelectionOwner(display, selection) == None) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
        const int ready = waitReadable({ConnectionNumber(display), process_->pidfd()}, deadline);
        if (ready < 0)
            throw std::runtime_error("openbox did not take over the screen within 30 s");
        if (ready == 1)
            throw std::runtime_error("openbox ended before it took over the screen");
    }
}

WindowManager::~WindowManager() = default;

} // namespace harness
