#include "Harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

constexpr milliseconds kStartTimeout(30000);
constexpr milliseconds kStopGrace(3000);

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A descriptor of this process, closed when it goes out of scope.
struct Fd {
    explicit Fd(int value) : fd(value) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int fd;
};

// Milliseconds left until `deadline`, rounded up, for poll(); 0 once it has
// passed.
int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// Waits until one of `fds` is readable (its index) or `deadline` passes
// (-1).
int waitReadable(std::vector<int> fds, Clock::time_point deadline)
{
    std::vector<pollfd> polled;
    for (int fd : fds)
        polled.push_back({fd, POLLIN, 0});
    for (;;) {
        const int timeout = millisecondsUntil(deadline);
        const int n = poll(polled.data(), polled.size(), timeout);
        if (n > 0) {
            for (std::size_t i = 0; i < polled.size(); ++i) {
                if (polled[i].revents != 0)
                    return static_cast<int>(i);
            }
        }
        if (n < 0 && errno != EINTR)
            fail("poll");
        if (n == 0 && timeout == 0)
            return -1;
    }
}

} // namespace

Process::Process(simboard::ChildSpec spec)
{
    spec.ownProcessGroup = true;
    const simboard::StartedChild started = simboard::startChild(spec, kStartTimeout);
    pid_ = started.pid;
    pidfd_ = started.pidfd;
}

Process::~Process()
{
    stop();
    ::close(pidfd_);
}

// Once the process has ended: its status, then SIGKILL for whatever it left
// in its group, then the process reaped. Until it is reaped its number
// stays its own, so the signal cannot reach a stranger's group.
bool Process::collect()
{
    if (status_)
        return true;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == 0)
        return false;
    status_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    ::kill(-pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    return true;
}

bool Process::running()
{
    return !collect();
}

std::optional<int> Process::waitExit(milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    while (!collect()) {
        if (waitReadable({pidfd_}, deadline) < 0) {
            collect();
            break;
        }
    }
    return status_;
}

void Process::stop()
{
    if (collect())
        return;
    ::kill(-pid_, SIGTERM);
    if (waitExit(kStopGrace))
        return;
    ::kill(-pid_, SIGKILL);
    while (!collect())
        waitReadable({pidfd_}, Clock::time_point::max());
}

XServer::XServer()
{
    // Xvfb writes the display number it chose once it accepts connections.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        fail("pipe");
    Fd readEnd(fds[0]);
    {
        Fd writeEnd(fds[1]);
        simboard::ChildSpec spec;
        spec.argv = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                     "-screen",   "0",          "1280x1024x24",
                     "-nolisten", "tcp",        "-noreset"};
        // The test may run under the simulated board's preload libraries; the
        // X server has no business with them.
        spec.environment = simboard::environmentWith({}, {"LD_PRELOAD", "UMOCKDEV_DIR"});
        spec.stdoutFd = simboard::kDevNull;
        spec.stderrFd = simboard::kDevNull;
        spec.keepFds = {fds[1]};
        process_ = std::make_unique<Process>(std::move(spec));
    }

    // An Xvfb that gives no number in time is stopped by process_.
    const std::optional<std::string> number =
        readLine(readEnd.fd, process_->pidfd(), kStartTimeout);
    if (!number || number->empty())
        throw std::runtime_error("Xvfb gave no display number within 30 s, or ended first");
    display_ = ":" + *number;
    setEnvironment("DISPLAY", display_);
}

XServer::~XServer() = default;

std::optional<std::string> readLine(int fd, int pidfd, milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    std::string line;
    for (;;) {
        // What the child wrote before it ended is still read.
        const int ready = waitReadable({fd, pidfd}, deadline);
        if (ready < 0)
            return std::nullopt;
        if (ready == 1) {
            pollfd pending{fd, POLLIN, 0};
            if (poll(&pending, 1, 0) != 1)
                return std::nullopt;
        }
        char c;
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1)
            return std::nullopt;
        if (c == '\n')
            return line;
        line += c;
    }
}

