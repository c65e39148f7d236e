// The controller dialog: mode, speed and steps per revolution, the
// achievable speed, the three motor buttons and the servo slider.
#pragma once

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "SterownikRequests.h"
#include "USBfun.h"

// The style the program creates the dialog with: a caption with close box,
// system menu and minimise box, no resize border.
constexpr long SterownikDlg_STYLE =
    wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxDIALOG_NO_PARENT;

class SterownikDlg : public wxDialog {
public:
    SterownikDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                 const wxSize& size, long style);
    ~SterownikDlg() override;

    enum {
        ID_WXSTATICTEXT7 = 1023,
        ID_SERWO = 1022,
        ID_STOP = 1020,
        ID_PRAWO = 1018,
        ID_LEWO = 1017,
        ID_WXSTATICBITMAP1 = 1016,
        ID_WXSTATICTEXT6 = 1013,
        ID_WXSTATICTEXT5 = 1012,
        ID_WXSTATICTEXT4 = 1011,
        ID_WXSTATICTEXT3 = 1010,
        ID_WXSTATICTEXT2 = 1009,
        ID_WXSTATICTEXT1 = 1008,
        ID_TRYB_PRACY = 1007,
        ID_OBLICZ_RPM = 1006,
        ID_LICZBA_KROKOW = 1003,
        ID_RPM = 1002,
    };

    // The controls, in the order CreateGUIControls creates them, which is
    // also the Tab order. They are child windows: the toolkit destroys them.
    wxStaticText* WxStaticText7 = nullptr; // "Serwomechanizm:"
    wxSlider* Serwo = nullptr;
    wxButton* stop = nullptr;
    wxButton* prawo = nullptr; // ">>"
    wxButton* lewo = nullptr;  // "<<"
    wxStaticBitmap* WxStaticBitmap1 = nullptr;
    wxStaticText* WxStaticText6 = nullptr; // "tryb pracy:"
    wxStaticText* WxStaticText5 = nullptr; // "liczba kroków na pełny obrót:"
    wxStaticText* WxStaticText4 = nullptr; // "rzeczywiste"
    wxStaticText* WxStaticText3 = nullptr; // "ustawione"
    wxStaticText* WxStaticText2 = nullptr; // "{"
    wxStaticText* WxStaticText1 = nullptr; // "RPM"
    wxChoice* tryb_pracy = nullptr;
    wxTextCtrl* oblicz_rpm = nullptr; // the achievable speed, written only
    wxSpinCtrl* liczba_krokow = nullptr;
    wxSpinCtrl* rpm = nullptr;

    // Creates the sixteen controls in `dialog`, in the order above, where they
    // sit on a default desktop (layout::kReference): kinds, identifiers,
    // texts, styles, values and fonts. Each is kept in its member of `into`
    // when there is one; a window that shows the same controls without this
    // dialog's layout, handlers and board (the benchmark's floor) passes none
    // and finds them by their identifiers.
    static void createControls(wxWindow* dialog, SterownikDlg* into);
    // Tells screen readers about the controls of `dialog` once they are in
    // place (ui::describeForReaders).
    static void describeControls(wxWindow* dialog);

private:
    void CreateGUIControls();
    // Places the controls and sizes the client area for what the controls
    // need in their fonts, then centres the dialog on the screen.
    void arrangeControls();

    void OnClose(wxCloseEvent& event);
    void SerwoScroll1(wxScrollEvent& event);
    void stopClick(wxCommandEvent& event);
    void prawoClick1(wxCommandEvent& event);
    void lewoClick1(wxCommandEvent& event);
    void tryb_pracySelected(wxCommandEvent& event);
    void rpmTextEnter(wxCommandEvent& event);
    void rpmSpinUp(wxSpinEvent& event);
    void rpmSpinDown(wxSpinEvent& event);
    // GTK's spin control reports a step after it has changed its value, and
    // reports nothing for a step refused at an end of the range.
    void rpmChanged(wxSpinEvent& event);
    void OnCharHook(wxKeyEvent& event);

    // Starts the motor: direction request, then the step-period request.
    void turn(int direction);
    // Writes the speed that RPM value `rpmValue` really gives into oblicz_rpm.
    void showAchievableSpeed(int rpmValue);
    // Reads liczba_krokow, for the commands that read it only at an RPM above 0.
    ostrevan::ReadSteps readSteps() const;

    wxDECLARE_EVENT_TABLE();
};

// 1 when `device` is not null; otherwise shows the no-device box, waits until
// the operator closes it and returns 0.
int czy_jest_polaczenie(usb_dev_handle* device);
