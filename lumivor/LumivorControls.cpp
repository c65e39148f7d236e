// The output switch dialog's controls as CreateGUIControls builds them, and
// what screen readers learn of them, apart from the layout and the handlers:
// the benchmark's floor, which links no USB, shows the very same controls.
#include "Accessibility.h"
#include "Layout.h"
#include "LumivorDlg.h"
#include "UiCommon.h"

namespace layout = lumivor::layout;

namespace {

// `control`, kept in its member of `into` when there is one.
template <typename Control>
Control* keep(LumivorDlg* into, Control* LumivorDlg::*member, Control* control)
{
    if (into != nullptr)
        into->*member = control;
    return control;
}

} // namespace

void LumivorDlg::createControls(wxWindow* dialog, LumivorDlg* into)
{
    const layout::Geometry& start = layout::kReference;

    auto* WxStaticText1 =
        keep(into, &LumivorDlg::WxStaticText1,
             new wxStaticText(dialog, ID_WXSTATICTEXT1, L"STEROWNIK AVR - USB",
                              ui::at(start.heading), wxDefaultSize, 0, L"WxStaticText1"));
    WxStaticText1->SetFont(ui::controlFont(8));

    auto* OUT4_box =
        keep(into, &LumivorDlg::OUT4_box,
             new wxCheckBox(dialog, ID_OUT4_BOX, L"wyjście A+", ui::at(start.out4),
                            ui::sizeOf(start.out4), 0, wxDefaultValidator, L"OUT4_box"));
    OUT4_box->SetFont(ui::controlFont(8));

    auto* OUT3_box =
        keep(into, &LumivorDlg::OUT3_box,
             new wxCheckBox(dialog, ID_OUT3_BOX, L"wyjście A-", ui::at(start.out3),
                            ui::sizeOf(start.out3), 0, wxDefaultValidator, L"OUT3_box"));
    OUT3_box->SetFont(ui::controlFont(8));

    auto* OUT2_box =
        keep(into, &LumivorDlg::OUT2_box,
             new wxCheckBox(dialog, ID_OUT2_BOX, L"wyjście B+", ui::at(start.out2),
                            ui::sizeOf(start.out2), 0, wxDefaultValidator, L"OUT2_box"));
    OUT2_box->SetFont(ui::controlFont(8));

    auto* OUT1_box =
        keep(into, &LumivorDlg::OUT1_box,
             new wxCheckBox(dialog, ID_OUT1_BOX, L"wyjście B-", ui::at(start.out1),
                            ui::sizeOf(start.out1), 0, wxDefaultValidator, L"OUT1_box"));
    OUT1_box->SetFont(ui::controlFont(8));
}

void LumivorDlg::describeControls(wxWindow* dialog)
{
    // For screen readers: the heading labels none of the boxes, which keep
    // their own texts as their names.
    ui::describeForReaders(dialog, {});
}
