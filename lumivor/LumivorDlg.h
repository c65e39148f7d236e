// The output switch dialog: four check boxes, one per output of the board.
#pragma once

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/stattext.h>

// The style the program creates the dialog with: a caption with close box,
// system menu and minimise box, no resize border.
constexpr long LumivorDlg_STYLE =
    wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxDIALOG_NO_PARENT;

class LumivorDlg : public wxDialog {
public:
    LumivorDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
               const wxSize& size, long style);
    ~LumivorDlg() override;

    enum {
        ID_WXSTATICTEXT1 = 1006,
        ID_OUT4_BOX = 1005,
        ID_OUT3_BOX = 1004,
        ID_OUT2_BOX = 1003,
        ID_OUT1_BOX = 1002,
    };

    // The controls, in the order CreateGUIControls creates them, which is
    // also the Tab order. They are child windows: the toolkit destroys them.
    wxStaticText* WxStaticText1 = nullptr; // "STEROWNIK AVR - USB"
    wxCheckBox* OUT4_box = nullptr;        // "wyjście A+"
    wxCheckBox* OUT3_box = nullptr;        // "wyjście A-"
    wxCheckBox* OUT2_box = nullptr;        // "wyjście B+"
    wxCheckBox* OUT1_box = nullptr;        // "wyjście B-"

    // Creates the five controls in `dialog`, in the order above, where they
    // sit on a default desktop (lumivor::layout::kReference): kinds,
    // identifiers, texts, styles and fonts. Each is kept in its member of
    // `into` when there is one; a window that shows the same controls without
    // this dialog's layout, handlers and board (the benchmark's floor) passes
    // none and finds them by their identifiers.
    static void createControls(wxWindow* dialog, LumivorDlg* into);
    // Tells screen readers about the controls of `dialog` once they are in
    // place (ui::describeForReaders).
    static void describeControls(wxWindow* dialog);

private:
    void CreateGUIControls();
    // Places the controls and sizes the client area for what the controls
    // need in their fonts, then centres the dialog on the screen.
    void arrangeControls();

    void OnClose(wxCloseEvent& event);
    // Each toggle sends the pattern of all four boxes, so the four handlers
    // share one body and none of them looks at its event.
    void OUT4_boxClick(wxCommandEvent& event);
    void OUT3_boxClick(wxCommandEvent& event);
    void OUT2_boxClick(wxCommandEvent& event);
    void OUT1_boxClick(wxCommandEvent& event);

    void sendOutputPattern();

    wxDECLARE_EVENT_TABLE();
};
