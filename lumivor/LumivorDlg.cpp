#include "LumivorDlg.h"

#include <wx/gdicmn.h>
#include <wx/icon.h>

#include "Layout.h"
#include "OutputPattern.h"
#include "USBfun.h"
#include "UiCommon.h"

// clang-format off
wxBEGIN_EVENT_TABLE(LumivorDlg, wxDialog)
    EVT_CLOSE(LumivorDlg::OnClose)
    EVT_CHECKBOX(ID_OUT4_BOX, LumivorDlg::OUT4_boxClick)
    EVT_CHECKBOX(ID_OUT3_BOX, LumivorDlg::OUT3_boxClick)
    EVT_CHECKBOX(ID_OUT2_BOX, LumivorDlg::OUT2_boxClick)
    EVT_CHECKBOX(ID_OUT1_BOX, LumivorDlg::OUT1_boxClick)
wxEND_EVENT_TABLE();
// clang-format on

namespace {

wxPoint position(const lumivor::layout::Rect& rect)
{
    return wxPoint(rect.x, rect.y);
}

// The nominal size, grown to what the toolkit needs to show the whole label:
// the geometry was drawn for another toolkit port and its fonts.
wxSize fittingSize(wxWindow* control, const lumivor::layout::Rect& rect)
{
    wxSize size(rect.width, rect.height);
    size.IncTo(control->GetBestSize());
    return size;
}

} // namespace

LumivorDlg::LumivorDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                       const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    CreateGUIControls();
}

LumivorDlg::~LumivorDlg() = default;

void LumivorDlg::CreateGUIControls()
{
    namespace layout = lumivor::layout;

    SetTitle(L"AVR - USB");
    SetIcon(wxNullIcon);
    SetSize(layout::kDialogX, layout::kDialogY, layout::kDialogWidth, layout::kDialogHeight);
    Center();

    WxStaticText1 =
        new wxStaticText(this, ID_WXSTATICTEXT1, L"STEROWNIK AVR - USB", position(layout::kHeading),
                         wxDefaultSize, 0, L"WxStaticText1");
    WxStaticText1->SetFont(ui::controlFont(layout::kFontPoints));

    struct BoxRow {
        wxCheckBox*& member;
        int id;
        const wchar_t* label;
        const layout::Rect& rect;
        const wchar_t* name;
    };
    const BoxRow rows[] = {
        {OUT4_box, ID_OUT4_BOX, L"wyjście A+", layout::kOut4Box, L"OUT4_box"},
        {OUT3_box, ID_OUT3_BOX, L"wyjście A-", layout::kOut3Box, L"OUT3_box"},
        {OUT2_box, ID_OUT2_BOX, L"wyjście B+", layout::kOut2Box, L"OUT2_box"},
        {OUT1_box, ID_OUT1_BOX, L"wyjście B-", layout::kOut1Box, L"OUT1_box"},
    };
    for (const BoxRow& row : rows) {
        row.member = new wxCheckBox(this, row.id, row.label, position(row.rect),
                                    wxSize(row.rect.width, row.rect.height), 0, wxDefaultValidator,
                                    row.name);
        row.member->SetFont(ui::controlFont(layout::kFontPoints));
        row.member->SetSize(fittingSize(row.member, row.rect));
    }

    // Under a toolkit whose controls need more room than the nominal sizes,
    // grow the client area so that every control stays fully visible, and
    // centre the dialog again.
    wxRect used;
    for (wxWindow* child : GetChildren())
        used.Union(child->GetRect());
    wxSize client = GetClientSize();
    wxSize needed(used.GetRight() + 1 + layout::kMargin, used.GetBottom() + 1 + layout::kMargin);
    if (needed.x > client.x || needed.y > client.y) {
        client.IncTo(needed);
        SetClientSize(client);
        Center();
    }

    // GTK places the first keyboard focus before the toolkit has handed it the
    // order of creation, and then picks the topmost box; start the keyboard
    // where that order starts, on the lowest box.
    OUT4_box->SetFocus();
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
    lumivor::Outputs outputs;
    outputs.aPlus = OUT4_box->GetValue();
    outputs.bPlus = OUT2_box->GetValue();
    outputs.aMinus = OUT3_box->GetValue();
    outputs.bMinus = OUT1_box->GetValue();
    const int pattern = lumivor::outputPattern(outputs);

    if (!ui::boardAttached(handle, ui::kNoDeviceAtStartText))
        return;
    wyslij_instrukcje(lumivor::kOutputPatternRequest, pattern, handle);
}