void setEnvironment(const std::string& name, const std::string& value)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    int threads = 0;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0)
            threads = std::stoi(line.substr(8));
    }
    if (threads != 1)
        throw std::logic_error("setting " + name + " with " + std::to_string(threads) +
                               " threads running; set it before a testbed exists");
    if (setenv(name.c_str(), value.c_str(), 1) != 0)
        fail("setenv " + name);
}

XServer& sharedXServer()
{
    static XServer server;
    return server;
}

namespace {

// Windows of the programs under test come and go while we look at them; a
// request about a window that has just gone must not end the test (Xlib's
// default handler exits the process). The failed call's result says enough.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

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

bool waitForXEvent(Display* display, Clock::time_point deadline)
{
    for (;;) {
        if (XPending(display) > 0)
            return true;
        if (waitReadable({ConnectionNumber(display)}, deadline) < 0)
            return XPending(display) > 0;
    }
}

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

    simboard::ChildSpec spec;
    spec.argv = {"openbox", "--sm-disable"};
    spec.environment = simboard::environmentWith({}, {"LD_PRELOAD", "UMOCKDEV_DIR"});
    spec.stdoutFd = simboard::kDevNull;
    spec.stderrFd = simboard::kDevNull;
    process_ = std::make_unique<Process>(std::move(spec));

    // An openbox that does not take over in time is stopped by process_.
    const Clock::time_point deadline = Clock::now() + kStartTimeout;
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

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& extraEnv)
{
    char path[] = "/tmp/harness-child-XXXXXX";
    Fd log(mkostemp(path, O_CLOEXEC));
    if (log.fd < 0)
        fail("mkstemp");
    logPath_ = path;
    simboard::ChildSpec spec;
    spec.argv = argv;
    spec.environment = simboard::environmentWith(extraEnv);
    spec.stdoutFd = log.fd;
    spec.stderrFd = log.fd;
    spec.dropFileAccessOverride = true;
    try {
        process_ = std::make_unique<Process>(std::move(spec));
    } catch (...) {
        unlink(logPath_.c_str());
        throw;
    }
}

ChildProcess::~ChildProcess()
{
    process_.reset();
    unlink(logPath_.c_str());
}

