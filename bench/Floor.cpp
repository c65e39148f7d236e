// The toolkit's floors: bare wxWidgets programs that show one dialog of the
// programs' style, centred, and end when it is closed. A floor is what the
// toolkit itself costs for the same dialog, so whatever a program costs
// beyond it is the program's own.
//
//   --dialog ostrevan   Ostrevan's sixteen controls: their kinds, identifiers,
//                       texts, styles, values, fonts and places on a default
//                       desktop, and a picture slot of the picture's size
//                       holding a blank bitmap
//   --dialog lumivor    Lumivor's heading and four check boxes, alike
//
// The controls stand where the programs' layouts put them on a default
// desktop (layout::kReference), without measuring anything. bench_floor
// links no USB library and binds no handler; bench_floor_wired also attaches
// the board through the programs' device link after showing the dialog, as
// the programs do, and its ">>" button and check boxes send what the
// programs' do through it, so that a click on either costs the toolkit's
// path plus the same requests.
//
// Usage: bench_floor --dialog ostrevan|lumivor [--at X,Y] [--record-slider]
//   --at             put the dialog's top left corner at X,Y on the screen
//                    instead of centring it, beside a program's dialog
//   --record-slider  (ostrevan) when the dialog closes, print the mark
//                    "thumbtrack <steady-clock ns> <value>" (Figures.h) for
//                    each drag event of the slider
#include <wx/app.h>
#include <wx/arrstr.h>
#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "Figures.h"
#include "FloorLink.h"
#include "Protocol.h"
#include "UiCommon.h"
#include "lumivor/Layout.h"
#include "ostrevan/Layout.h"

namespace {

constexpr long kDialogStyle =
    wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxDIALOG_NO_PARENT;

struct Options {
    bench::FloorKind kind = bench::FloorKind::Empty;
    bool placed = false; // at `at` rather than centred
    wxPoint at;
    bool recordSlider = false;
};

class FloorDlg : public wxDialog {
public:
    FloorDlg(const Options& options, bench::FloorLink* link)
        : wxDialog(nullptr, 1, L"Floor", wxDefaultPosition, wxDefaultSize, kDialogStyle),
          link_(link)
    {
        wxSize client;
        if (options.kind == bench::FloorKind::Ostrevan) {
            buildOstrevan(options.recordSlider);
            client = wxSize(layout::kClientWidth, layout::kClientHeight);
        } else if (options.kind == bench::FloorKind::Lumivor) {
            buildLumivor();
            client = wxSize(lumivor::layout::kClientWidth, lumivor::layout::kClientHeight);
        }
        SetClientSize(client);
        if (options.placed)
            Move(options.at);
        else
            Center(wxBOTH);
        Bind(wxEVT_CLOSE_WINDOW, &FloorDlg::onClose, this);
    }

    // The programs place their controls at fixed positions without sizers;
    // the toolkit's rule that a top-level window's only child fills its
    // client area would move a lone control away from its place.
    bool Layout() override { return true; }

private:
    void buildOstrevan(bool recordSlider)
    {
        const layout::Geometry& g = layout::kReference;
        auto label = [this](int id, const wchar_t* text, const ui::Box& box, const wchar_t* name,
                            int points = 8) {
            auto* control = new wxStaticText(this, id, text, ui::at(box), wxDefaultSize, 0, name);
            control->SetFont(ui::controlFont(points));
        };
        auto button = [this](int id, const wchar_t* text, const ui::Box& box, const wchar_t* name) {
            auto* control = new wxButton(this, id, text, ui::at(box), ui::sizeOf(box), 0,
                                         wxDefaultValidator, name);
            control->SetFont(ui::controlFont(8));
            return control;
        };

        label(1023, L"Serwomechanizm:", g.servoLabel, L"WxStaticText7");
        slider_ = new wxSlider(this, 1022, 0, 0, 100, ui::at(g.servo), ui::sizeOf(g.servo),
                               wxSL_HORIZONTAL | wxSL_SELRANGE, wxDefaultValidator, L"Serwo");
        slider_->SetRange(0, 100);
        slider_->SetValue(0);
        slider_->SetFont(ui::controlFont(8));
        button(1020, L"stop", g.stop, L"stop");
        wxButton* prawo = button(1018, L">>", g.prawo, L"prawo");
        button(1017, L"<<", g.lewo, L"lewo");

        // The slot of the picture: a bitmap of its size, nothing decoded.
        auto* picture = new wxStaticBitmap(
            this, 1016, wxBitmap(layout::kPicture.width, layout::kPicture.height),
            ui::at(g.picture), ui::sizeOf(g.picture), 0);
        picture->Enable(false);
        picture->SetFont(ui::controlFont(8));

        label(1013, L"tryb pracy:", g.modeLabel, L"WxStaticText6");
        label(1012, L"liczba kroków na pełny obrót:", g.stepsLabel, L"WxStaticText5");
        label(1011, L"rzeczywiste", g.actualLabel, L"WxStaticText4");
        label(1010, L"ustawione", g.setLabel, L"WxStaticText3");
        label(1009, L"{", g.brace, L"WxStaticText2", 20);
        label(1008, L"RPM", g.rpmLabel, L"WxStaticText1");

        wxArrayString modes;
        modes.Add(L"pełnokrokowy");
        modes.Add(L"półkrokowy");
        modes.Add(L"falowy");
        mode_ = new wxChoice(this, 1007, ui::at(g.mode), ui::sizeOf(g.mode), modes, 0,
                             wxDefaultValidator, L"tryb_pracy");
        mode_->SetFont(ui::controlFont(8));
        mode_->SetSelection(0);

        auto* speed = new wxTextCtrl(this, 1006, L"0", ui::at(g.speed), ui::sizeOf(g.speed), 0,
                                     wxDefaultValidator, L"oblicz_rpm");
        speed->SetFont(ui::controlFont(8));
        steps_ = new wxSpinCtrl(this, 1003, L"48", ui::at(g.steps), ui::sizeOf(g.steps),
                                wxSP_ARROW_KEYS, 0, 100, 48);
        steps_->SetFont(ui::controlFont(8));
        rpm_ = new wxSpinCtrl(this, 1002, L"0", ui::at(g.rpm), ui::sizeOf(g.rpm),
                              wxSP_ARROW_KEYS | wxTE_PROCESS_ENTER, 0, 100, 0);
        rpm_->SetFont(ui::controlFont(8));

        if (link_ != nullptr)
            prawo->Bind(wxEVT_BUTTON, &FloorDlg::onPrawo, this);
        if (recordSlider) {
            slider_->Bind(wxEVT_SCROLL_THUMBTRACK, &FloorDlg::onThumbTrack, this);
            thumbtrack_.reserve(4096);
        }
    }

