/*
 * Builds either program's dialog from that program's own control and layout code. Clicks turn the
 * controls' state into requests for the send function given to the constructor; when that is
 * empty, no click handler is bound. Slider drags are gathered in memory and printed only on
 * closing.
 */
#include "FloorDlg.h"

#include <chrono>
#include <cstdio>

#include "Figures.h"
#include "Protocol.h"
#include "lumivor/Layout.h"
#include "ostrevan/Layout.h"

namespace bench {

FloorDlg::FloorDlg(FloorKind kind, const Send& send, bool recordSlider)
    : wxDialog(nullptr, 1, L"Floor", wxDefaultPosition, wxDefaultSize, SterownikDlg_STYLE),
      send_(send)
{
    if (kind == FloorKind::Ostrevan) {
        ostrevan_ = SterownikDlg::createControls(this);
        SterownikDlg::describeControls(this, ostrevan_);
        SetClientSize(layout::kClientWidth, layout::kClientHeight);
        if (send_)
            ostrevan_.prawo->Bind(wxEVT_BUTTON, &FloorDlg::onPrawo, this);
        if (recordSlider) {
            ostrevan_.Serwo->Bind(wxEVT_SCROLL_THUMBTRACK, &FloorDlg::onThumbTrack, this);
            // Two numbers per drag event, so 4096 events fit before the vector has to reallocate
            // during a drag.
            thumbtrack_.reserve(8192);
        }
    } else {
        lumivor_ = LumivorDlg::createControls(this);
        LumivorDlg::describeControls(this, lumivor_);
        SetClientSize(lumivor::layout::kClientWidth, lumivor::layout::kClientHeight);
        if (send_) {
            for (wxCheckBox* box :
                 {lumivor_.OUT4_box, lumivor_.OUT3_box, lumivor_.OUT2_box, lumivor_.OUT1_box})
                box->Bind(wxEVT_CHECKBOX, &FloorDlg::onBox, this);
        }
    }
    // A caller's Move after construction overrides this.
    Center(wxBOTH);
    Bind(wxEVT_CLOSE_WINDOW, &FloorDlg::onClose, this);
}

// What Ostrevan's ">>" sends.
void FloorDlg::onPrawo(wxCommandEvent&)
{
    const int rpm = ostrevan_.rpm->GetValue();
    // At zero rpm the step count goes out as 0, whatever its control shows.
    send_(actions::turn(protocol::kRight, rpm, rpm != 0 ? ostrevan_.liczba_krokow->GetValue() : 0,
                        ostrevan_.tryb_pracy->GetSelection()));
}

// What Lumivor's check boxes send.
void FloorDlg::onBox(wxCommandEvent&)
{
    // One click sends the state of all four boxes, not just the changed one.
    outputs::Outputs ticked;
    ticked.aPlus = lumivor_.OUT4_box->GetValue();
    ticked.bPlus = lumivor_.OUT2_box->GetValue();
    ticked.aMinus = lumivor_.OUT3_box->GetValue();
    ticked.bMinus = lumivor_.OUT1_box->GetValue();
    send_({actions::setOutputs(ticked)});
}

void FloorDlg::onThumbTrack(wxScrollEvent&)
{
    // Taken before the slider is read, so that reading does not delay the time.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    thumbtrack_.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    thumbtrack_.push_back(ostrevan_.Serwo->GetValue());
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
