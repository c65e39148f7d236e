// libbench-settled (README.md, "Settled"): with BENCH_SETTLED set, at the
// first idle event of the main loop after the first paint it prints on
// standard error
//   bench settled <VmHWM kB> <frames drawn>
// and, under callgrind, dumps the counts and stops counting. Its event
// filter lets every event through.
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
#include <string>

#include "Figures.h"

namespace {

// Whether the mark is still to be made: never without BENCH_SETTLED.
bool pending = false;

class SettledMark : public wxEventFilter {
public:
    int FilterEvent(wxEvent& event) override
    {
        const wxEventType type = event.GetEventType();
        if (type == wxEVT_PAINT) {
            // The dialog's own paint event comes once in each frame.
            if (dynamic_cast<wxTopLevelWindow*>(event.GetEventObject()) != nullptr)
                ++frames_;
            // GTK's drawing does not wake the toolkit's idle processing.
            wxWakeUpIdle();
        } else if (type == wxEVT_IDLE && frames_ > 0 && inMainLoop()) {
            CALLGRIND_DUMP_STATS_AT("settled");
            CALLGRIND_STOP_INSTRUMENTATION;
            const std::string line = bench::markLine(
                "settled",
                {bench::peakResidentKb(bench::readFile("/proc/self/status")).value_or(0), frames_});
            // One write: the benchmark takes only whole lines.
            if (write(STDERR_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                std::perror("bench-settled");
            pending = false;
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

    long long frames_ = 0;
};

// Never freed: the toolkit may walk its list of filters until the very end.
__attribute__((constructor)) void addFilter()
{
    if (std::getenv("BENCH_SETTLED") == nullptr)
        return;
    pending = true;
    wxEvtHandler::AddFilter(new SettledMark);
}

} // namespace

// The main loop runs in gtk_main(): a program that drew its dialog during
// OnInit() would get no idle event until the operator moves, so one is asked
// for as the loop starts.
extern "C" void gtk_main()
{
    static const auto next = reinterpret_cast<void (*)()>(dlsym(RTLD_NEXT, "gtk_main"));
    if (pending)
        wxWakeUpIdle();
    next();
}
