// The Lumivor dialog built in this process under a private X server: its
// window, its controls and their order, fonts and geometry under this
// toolkit, and the Tab order driven by real key presses.
#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/toplevel.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "Accessibility.h"
#include "GtkLookups.h"
#include "Layout.h"
#include "LayoutChecks.h"
#include "LumivorDlg.h"
#include "Measuring.h"
#include "USBfun.h"
#include "WxTest.h"
#include "XSession.h"

namespace {

using namespace std::chrono_literals;
using harness::boxOf;
using harness::gtkNaturalSize;
using harness::pumpUntil;
using harness::utf8;
namespace layout = lumivor::layout;

class LumivorDialog : public harness::DialogTest<LumivorDlg> {
protected:
    void SetUp() override
    {
        handle = nullptr;
        dialog = new LumivorDlg(nullptr, 1, L"AVR - USB", wxDefaultPosition, wxDefaultSize,
                                LumivorDlg_STYLE);
    }
};

TEST_F(LumivorDialog, Window)
{
    EXPECT_EQ(dialog->GetId(), 1);
    EXPECT_EQ(dialog->GetName(), "dialog");
    EXPECT_EQ(dialog->GetTitle(), "AVR - USB");
    EXPECT_EQ(dialog->GetParent(), nullptr);
    EXPECT_FALSE(dialog->GetIcon().IsOk());
    // The toolkit adds wxTAB_TRAVERSAL to every dialog itself.
    EXPECT_EQ(dialog->GetWindowStyleFlag() & ~wxTAB_TRAVERSAL,
              wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxDIALOG_NO_PARENT);

    show();
    // Centred on the screen in both directions.
    const wxRect screen = wxDisplay(0u).GetGeometry();
    const wxRect outer = dialog->GetRect();
    EXPECT_NEAR(outer.x, screen.x + (screen.width - outer.width) / 2, 1);
    EXPECT_NEAR(outer.y, screen.y + (screen.height - outer.height) / 2, 1);
}

// The five members in the order of creation, each with its identifier,
// window name, label, place and initial state.
TEST_F(LumivorDialog, Controls)
{
    struct Row {
        wxControl* control;
        int id;
        const char* name;
        const char* label; // UTF-8 (u8 literals)
    };
    const Row rows[] = {
        {dialog->WxStaticText1, 1006, "WxStaticText1", "STEROWNIK AVR - USB"},
        {dialog->OUT4_box, 1005, "OUT4_box", u8"wyjście A+"},
        {dialog->OUT3_box, 1004, "OUT3_box", u8"wyjście A-"},
        {dialog->OUT2_box, 1003, "OUT2_box", u8"wyjście B+"},
        {dialog->OUT1_box, 1002, "OUT1_box", u8"wyjście B-"},
    };

    const wxWindowList& children = dialog->GetChildren();
    ASSERT_EQ(children.size(), std::size(rows));
    auto child = children.begin();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.control, nullptr);
        EXPECT_EQ(*child++, row.control) << "created out of order";
        EXPECT_EQ(row.control->GetId(), row.id);
        EXPECT_EQ(row.control->GetName(), row.name);
        EXPECT_EQ(row.control->GetLabel(), utf8(row.label));
    }

    EXPECT_EQ(dialog->WxStaticText1->GetWindowStyleFlag() & wxALIGN_MASK, 0);
    for (wxCheckBox* box :
         {dialog->OUT4_box, dialog->OUT3_box, dialog->OUT2_box, dialog->OUT1_box}) {
        SCOPED_TRACE(box->GetName().utf8_string());
        EXPECT_FALSE(box->Is3State());
        EXPECT_FALSE(box->GetValue()) << "every box starts cleared";
    }
}

