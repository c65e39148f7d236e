#include "SterownikDlg.h"

#include <wx/arrstr.h>
#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>

#include "Accessibility.h"
#include "Actions.h"
#include "Layout.h"
#include "Motor.h"
#include "Protocol.h"
#include "Send.h"
#include "UiCommon.h"

// The picture SterownikDlg_WxStaticBitmap1_XPM, decoded at build time.
#include "SterownikDlg_WxStaticBitmap1_Pixels.h"

int czy_jest_polaczenie(usb_dev_handle* device)
{
    return ui::boardAttached(device, ui::kNoDeviceForCommandText) ? 1 : 0;
}

namespace {

// What a reader says for the slider's position: the position and the servo
// value the board receives for it, "50 (2250)".
wxString servoValueText(int position)
{
    return wxString::Format(L"%d (%d)", position, protocol::servoValue(position));
}

} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(SterownikDlg, wxDialog)
    EVT_CLOSE(SterownikDlg::OnClose)
    EVT_COMMAND_SCROLL(ID_SERWO, SterownikDlg::SerwoScroll1)
    EVT_BUTTON(ID_STOP, SterownikDlg::stopClick)
    EVT_BUTTON(ID_PRAWO, SterownikDlg::prawoClick1)
    EVT_BUTTON(ID_LEWO, SterownikDlg::lewoClick1)
    EVT_CHOICE(ID_TRYB_PRACY, SterownikDlg::tryb_pracySelected)
    EVT_TEXT_ENTER(ID_RPM, SterownikDlg::rpmTextEnter)
    EVT_SPIN_UP(ID_RPM, SterownikDlg::rpmSpinUp)
    EVT_SPIN_DOWN(ID_RPM, SterownikDlg::rpmSpinDown)
    // What GTK's spin control sends instead of the two above.
    EVT_SPINCTRL(ID_RPM, SterownikDlg::rpmChanged)
    EVT_CHAR_HOOK(SterownikDlg::OnCharHook)
wxEND_EVENT_TABLE();
// clang-format on

SterownikDlg::SterownikDlg(wxWindow* parent, wxWindowID id, const wxString& title,
                           const wxPoint& position, const wxSize& size, long style)
    : wxDialog(parent, id, title, position, size, style)
{
    CreateGUIControls();
}

SterownikDlg::~SterownikDlg() = default;

