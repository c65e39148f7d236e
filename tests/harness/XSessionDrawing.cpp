#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>

#include "Process.h"
#include "Waiting.h"
#include "XSession.h"

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

} // namespace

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

} // namespace harness