TEST_F(LumivorDialog, EveryControlHasTheControlFont)
{
    const wxFont expected = ui::controlFont(8);
    for (wxWindow* control : dialog->GetChildren()) {
        SCOPED_TRACE(control->GetName().utf8_string());
        const wxFont font = control->GetFont();
        EXPECT_EQ(font.GetPointSize(), 8);
        EXPECT_EQ(font.GetStyle(), wxFONTSTYLE_NORMAL);
        EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_NORMAL);
        EXPECT_FALSE(font.GetUnderlined());
        EXPECT_EQ(font.GetFaceName(), ui::controlFaceName());
        EXPECT_EQ(font, expected);
    }
}

// Under GTK, at whatever text size the toolkit runs: every control at least
// as large as GTK asks for it, inside the client area, none over another, in
// the original arrangement; at the default text size, where the end-to-end
// tests click.
TEST_F(LumivorDialog, EverythingFullyVisible)
{
    show();
    layout::Geometry g;
    g.heading = boxOf(dialog->WxStaticText1);
    g.out4 = boxOf(dialog->OUT4_box);
    g.out3 = boxOf(dialog->OUT3_box);
    g.out2 = boxOf(dialog->OUT2_box);
    g.out1 = boxOf(dialog->OUT1_box);
    const wxSize client = dialog->GetClientSize();
    g.client = {client.x, client.y};
    const layout::Measures needs{
        gtkNaturalSize(dialog->WxStaticText1), gtkNaturalSize(dialog->OUT4_box),
        gtkNaturalSize(dialog->OUT3_box),      gtkNaturalSize(dialog->OUT2_box),
        gtkNaturalSize(dialog->OUT1_box),
    };
    std::string faults;
    for (const std::string& fault : lumivor::test::layoutFaults(g, needs))
        faults += "\n  " + fault;
    EXPECT_TRUE(faults.empty()) << faults;

    const char* scale = std::getenv("GDK_DPI_SCALE");
    if (scale == nullptr || std::string(scale) == "1") {
        EXPECT_TRUE(g.heading == layout::kReference.heading);
        EXPECT_TRUE(g.out4 == layout::kReference.out4);
        EXPECT_TRUE(g.out3 == layout::kReference.out3);
        EXPECT_TRUE(g.out2 == layout::kReference.out2);
        EXPECT_TRUE(g.out1 == layout::kReference.out1);
        EXPECT_TRUE(g.client == layout::kReference.client)
            << g.client.width << "x" << g.client.height;
    }
}

// The keyboard starts on the lowest box, where the start-up puts it; Tab runs
// upward from there and wraps around, past the heading.
TEST_F(LumivorDialog, TabOrderFromTheLowestBoxUpward)
{
    ui::focusFirstControl(dialog);
    const harness::Window window = show();
    x.focus(window);
    ASSERT_TRUE(pumpUntil([&] { return dialog->IsActive(); }, 10s)) << "dialog never got focus";
    pumpUntil([&] { return wxWindow::FindFocus() != nullptr; }, 5s);
    wxWindow* first = wxWindow::FindFocus();
    ASSERT_EQ(first, dialog->OUT4_box)
        << "the keyboard starts on " << (first ? first->GetName() : wxString("nothing"));

    for (wxWindow* next :
         {static_cast<wxWindow*>(dialog->OUT3_box), static_cast<wxWindow*>(dialog->OUT2_box),
          static_cast<wxWindow*>(dialog->OUT1_box), static_cast<wxWindow*>(dialog->OUT4_box)}) {
        x.key("Tab");
        const bool moved = pumpUntil([&] { return wxWindow::FindFocus() == next; }, 5s);
        wxWindow* focus = wxWindow::FindFocus();
        EXPECT_TRUE(moved) << "Tab should reach " << next->GetName() << ", focus is on "
                           << (focus ? focus->GetName() : wxString("nothing"));
        if (!moved)
            break;
    }
}

TEST_F(LumivorDialog, ClosingDestroysTheDialog)
{
    show();
    expectCloseDestroysTheDialog();
}

} // namespace