std::string ChildProcess::output() const
{
    std::ifstream in(logPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Finished runToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                  milliseconds timeout)
{
    ChildProcess child(argv, extraEnv);
    Finished finished;
    finished.status = child.waitExit(timeout);
    finished.output = child.output();
    return finished;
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

// A pointer that comes into a window can make it active, and wx finishes
// that in its idle handlers by giving the focus back to the control that
// had it last: a press before then would have its focus taken away again.
void XSession::click(const Window& window, int x, int y, unsigned button)
{
    moveTo(window.x + x, window.y + y);
    if (!pointerOver(window))
        throw std::runtime_error("cannot click \"" + window.title + "\" at " + std::to_string(x) +
                                 "," + std::to_string(y) + ": another window is in front of it");
    waitForIdle(window);
    buttonDown(button);
    buttonUp(button);
}

void XSession::clickAtOnce(const Window& window, int x, int y, unsigned button)
{
    moveTo(window.x + x, window.y + y);
    if (!pointerOver(window))
        throw std::runtime_error("cannot click \"" + window.title + "\" at " + std::to_string(x) +
                                 "," + std::to_string(y) + ": another window is in front of it");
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

bool XSession::ping(const Window& window, milliseconds timeout)
{
    const Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
    const Atom pingAtom = XInternAtom(display_, "_NET_WM_PING", False);
    Atom* supported = nullptr;
    int count = 0;
    bool takesPings = false;
    if (XGetWMProtocols(display_, window.id, &supported, &count)) {
        takesPings = std::find(supported, supported + count, pingAtom) != supported + count;
        XFree(supported);
    }
    if (!takesPings)
        return false;
    // The answer is the same message sent back to the root window; a number
    // in its unused fourth field tells it from others.
    static long serial = 0;
    const long mark = ++serial;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window.id;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(pingAtom);
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = static_cast<long>(window.id);
    event.xclient.data.l[3] = mark;
    XSendEvent(display_, window.id, False, NoEventMask, &event);
    XFlush(display_);
    const Clock::time_point deadline = Clock::now() + timeout;
    bool answered = false;
    while (!answered) {
        drain([&](const XEvent& e) {
            answered =
                answered ||
                (e.type == ClientMessage && e.xclient.message_type == protocols &&
                 e.xclient.data.l[0] == static_cast<long>(pingAtom) && e.xclient.data.l[3] == mark);
        });
        if (!answered && !waitForXEvent(display_, deadline))
            return false;
    }
    return true;
}

namespace {

// The process that owns a window (_NET_WM_PID, which GTK sets); 0 when it
// does not say.
pid_t windowPid(Display* display, ::Window window)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32 && count == 1)
            pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

enum class MainThread { Gone, Busy, Waiting };

// Whether the main thread of `pid` waits for something to do, as a GLib main
// loop does when no source is ready (idle handlers included): it sleeps in
// poll() on its descriptors (two or more: the X connection and the loop's
// own wake-up; Xlib waiting for a reply polls one), with no time-out or one
// longer than a frame (a shorter one is a frame or another timer about to
// run). /proc/PID/syscall shows the call's number and arguments while the
// thread sleeps in one, "running" otherwise.
MainThread mainThreadOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    std::string number;
    if (!(in >> number))
        return MainThread::Gone;
    if (number != std::to_string(SYS_poll))
        return MainThread::Busy;
    std::string fds, count, timeout;
    if (!(in >> fds >> count >> timeout))
        return MainThread::Busy;
    constexpr long kFrameMs = 20;
    const auto descriptors = std::stoul(count, nullptr, 16);
    const auto ms = static_cast<int>(static_cast<unsigned>(std::stoul(timeout, nullptr, 16)));
    return descriptors >= 2 && (ms < 0 || ms > kFrameMs) ? MainThread::Waiting : MainThread::Busy;
}

} // namespace

bool XSession::waitForIdle(const Window& window, milliseconds timeout)
{
    const pid_t pid = windowPid(display_, window.id);
    if (pid == getpid())
        return true;
    const Clock::time_point deadline = Clock::now() + timeout;
    ping(window, timeout);
    if (pid <= 0)
        return true;
    for (;;) {
        const MainThread state = mainThreadOf(pid);
        if (state != MainThread::Busy)
            return state == MainThread::Waiting;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
}

bool XSession::waitForDrawing(const Window& window, const std::function<bool()>& shows,
                              milliseconds timeout)
{
    if (damageEvent_ < 0) // a server without DAMAGE: nothing to wait on but the clock
        return waitUntil(shows, timeout);
    // Every drawing request into the window after this one brings an event.
    const Damage damage = XDamageCreate(display_, window.id, XDamageReportRawRectangles);
    XSync(display_, False);
    const Clock::time_point deadline = Clock::now() + timeout;
    bool shown = false;
    for (;;) {
        drain();
        if ((shown = shows()))
            break;
        if (!waitForXEvent(display_, deadline)) {
            shown = shows();
            break;
        }
    }
    XDamageDestroy(display_, damage);
    drain();
    return shown;
}

void XSession::waitForDrawingToSettle(const Window& window, milliseconds timeout)
{
    // GTK draws a frame at most every 16 ms while a transition lasts; a
    // tenth of a second without one is the end of it.
    constexpr milliseconds kQuiet(100);
    const Clock::time_point deadline = Clock::now() + timeout;
    waitForIdle(window, timeout);
    if (damageEvent_ < 0)
        return;
    const Damage damage = XDamageCreate(display_, window.id, XDamageReportRawRectangles);
    XSync(display_, False);
    Clock::time_point lastDrawn = Clock::now();
    for (;;) {
        drain([&](const XEvent& event) {
            if (event.type == damageEvent_)
                lastDrawn = Clock::now();
        });
        const Clock::time_point quietUntil = std::min(lastDrawn + kQuiet, deadline);
        if (Clock::now() >= quietUntil)
            break;
        waitForXEvent(display_, quietUntil);
    }
    XDamageDestroy(display_, damage);
    drain();
}

bool XSession::screenshot(const std::string& path, const std::optional<Window>& window)
{
    sync();
    std::string target = window ? std::to_string(window->id) : "root";
    ChildProcess import({"import", "-window", target, path}, {});
    return import.waitExit(milliseconds(30000)) == 0;
}

void XSession::sync()
{
    XSync(display_, False);
}

} // namespace harness
