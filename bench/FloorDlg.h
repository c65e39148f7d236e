// A floor's dialog (README.md, "Floors"): a program's controls where its own
// functions create them, without their measuring, its handlers and USB.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <vector>

#include "Actions.h"

class wxScrollEvent;

namespace bench {

enum class FloorKind { Ostrevan, Lumivor };

class FloorDlg : public wxDialog {
public:
    using Send = std::function<void(const std::vector<actions::VendorRequest>&)>;

    // With `send`, Ostrevan's ">>" and Lumivor's check boxes send through it
    // what the programs' handlers send; with `recordSlider`, Ostrevan's
    // slider's drag events are kept and printed when the dialog closes.
    FloorDlg(FloorKind kind, const Send& send = {}, bool recordSlider = false);

private:
    void onPrawo(wxCommandEvent& event);
    void onBox(wxCommandEvent& event);
    void onThumbTrack(wxScrollEvent& event);
    void onClose(wxCloseEvent& event);

    template <typename Control> Control* control(int id) const;

    Send send_;
    std::vector<long long> thumbtrack_; // steady-clock ns, then value, per event
};

} // namespace bench
