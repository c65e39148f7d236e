#include "LumivorDlg.h"

#include <wx/icon.h>

#include "Layout.h"
#include "LumivorRequests.h"
#include "Measuring.h"
#include "Messages.h"
#include "Placement.h"
#include "Send.h"
#include "USBfun.h"

// clang-format off
wxBEGIN_EVENT_TABLE(LumivorDlg, wxDialog)
    EVT_CLOSE(LumivorDlg::OnClose)
    EVT_CHECKBOX(ID_OUT4_BOX, LumivorDlg::OUT4_boxClick)
    EVT_CHECKBOX(ID_OUT3_BOX, LumivorDlg::OUT3_boxClick)
    EVT_CHECKBOX(ID_OUT2_BOX, LumivorDlg::OUT2_boxClick)
    EVT_CHECKBOX(ID_OUT1_BOX, LumivorDlg::OUT1_boxClick)
wxEND_EVENT_TABLE();
// clang-format on

namespace layout = lumivor::layout;

LumivorDlg::LumivorDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                       const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    CreateGUIControls();
}

LumivorDlg::~LumivorDlg() = default;

void LumivorDlg::CreateGUIControls()
{
    SetTitle(L"AVR - USB");
    SetIcon(wxNullIcon);
    SetSize(15, 6, 176, 200, wxSIZE_AUTO);
    Center(wxBOTH);

    // The controls are created where they sit on a default desktop;
    // arrangeControls() then moves them to where this desktop's fonts and
    // theme need them. Readers learn of them once they are in place.
    createControls(this, this);
    arrangeControls();
    describeControls(this);
}

void LumivorDlg::arrangeControls()
{
    const layout::Measures measures{
        ui::naturalSize(WxStaticText1), ui::naturalSize(OUT4_box), ui::naturalSize(OUT3_box),
        ui::naturalSize(OUT2_box),      ui::naturalSize(OUT1_box),
    };
    const layout::Geometry g = layout::arrange(measures);
    ui::place(WxStaticText1, g.heading);
    ui::place(OUT4_box, g.out4);
    ui::place(OUT3_box, g.out3);
    ui::place(OUT2_box, g.out2);
    ui::place(OUT1_box, g.out1);
    ui::fitClientArea(this, g.client);
}

void LumivorDlg::OnClose(wxCloseEvent& WXUNUSED(event))
{
    Destroy();
}

void LumivorDlg::OUT4_boxClick(wxCommandEvent& WXUNUSED(event))
{
    sendOutputPattern();
}

void LumivorDlg::OUT3_boxClick(wxCommandEvent& WXUNUSED(event))
{
    sendOutputPattern();
}

void LumivorDlg::OUT2_boxClick(wxCommandEvent& WXUNUSED(event))
{
    sendOutputPattern();
}

void LumivorDlg::OUT1_boxClick(wxCommandEvent& WXUNUSED(event))
{
    sendOutputPattern();
}

// The clicked box already holds its new tick; it keeps it whatever happens
// here, so without a board the boxes may show a pattern that was never sent.
void LumivorDlg::sendOutputPattern()
{
    lumivor::Ticks ticks;
    ticks.out4 = OUT4_box->GetValue();
    ticks.out2 = OUT2_box->GetValue();
    ticks.out3 = OUT3_box->GetValue();
    ticks.out1 = OUT1_box->GetValue();

    if (!ui::boardAttached(handle, ui::kNoDeviceAtStartText))
        return;
    usbfun::send(lumivor::toggleRequest(ticks), handle);
}
