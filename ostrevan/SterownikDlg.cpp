#include "SterownikDlg.h"

#include <wx/icon.h>

#include "Actions.h"
#include "Layout.h"
#include "Measuring.h"
#include "Messages.h"
#include "Motor.h"
#include "Placement.h"
#include "Protocol.h"
#include "Send.h"
#include "SterownikRequests.h"

int czy_jest_polaczenie(usb_dev_handle* device)
{
    return ui::boardAttached(device, ui::kNoDeviceForCommandText) ? 1 : 0;
}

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
    // theme need them. Readers learn of them once they are in place.
    createControls(this, this);
    arrangeControls();
    describeControls(this);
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
    const auto requests = ostrevan::turnRequests(direction, rpmValue, mode, readSteps());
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
    const std::string text = ostrevan::speedText(rpmValue, mode, readSteps());
    oblicz_rpm->Clear();
    oblicz_rpm->WriteText(wxString::FromUTF8(text));
}

ostrevan::ReadSteps SterownikDlg::readSteps() const
{
    return [this] { return liczba_krokow->GetValue(); };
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
