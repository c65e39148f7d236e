// The output switch dialog's controls as CreateGUIControls builds them, and
// what screen readers learn of them, apart from the layout and the handlers:
// the benchmark's floor, which links no USB, shows the very same controls.
#include "Accessibility.h"
#include "Layout.h"
#include "LumivorDlg.h"
#include "Measuring.h"
#include "Placement.h"

namespace layout = lumivor::layout;

void LumivorDlg::createControls(wxWindow* dialog, LumivorDlg* into)
{
    const layout::Geometry& start = layout::kReference;

    ui::keep(into, &LumivorDlg::WxStaticText1,
             ui::label(dialog, ID_WXSTATICTEXT1, L"STEROWNIK AVR - USB", start.heading,
                       L"WxStaticText1"));

    ui::keep(into, &LumivorDlg::OUT4_box,
             ui::checkBox(dialog, ID_OUT4_BOX, L"wyjście A+", start.out4, L"OUT4_box"));

    ui::keep(into, &LumivorDlg::OUT3_box,
             ui::checkBox(dialog, ID_OUT3_BOX, L"wyjście A-", start.out3, L"OUT3_box"));

    ui::keep(into, &LumivorDlg::OUT2_box,
             ui::checkBox(dialog, ID_OUT2_BOX, L"wyjście B+", start.out2, L"OUT2_box"));

    ui::keep(into, &LumivorDlg::OUT1_box,
             ui::checkBox(dialog, ID_OUT1_BOX, L"wyjście B-", start.out1, L"OUT1_box"));
}

void LumivorDlg::describeControls(wxWindow* dialog)
{
    // For screen readers: the heading labels none of the boxes, which keep
    // their own texts as their names.
    ui::describeForReaders(dialog, {});
}