void SterownikDlg::CreateGUIControls()
{
    SetTitle(L"Ostrevan");
    SetIcon(wxNullIcon);
    SetSize(8, 8, 320, 283, wxSIZE_AUTO);
    Center(wxBOTH);

    // The controls are created where they sit on a default desktop;
    // arrangeControls() then moves them to where this desktop's fonts and
    // theme need them.
    const layout::Geometry& start = layout::kReference;

    WxStaticText7 = new wxStaticText(this, ID_WXSTATICTEXT7, L"Serwomechanizm:",
                                     ui::at(start.servoLabel), wxDefaultSize, 0, L"WxStaticText7");
    WxStaticText7->SetFont(ui::controlFont(8));

    Serwo = new wxSlider(this, ID_SERWO, 0, 0, 100, ui::at(start.servo), ui::sizeOf(start.servo),
                         wxSL_HORIZONTAL | wxSL_SELRANGE, wxDefaultValidator, L"Serwo");
    Serwo->SetRange(0, 100);
    Serwo->SetValue(0);
    Serwo->SetFont(ui::controlFont(8));

    stop = new wxButton(this, ID_STOP, L"stop", ui::at(start.stop), ui::sizeOf(start.stop), 0,
                        wxDefaultValidator, L"stop");
    stop->SetFont(ui::controlFont(8));

    prawo = new wxButton(this, ID_PRAWO, L">>", ui::at(start.prawo), ui::sizeOf(start.prawo), 0,
                         wxDefaultValidator, L"prawo");
    prawo->SetFont(ui::controlFont(8));

    lewo = new wxButton(this, ID_LEWO, L"<<", ui::at(start.lewo), ui::sizeOf(start.lewo), 0,
                        wxDefaultValidator, L"lewo");
    lewo->SetFont(ui::controlFont(8));

    // The image only lends the picture's pixels to the bitmap, which copies
    // them; the toolkit reads static data and never writes it.
    const wxImage WxStaticBitmap1_IMAGE(
        SterownikDlg_WxStaticBitmap1_WIDTH, SterownikDlg_WxStaticBitmap1_HEIGHT,
        const_cast<unsigned char*>(SterownikDlg_WxStaticBitmap1_RGB),
        const_cast<unsigned char*>(SterownikDlg_WxStaticBitmap1_ALPHA), true);
    wxBitmap WxStaticBitmap1_BITMAP(WxStaticBitmap1_IMAGE);
    WxStaticBitmap1 = new wxStaticBitmap(this, ID_WXSTATICBITMAP1, WxStaticBitmap1_BITMAP,
                                         ui::at(start.picture), ui::sizeOf(start.picture), 0);
    WxStaticBitmap1->Enable(false);
    WxStaticBitmap1->SetFont(ui::controlFont(8));

    WxStaticText6 = new wxStaticText(this, ID_WXSTATICTEXT6, L"tryb pracy:",
                                     ui::at(start.modeLabel), wxDefaultSize, 0, L"WxStaticText6");
    WxStaticText6->SetFont(ui::controlFont(8));

    WxStaticText5 = new wxStaticText(this, ID_WXSTATICTEXT5, L"liczba kroków na pełny obrót:",
                                     ui::at(start.stepsLabel), wxDefaultSize, 0, L"WxStaticText5");
    WxStaticText5->SetFont(ui::controlFont(8));

    WxStaticText4 = new wxStaticText(this, ID_WXSTATICTEXT4, L"rzeczywiste",
                                     ui::at(start.actualLabel), wxDefaultSize, 0, L"WxStaticText4");
    WxStaticText4->SetFont(ui::controlFont(8));

    WxStaticText3 = new wxStaticText(this, ID_WXSTATICTEXT3, L"ustawione", ui::at(start.setLabel),
                                     wxDefaultSize, 0, L"WxStaticText3");
    WxStaticText3->SetFont(ui::controlFont(8));

    WxStaticText2 = new wxStaticText(this, ID_WXSTATICTEXT2, L"{", ui::at(start.brace),
                                     wxDefaultSize, 0, L"WxStaticText2");
    WxStaticText2->SetFont(ui::controlFont(20));

    WxStaticText1 = new wxStaticText(this, ID_WXSTATICTEXT1, L"RPM", ui::at(start.rpmLabel),
                                     wxDefaultSize, 0, L"WxStaticText1");
    WxStaticText1->SetFont(ui::controlFont(8));

    wxArrayString arrayStringFor_tryb_pracy;
    arrayStringFor_tryb_pracy.Add(L"pełnokrokowy");
    arrayStringFor_tryb_pracy.Add(L"półkrokowy");
    arrayStringFor_tryb_pracy.Add(L"falowy");
    tryb_pracy = new wxChoice(this, ID_TRYB_PRACY, ui::at(start.mode), ui::sizeOf(start.mode),
                              arrayStringFor_tryb_pracy, 0, wxDefaultValidator, L"tryb_pracy");
    tryb_pracy->SetFont(ui::controlFont(8));
    tryb_pracy->SetSelection(0);

    oblicz_rpm = new wxTextCtrl(this, ID_OBLICZ_RPM, L"0", ui::at(start.speed),
                                ui::sizeOf(start.speed), 0, wxDefaultValidator, L"oblicz_rpm");
    oblicz_rpm->SetFont(ui::controlFont(8));

    liczba_krokow = new wxSpinCtrl(this, ID_LICZBA_KROKOW, L"48", ui::at(start.steps),
                                   ui::sizeOf(start.steps), wxSP_ARROW_KEYS, 0, 100, 48);
    liczba_krokow->SetFont(ui::controlFont(8));

    // GTK's spin control reports Enter only with wxTE_PROCESS_ENTER.
    rpm = new wxSpinCtrl(this, ID_RPM, L"0", ui::at(start.rpm), ui::sizeOf(start.rpm),
                         wxSP_ARROW_KEYS | wxTE_PROCESS_ENTER, 0, 100, 0);
    rpm->SetFont(ui::controlFont(8));

    arrangeControls();

    // For screen readers: each field is named by the texts beside it (the
    // RPM field and the speed display share "RPM" and have the brace's two
    // words), the motor buttons say what they do, the brace and the picture
    // are decoration.
    ui::describeForReaders(this,
                           {
                               {Serwo, {WxStaticText7}, nullptr, ui::Role::Control, servoValueText},
                               {stop, {}, L"zatrzymanie silnika"},
                               {prawo, {}, L"obrót w prawo"},
                               {lewo, {}, L"obrót w lewo"},
                               {WxStaticBitmap1, {}, nullptr, ui::Role::Decoration},
                               {WxStaticText2, {}, nullptr, ui::Role::Decoration},
                               {tryb_pracy, {WxStaticText6}},
                               {oblicz_rpm, {WxStaticText1, WxStaticText3}},
                               {liczba_krokow, {WxStaticText5}},
                               {rpm, {WxStaticText1, WxStaticText4}},
                           });
}

