#include "Harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "Privileges.h"

namespace harness {
namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Execs argv in a child that dies with this process. A program under test
// runs without root's file-access override (see Privileges.h), so that a
// simulated node that refuses writing refuses it as it would an operator.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            int outFd, int keepFd = -1, bool programUnderTest = false)
{
    pid_t pid = fork();
    if (pid < 0)
        fail("fork");
    if (pid > 0)
        return pid;

    prctl(PR_SET_PDEATHSIG, SIGTERM);
    setpgid(0, 0);
    if (programUnderTest) {
        simboard::dropFileAccessOverrideForExec();
    } else {
        // The test may run under the simulated board's preload libraries;
        // the X server has no business with them.
        unsetenv("LD_PRELOAD");
        unsetenv("UMOCKDEV_DIR");
    }
    for (const std::string& entry : extraEnv) {
        auto eq = entry.find('=');
        setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
    if (outFd >= 0) {
        dup2(outFd, STDOUT_FILENO);
        dup2(outFd, STDERR_FILENO);
    }
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0)
        dup2(devnull, STDIN_FILENO);
    for (int fd = 3; fd < 1024; ++fd) {
        if (fd != keepFd)
            ::close(fd);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
    _exit(127);
}

int decodeStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

XServer::XServer()
{
    int fds[2];
    if (pipe(fds) != 0)
        fail("pipe");
    std::string fdArg = std::to_string(fds[1]);
    int quiet = open("/dev/null", O_WRONLY);
    pid_ = spawn({"Xvfb", "-displayfd", fdArg, "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                  "-noreset"},
                 {}, quiet, fds[1]);
    ::close(quiet);
    ::close(fds[1]);

    // Xvfb writes the display number it chose once it accepts connections.
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    while (poll(&pfd, 1, 30000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty())
        throw std::runtime_error("Xvfb did not start");
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
}

XServer::~XServer()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

XServer& sharedXServer()
{
    static XServer server;
    return server;
}

WindowManager::WindowManager()
{
    int quiet = open("/dev/null", O_WRONLY);
    pid_ = spawn({"openbox", "--sm-disable"}, {}, quiet);
    ::close(quiet);
    // A window manager owns the selection WM_S<screen> once it manages the
    // screen (ICCCM).
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        throw std::runtime_error("cannot open X display");
    const std::string name = "WM_S" + std::to_string(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.c_str(), False);
    const bool managed = waitUntil([&] { return XGetSelectionOwner(display, selection) != None; },
                                   milliseconds(30000));
    XCloseDisplay(display);
    if (!managed)
        throw std::runtime_error("openbox did not take over the screen");
}

WindowManager::~WindowManager()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& extraEnv)
{
    char path[] = "/tmp/harness-child-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        fail("mkstemp");
    logPath_ = path;
    pid_ = spawn(argv, extraEnv, fd, -1, true);
    ::close(fd);
}

ChildProcess::~ChildProcess()
{
    kill();
    unlink(logPath_.c_str());
}

bool ChildProcess::running()
{
    if (status_)
        return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = decodeStatus(status);
        return false;
    }
    return true;
}

std::optional<int> ChildProcess::waitExit(milliseconds timeout)
{
    waitUntil([this] { return !running(); }, timeout);
    return status_;
}

void ChildProcess::kill()
{
    if (!running())
        return;
    ::kill(pid_, SIGTERM);
    if (!waitExit(milliseconds(3000))) {
        ::kill(pid_, SIGKILL);
        waitExit(milliseconds(3000));
    }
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

namespace {

// Windows of the programs under test come and go while we look at them; a
// request about a window that has just gone must not end the test (Xlib's
// default handler exits the process). The failed call's result says enough.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

XSession::XSession()
{
    XSetErrorHandler(ignoreXError);
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr)
        throw std::runtime_error("cannot open X display");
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

namespace {

// The window with a title at `id` or below it, as a window manager's frame
// holds the program's window a level or two down; 0 when there is none.
::Window titledWithin(Display* display, ::Window id, std::string& title, int depth = 0)
{
    title = windowTitle(display, id);
    if (!title.empty())
        return id;
    if (depth == 3)
        return 0;
    ::Window rootReturn, parent;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, id, &rootReturn, &parent, &children, &count))
        return 0;
    ::Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable)
            found = titledWithin(display, children[i], title, depth + 1);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

} // namespace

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
        XWindowAttributes outer;
        if (!XGetWindowAttributes(display_, children[i], &outer) || outer.map_state != IsViewable)
            continue;
        Window window;
        window.id = titledWithin(display_, children[i], window.title);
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

std::optional<Window> XSession::waitForWindow(const std::string& title, milliseconds timeout)
{
    std::optional<Window> result;
    waitUntil(
        [&] {
            auto list = windows(title);
            if (!list.empty())
                result = list.front();
            return result.has_value();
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
    return waitUntil(
        [&] {
            for (const Window& mapped : windows(window.title)) {
                if (mapped.id == window.id)
                    return false;
            }
            return true;
        },
        timeout);
}

bool XSession::waitForWindowCount(const std::string& title, std::size_t count, milliseconds timeout)
{
    return waitUntil([&] { return windows(title).size() == count; }, timeout);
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

void XSession::click(int x, int y, unsigned button)
{
    moveTo(x, y);
    // GTK only takes a press on a widget it knows the pointer is over.
    std::this_thread::sleep_for(milliseconds(30));
    buttonDown(button);
    buttonUp(button);
}

void XSession::click(const Window& window, int x, int y, unsigned button)
{
    click(window.x + x, window.y + y, button);
}

void XSession::key(const std::string& keysymName)
{
    KeySym sym = XStringToKeysym(keysymName.c_str());
    if (sym == NoSymbol)
        throw std::invalid_argument("unknown keysym " + keysymName);
    KeyCode code = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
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
