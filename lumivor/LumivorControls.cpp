// The output switch dialog's controls as CreateGUIControls builds them, and
// what screen readers learn of them: apart from the dialog's layout and its
// handlers, so that a window without USB (the benchmark's floor) can show the
// very same controls.
#include "Accessibility.h"
#include "Layout.h"
#include "LumivorDlg.h"
#include "Measuring.h"
#include "Placement.h"

namespace layout = lumivor::layout;

LumivorDlg::Controls LumivorDlg::createControls(wxWindow* dialog)
{
    Controls c;
    const layout::Geometry& start = layout::kReference;

    c.WxStaticText1 = new wxStaticText(dialog, ID_WXSTATICTEXT1, L"STEROWNIK AVR - USB",
                                       ui::at(start.heading), wxDefaultSize, 0, L"WxStaticText1");
    c.WxStaticText1->SetFont(ui::controlFont(8));

    c.OUT4_box = new wxCheckBox(dialog, ID_OUT4_BOX, L"wyjście A+", ui::at(start.out4),
                                ui::sizeOf(start.out4), 0, wxDefaultValidator, L"OUT4_box");
    c.OUT4_box->SetFont(ui::controlFont(8));

    c.OUT3_box = new wxCheckBox(dialog, ID_OUT3_BOX, L"wyjście A-", ui::at(start.out3),
                                ui::sizeOf(start.out3), 0, wxDefaultValidator, L"OUT3_box");
    c.OUT3_box->SetFont(ui::controlFont(8));

    c.OUT2_box = new wxCheckBox(dialog, ID_OUT2_BOX, L"wyjście B+", ui::at(start.out2),
                                ui::sizeOf(start.out2), 0, wxDefaultValidator, L"OUT2_box");
    c.OUT2_box->SetFont(ui::controlFont(8));

    c.OUT1_box = new wxCheckBox(dialog, ID_OUT1_BOX, L"wyjście B-", ui::at(start.out1),
                                ui::sizeOf(start.out1), 0, wxDefaultValidator, L"OUT1_box");
    c.OUT1_box->SetFont(ui::controlFont(8));

    return c;
}

void LumivorDlg::describeControls(wxWindow* dialog, const Controls& WXUNUSED(controls))
{
    // For screen readers: the heading labels none of the boxes, which keep
    // their own texts as their names.
    ui::describeForReaders(dialog, {});
}
