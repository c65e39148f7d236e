#include "FloorDlg.h"

#include <wx/checkbox.h>

#include <chrono>
#include <cstdio>

#include "Figures.h"
#include "LumivorDlg.h"
#include "LumivorRequests.h"
#include "Protocol.h"
#include "SterownikDlg.h"
#include "SterownikRequests.h"
#include "lumivor/Layout.h"
#include "ostrevan/Layout.h"

namespace bench {

template <typename Control> Control* FloorDlg::control(int id) const
{
    return wxStaticCast(FindWindow(id), Control);
}

FloorDlg::FloorDlg(FloorKind kind, const Send& send, bool recordSlider)
    : wxDialog(nullptr, 1, L"Floor", wxDefaultPosition, wxDefaultSize, SterownikDlg_STYLE),
      send_(send)
{
    if (kind == FloorKind::Ostrevan) {
        SterownikDlg::createControls(this, nullptr);
        SterownikDlg::describeControls(this);
        SetClientSize(layout::kClientWidth, layout::kClientHeight);
        if (send_)
            control<wxButton>(SterownikDlg::ID_PRAWO)->Bind(wxEVT_BUTTON, &FloorDlg::onPrawo, this);
        if (recordSlider) {
            control<wxSlider>(SterownikDlg::ID_SERWO)
                ->Bind(wxEVT_SCROLL_THUMBTRACK, &FloorDlg::onThumbTrack, this);
            thumbtrack_.reserve(8192);
        }
    } else {
        LumivorDlg::createControls(this, nullptr);
        LumivorDlg::describeControls(this);
        SetClientSize(lumivor::layout::kClientWidth, lumivor::layout::kClientHeight);
        if (send_) {
            for (int id : {LumivorDlg::ID_OUT4_BOX, LumivorDlg::ID_OUT3_BOX,
                           LumivorDlg::ID_OUT2_BOX, LumivorDlg::ID_OUT1_BOX})
                control<wxCheckBox>(id)->Bind(wxEVT_CHECKBOX, &FloorDlg::onBox, this);
        }
    }
    Center(wxBOTH);
    Bind(wxEVT_CLOSE_WINDOW, &FloorDlg::onClose, this);
}

void FloorDlg::onPrawo(wxCommandEvent&)
{
    const int rpm = control<wxSpinCtrl>(SterownikDlg::ID_RPM)->GetValue();
    const int mode = control<wxChoice>(SterownikDlg::ID_TRYB_PRACY)->GetSelection();
    send_(ostrevan::turnRequests(protocol::kRight, rpm, mode, [this] {
        return control<wxSpinCtrl>(SterownikDlg::ID_LICZBA_KROKOW)->GetValue();
    }));
}

void FloorDlg::onBox(wxCommandEvent&)
{
    lumivor::Ticks ticks;
    ticks.out4 = control<wxCheckBox>(LumivorDlg::ID_OUT4_BOX)->GetValue();
    ticks.out2 = control<wxCheckBox>(LumivorDlg::ID_OUT2_BOX)->GetValue();
    ticks.out3 = control<wxCheckBox>(LumivorDlg::ID_OUT3_BOX)->GetValue();
    ticks.out1 = control<wxCheckBox>(LumivorDlg::ID_OUT1_BOX)->GetValue();
    send_({lumivor::toggleRequest(ticks)});
}

void FloorDlg::onThumbTrack(wxScrollEvent&)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    thumbtrack_.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    thumbtrack_.push_back(control<wxSlider>(SterownikDlg::ID_SERWO)->GetValue());
}

void FloorDlg::onClose(wxCloseEvent&)
{
    // Entries alternate time and value: four numbers give two lines.
    for (std::size_t i = 0; i + 1 < thumbtrack_.size(); i += 2)
        std::fputs(markLine("thumbtrack", {thumbtrack_[i], thumbtrack_[i + 1]}).c_str(), stdout);
    std::fflush(stdout);
    Destroy();
}

} // namespace bench