void SterownikDlg::arrangeControls()
{
    const layout::Measures measures{
        ui::naturalSize(WxStaticText7), ui::naturalSize(Serwo),
        ui::naturalSize(stop),          ui::naturalSize(prawo),
        ui::naturalSize(lewo),          ui::naturalSize(WxStaticText6),
        ui::naturalSize(WxStaticText5), ui::naturalSize(WxStaticText4),
        ui::naturalSize(WxStaticText3), ui::naturalSize(WxStaticText2),
        ui::naturalSize(WxStaticText1), ui::naturalSize(tryb_pracy),
        ui::naturalSize(oblicz_rpm),    ui::naturalSize(liczba_krokow),
        ui::naturalSize(rpm),
    };
    const layout::Geometry g = layout::arrange(measures);
    ui::place(WxStaticText7, g.servoLabel);
    ui::place(Serwo, g.servo);
    ui::place(stop, g.stop);
    ui::place(prawo, g.prawo);
    ui::place(lewo, g.lewo);
    ui::place(WxStaticBitmap1, g.picture);
    ui::place(WxStaticText6, g.modeLabel);
    ui::place(WxStaticText5, g.stepsLabel);
    ui::place(WxStaticText4, g.actualLabel);
    ui::place(WxStaticText3, g.setLabel);
    ui::place(WxStaticText2, g.brace);
    ui::place(WxStaticText1, g.rpmLabel);
    ui::place(tryb_pracy, g.mode);
    ui::place(oblicz_rpm, g.speed);
    ui::place(liczba_krokow, g.steps);
    ui::place(rpm, g.rpm);
    ui::fitClientArea(this, g.client);
}

void SterownikDlg::OnClose(wxCloseEvent& WXUNUSED(event))
{
    Destroy();
}

void SterownikDlg::SerwoScroll1(wxScrollEvent& WXUNUSED(event))
{
    if (czy_jest_polaczenie(handle) == 0)
        return;
    usbfun::send(actions::moveServo(Serwo->GetValue()), handle);
}

void SterownikDlg::stopClick(wxCommandEvent& WXUNUSED(event))
{
    if (czy_jest_polaczenie(handle) == 0)
        return;
    usbfun::send(actions::stop(), handle);
}

void SterownikDlg::prawoClick1(wxCommandEvent& WXUNUSED(event))
{
    turn(protocol::kRight);
}

void SterownikDlg::lewoClick1(wxCommandEvent& WXUNUSED(event))
{
    turn(protocol::kLeft);
}

void SterownikDlg::turn(int direction)
{
    const int rpmValue = rpm->GetValue();
    const int mode = tryb_pracy->GetSelection();
    // With RPM 0 the motor stands whatever the steps control says.
    const int steps = rpmValue != 0 ? liczba_krokow->GetValue() : 0;
    const auto requests = actions::turn(direction, rpmValue, steps, mode);
    if (czy_jest_polaczenie(handle) == 0)
        return;
    usbfun::send(requests, handle);
}

void SterownikDlg::tryb_pracySelected(wxCommandEvent& WXUNUSED(event))
{
    if (czy_jest_polaczenie(handle) == 0)
        return;
    usbfun::send(actions::selectMode(tryb_pracy->GetSelection()), handle);
}

void SterownikDlg::showAchievableSpeed(int rpmValue)
{
    const int mode = tryb_pracy->GetSelection();
    const int steps = rpmValue != 0 ? liczba_krokow->GetValue() : 0;
    oblicz_rpm->Clear();
    oblicz_rpm->WriteText(wxString::FromUTF8(motor::achievableSpeedText(rpmValue, steps, mode)));
}

void SterownikDlg::rpmTextEnter(wxCommandEvent& WXUNUSED(event))
{
    const int value = rpm->GetValue();
    showAchievableSpeed(value);
    // With wxTE_PROCESS_ENTER the toolkit takes Enter before GTK's spin
    // control commits what was typed: GetValue() reads the typed text within
    // the range, while the field still shows the text as typed and its - and
    // + buttons the value before. Committing the value makes the field show
    // what it holds, as leaving the field does.
    rpm->SetValue(value);
}

// A step event that comes before the control applies the step: the control
// still holds the value before it, and at an end of the range it stays there.
void SterownikDlg::rpmSpinUp(wxSpinEvent& WXUNUSED(event))
{
    showAchievableSpeed(motor::valueAfterStep(rpm->GetValue(), +1, rpm->GetMin(), rpm->GetMax()));
}

void SterownikDlg::rpmSpinDown(wxSpinEvent& WXUNUSED(event))
{
    showAchievableSpeed(motor::valueAfterStep(rpm->GetValue(), -1, rpm->GetMin(), rpm->GetMax()));
}

void SterownikDlg::rpmChanged(wxSpinEvent& WXUNUSED(event))
{
    showAchievableSpeed(rpm->GetValue());
}

// An arrow key that would step the RPM control past an end of its range
// changes nothing under GTK, so the control reports nothing; the display
// still follows that step, as it does every other one.
void SterownikDlg::OnCharHook(wxKeyEvent& event)
{
    if (FindFocus() == rpm) {
        const int key = event.GetKeyCode();
        const int value = rpm->GetValue();
        wxSpinEvent step;
        if ((key == WXK_UP || key == WXK_NUMPAD_UP) && value == rpm->GetMax())
            rpmSpinUp(step);
        else if ((key == WXK_DOWN || key == WXK_NUMPAD_DOWN) && value == rpm->GetMin())
            rpmSpinDown(step);
    }
    event.Skip();
}
