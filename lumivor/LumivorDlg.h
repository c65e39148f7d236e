// The output switch dialog: four check boxes, one per output of the board.
#pragma once

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/stattext.h>

// Fixed-size dialog: a caption with a close box, a system menu and a
// minimise box, no resize border and no maximise box.
#define LumivorDlg_STYLE                                                                           \
    (wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxDIALOG_NO_PARENT)

class LumivorDlg : public wxDialog {
public:
    LumivorDlg(wxWindow* parent, wxWindowID id = 1, const wxString& title = L"AVR - USB",
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
               long style = LumivorDlg_STYLE);

    // Each toggle sends the pattern of all four boxes, so the four handlers
    // share one body and none of them looks at its event.
    void OUT4_boxClick(wxCommandEvent& event);
    void OUT3_boxClick(wxCommandEvent& event);
    void OUT2_boxClick(wxCommandEvent& event);
    void OUT1_boxClick(wxCommandEvent& event);

    // The controls, in the order of creation, which is also the Tab order.
    wxStaticText* WxStaticText1;
    wxCheckBox* OUT4_box; // "wyjście A+"
    wxCheckBox* OUT3_box; // "wyjście A-"
    wxCheckBox* OUT2_box; // "wyjście B+"
    wxCheckBox* OUT1_box; // "wyjście B-"

private:
    enum {
        ID_WXSTATICTEXT1 = 1006,
        ID_OUT4_BOX = 1005,
        ID_OUT3_BOX = 1004,
        ID_OUT2_BOX = 1003,
        ID_OUT1_BOX = 1002,
    };

    void OnClose(wxCloseEvent& event);
    void CreateGUIControls();
    void sendOutputPattern();

    DECLARE_EVENT_TABLE()
};