    void buildLumivor()
    {
        namespace layout = lumivor::layout;
        const layout::Geometry& g = layout::kReference;
        auto* heading = new wxStaticText(this, 1006, L"STEROWNIK AVR - USB", ui::at(g.heading),
                                         wxDefaultSize, 0, L"WxStaticText1");
        heading->SetFont(ui::controlFont(8));
        auto box = [this](int id, const wchar_t* text, const ui::Box& place, const wchar_t* name) {
            auto* control = new wxCheckBox(this, id, text, ui::at(place), ui::sizeOf(place), 0,
                                           wxDefaultValidator, name);
            control->SetFont(ui::controlFont(8));
            if (link_ != nullptr)
                control->Bind(wxEVT_CHECKBOX, &FloorDlg::onBox, this);
            return control;
        };
        out4_ = box(1005, L"wyjście A+", g.out4, L"OUT4_box");
        out3_ = box(1004, L"wyjście A-", g.out3, L"OUT3_box");
        out2_ = box(1003, L"wyjście B+", g.out2, L"OUT2_box");
        out1_ = box(1002, L"wyjście B-", g.out1, L"OUT1_box");
    }

    // What Ostrevan's ">>" sends.
    void onPrawo(wxCommandEvent&)
    {
        const int rpm = rpm_->GetValue();
        link_->send(actions::turn(protocol::kRight, rpm, rpm != 0 ? steps_->GetValue() : 0,
                                  mode_->GetSelection()));
    }

    // What Lumivor's check boxes send.
    void onBox(wxCommandEvent&)
    {
        outputs::Outputs ticked;
        ticked.aPlus = out4_->GetValue();
        ticked.bPlus = out2_->GetValue();
        ticked.aMinus = out3_->GetValue();
        ticked.bMinus = out1_->GetValue();
        link_->send({actions::setOutputs(ticked)});
    }

    struct Thumbtrack {
        long long nanoseconds;
        int value;
    };

    void onThumbTrack(wxScrollEvent&)
    {
        auto now = std::chrono::steady_clock::now().time_since_epoch();
        thumbtrack_.push_back({std::chrono::duration_cast<std::chrono::nanoseconds>(now).count(),
                               slider_->GetValue()});
    }

    void onClose(wxCloseEvent&)
    {
        for (const Thumbtrack& event : thumbtrack_)
            std::fputs(bench::markLine("thumbtrack", {event.nanoseconds, event.value}).c_str(),
                       stdout);
        std::fflush(stdout);
        Destroy();
    }

    bench::FloorLink* link_;
    wxSlider* slider_ = nullptr;
    wxChoice* mode_ = nullptr;
    wxSpinCtrl* steps_ = nullptr;
    wxSpinCtrl* rpm_ = nullptr;
    wxCheckBox* out4_ = nullptr;
    wxCheckBox* out3_ = nullptr;
    wxCheckBox* out2_ = nullptr;
    wxCheckBox* out1_ = nullptr;
    std::vector<Thumbtrack> thumbtrack_;
};

bool parseOptions(int argc, const wxCmdLineArgsArray& argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const wxString arg = argv[i];
        if (arg == "--record-slider") {
            options.recordSlider = true;
        } else if (arg == "--at" && i + 1 < argc) {
            int x = 0, y = 0;
            if (std::sscanf(argv[++i].utf8_str(), "%d,%d", &x, &y) != 2)
                return false;
            options.placed = true;
            options.at = wxPoint(x, y);
        } else if (arg == "--dialog" && i + 1 < argc) {
            const wxString kind = argv[++i];
            if (kind == "ostrevan")
                options.kind = bench::FloorKind::Ostrevan;
            else if (kind == "lumivor")
                options.kind = bench::FloorKind::Lumivor;
            else
                return false;
        } else {
            return false;
        }
    }
    return options.kind != bench::FloorKind::Empty;
}

} // namespace

// The application class has external linkage: the toolkit's application
// macro declares wxGetApp() for it.
class FloorApp : public wxApp {
public:
    bool OnInit() override
    {
        Options options;
        if (!parseOptions(argc, argv, options)) {
            std::fprintf(stderr, "usage: bench_floor --dialog ostrevan|lumivor [--at X,Y] "
                                 "[--record-slider]\n");
            return false;
        }
        link_ = bench::makeFloorLink();
        auto* dialog = new FloorDlg(options, link_.get());
        SetTopWindow(dialog);
        dialog->Show(true);
        if (link_ != nullptr)
            link_->attach(options.kind);
        return true;
    }

private:
    std::unique_ptr<bench::FloorLink> link_;
};

wxIMPLEMENT_APP(FloorApp);
