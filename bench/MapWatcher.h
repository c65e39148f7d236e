// Sees top-level windows being mapped, through the X server's own
// notifications (SubstructureNotify on the root window), and tells when a
// window with a given title was mapped. That moment is what "shown" means
// for every start-up figure, the floor's included.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

struct _XDisplay;

namespace bench {

struct MappedWindow {
    unsigned long id = 0;
    std::chrono::steady_clock::time_point when; // the notification's arrival
    int width = 0;
    int height = 0;
};

class MapWatcher {
public:
    MapWatcher(); // opens DISPLAY
    ~MapWatcher();
    MapWatcher(const MapWatcher&) = delete;
    MapWatcher& operator=(const MapWatcher&) = delete;

    // Forgets every window seen so far and every notification not yet read.
    void reset();
    // Waits until a window titled `title` (UTF-8) has been mapped since the
    // last reset(), or until `deadline`.
    std::optional<MappedWindow> waitFor(const std::string& title,
                                        std::chrono::steady_clock::time_point deadline);

private:
    // Reads the notifications that have arrived, stamping them with `now`.
    void readPending(std::chrono::steady_clock::time_point now);

    ::_XDisplay* display_ = nullptr;
    std::map<std::string, MappedWindow> mapped_;
};

} // namespace bench
