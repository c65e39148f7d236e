// The toolkit's floor: a bare wxWidgets program that shows one empty dialog of
// the programs' style, client size and placement, and ends when the dialog is
// closed. It links no USB library and builds no controls, so whatever the
// programs cost beyond it is their own.
//
// Usage: bench_floor [--client WIDTHxHEIGHT] [--message] [--slider X,Y,W,H]
//   --client   client size of the dialog (default 314x284)
//   --message  after showing the dialog, show a modal message box of the
//              programs' no-device style, as they do when no board is found
//   --slider   put one slider of the controller's style into the dialog at
//              that place; when the dialog closes, print one line
//              "thumbtrack <steady-clock ns> <value>" for each of its
//              drag events, so that the toolkit's own event rate under a drag
//              can be compared with a program's request rate
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/slider.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr long kDialogStyle =
    wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxDIALOG_NO_PARENT;

struct Options {
    int width = 314;
    int height = 284;
    bool message = false;
    bool slider = false;
    wxRect sliderRect;
};

class FloorDlg : public wxDialog {
public:
    explicit FloorDlg(const Options& options)
        : wxDialog(nullptr, 1, L"Floor", wxDefaultPosition, wxDefaultSize, kDialogStyle)
    {
        SetClientSize(options.width, options.height);
        Center(wxBOTH);
        if (options.slider) {
            slider_ = new wxSlider(this, 1022, 0, 0, 100, options.sliderRect.GetPosition(),
                                   options.sliderRect.GetSize(), wxSL_HORIZONTAL | wxSL_SELRANGE);
            Bind(wxEVT_SCROLL_THUMBTRACK, &FloorDlg::onThumbTrack, this, 1022);
            events_.reserve(4096);
        }
        Bind(wxEVT_CLOSE_WINDOW, &FloorDlg::onClose, this);
    }

    // The programs place their controls at fixed positions without sizers;
    // the toolkit's rule that a top-level window's only child fills its
    // client area would move the slider away from the controller's place.
    bool Layout() override { return true; }

private:
    struct Event {
        long long nanoseconds;
        int value;
    };

    void onThumbTrack(wxScrollEvent&)
    {
        auto now = std::chrono::steady_clock::now().time_since_epoch();
        events_.push_back({std::chrono::duration_cast<std::chrono::nanoseconds>(now).count(),
                           slider_->GetValue()});
    }

    void onClose(wxCloseEvent&)
    {
        for (const Event& event : events_)
            std::printf("thumbtrack %lld %d\n", event.nanoseconds, event.value);
        std::fflush(stdout);
        Destroy();
    }

    wxSlider* slider_ = nullptr;
    std::vector<Event> events_;
};

} // namespace

// The application class has external linkage: the toolkit's application
// macro declares wxGetApp() for it.
class FloorApp : public wxApp {
public:
    bool OnInit() override
    {
        Options options;
        for (int i = 1; i < argc; ++i) {
            wxString arg = argv[i];
            bool ok = true;
            if (arg == "--message") {
                options.message = true;
            } else if (arg == "--client" && i + 1 < argc) {
                ok = std::sscanf(argv[++i].utf8_str(), "%dx%d", &options.width, &options.height) ==
                     2;
            } else if (arg == "--slider" && i + 1 < argc) {
                int x = 0, y = 0, w = 0, h = 0;
                ok = std::sscanf(argv[++i].utf8_str(), "%d,%d,%d,%d", &x, &y, &w, &h) == 4;
                options.slider = true;
                options.sliderRect = wxRect(x, y, w, h);
            } else {
                ok = false;
            }
            if (!ok) {
                std::fprintf(stderr,
                             "usage: bench_floor [--client WxH] [--message] [--slider X,Y,W,H]\n");
                return false;
            }
        }

        auto* dialog = new FloorDlg(options);
        SetTopWindow(dialog);
        dialog->Show(true);
        if (options.message)
            wxMessageBox(L"Nie udało się połączyc z urządzeniem. \nPodłącz urządzenie a następnie "
                         L"uruchom tą aplikację ponownie.",
                         L"Błąd!", wxOK | wxICON_ERROR, nullptr);
        return true;
    }
};

wxIMPLEMENT_APP(FloorApp);
