// libbench-settled: loaded with LD_PRELOAD into every program the benchmark
// starts (the programs and the floors alike), it marks the moment the program
// has settled after its start-up: the first idle event of the main event
// loop after the first paint. Until then the program builds, attaches and
// draws; from then on it waits for the operator.
//
// At that moment, when BENCH_SETTLED is set, it prints one line on standard
// error (Figures.h's format)
//   bench settled <CLOCK_MONOTONIC nanoseconds> <VmHWM kB> <frames>
// where frames is how often the dialog was drawn until then (GTK may draw it
// a second time before the program waits, which costs as much as a good part
// of what the benchmark compares), and, under callgrind, dumps the counts
// gathered so far (the benchmark has them zeroed as OnInit() is entered) and
// stops instrumenting. Otherwise it changes nothing the program does: the
// toolkit's global event filter lets every event through.
#include <dlfcn.h>
#include <unistd.h>
#include <valgrind/callgrind.h>
#include <wx/app.h>
#include <wx/event.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/toplevel.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "Figures.h"

namespace {

class SettledMark;

// The mark still to be made; null without BENCH_SETTLED and once made.
SettledMark* pending = nullptr;

class SettledMark : public wxEventFilter {
public:
    int FilterEvent(wxEvent& event) override
    {
        const wxEventType type = event.GetEventType();
        if (type == wxEVT_PAINT) {
            // The dialog's own paint event comes once in each frame that
            // draws it; its controls' come in the same frames.
            if (dynamic_cast<wxTopLevelWindow*>(event.GetEventObject()) != nullptr)
                ++frames_;
            // GTK draws on a timer of its own, not through an event that
            // wakes the toolkit's idle processing: ask for the idle event that
            // is to follow this paint.
            wxWakeUpIdle();
        } else if (type == wxEVT_IDLE && frames_ > 0 && inMainLoop()) {
            mark();
            pending = nullptr;
            // Last in the toolkit's list (added before the application's own
            // filter), so the list walk ends here as it would have anyway.
            wxEvtHandler::RemoveFilter(this);
        }
        return Event_Skip;
    }

private:
    static bool inMainLoop()
    {
        return wxTheApp != nullptr && wxTheApp->GetMainLoop() != nullptr &&
               wxEventLoopBase::GetActive() == wxTheApp->GetMainLoop();
    }

    void mark()
    {
        CALLGRIND_DUMP_STATS_AT("settled");
        CALLGRIND_STOP_INSTRUMENTATION;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::ifstream status("/proc/self/status");
        std::stringstream statusText;
        statusText << status.rdbuf();
        const std::string line = bench::markLine(
            "settled", {static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                        bench::peakResidentKb(statusText.str()).value_or(0), frames_});
        // One write, ending in the newline: the benchmark reads the output
        // as it grows and takes only whole lines.
        if (write(STDERR_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            std::perror("bench-settled");
    }

    long long frames_ = 0;
};

// Never freed: the toolkit may walk its list of filters until the very end.
__attribute__((constructor)) void addFilter()
{
    if (std::getenv("BENCH_SETTLED") == nullptr)
        return;
    pending = new SettledMark;
    wxEvtHandler::AddFilter(pending);
}

using GtkMain = void (*)();

} // namespace

// The toolkit runs its main event loop in gtk_main(), so entering it means
// OnInit() has returned. The toolkit makes idle events only once some event
// has woken it, and a program that drew its dialog during OnInit() gets none
// until the operator moves: ask for one idle event as the loop starts.
extern "C" void gtk_main()
{
    static const auto next = reinterpret_cast<GtkMain>(dlsym(RTLD_NEXT, "gtk_main"));
    if (pending != nullptr)
        wxWakeUpIdle();
    next();
}
