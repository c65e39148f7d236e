// The Lumivor dialog built in this process under a private X server: its
// window, its controls and their order, fonts and geometry under this
// toolkit, and the Tab order driven by real key presses.
#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/toplevel.h>

#include <chrono>

#include "Harness.h"
#include "Layout.h"
#include "LumivorDlg.h"
#include "USBfun.h"
#include "UiCommon.h"
#include "WxTest.h"

namespace {

using namespace std::chrono_literals;
using harness::pumpUntil;
using harness::utf8;

class LumivorDialog : public harness::DialogTest<LumivorDlg> {
protected:
    void SetUp() override
    {
        handle = nullptr;
        dialog = new LumivorDlg(nullptr, 1, L"AVR - USB", wxDefaultPosition, wxDefaultSize,
                                LumivorDlg_STYLE);
    }

    // Shows the dialog and waits until the X server has it mapped.
    harness::Window show()
    {
        dialog->Show(true);
        std::optional<harness::Window> window;
        pumpUntil(
            [&] {
                auto found = x.windows("AVR - USB");
                if (!found.empty())
                    window = found.front();
                return window.has_value() && dialog->GetClientSize().x > 0;
            },
            10s);
        if (!window)
            ADD_FAILURE() << "the dialog never appeared on the X server";
        return window.value_or(harness::Window{});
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
        lumivor::layout::Rect place;
    };
    const Row rows[] = {
        {dialog->WxStaticText1, 1006, "WxStaticText1", "STEROWNIK AVR - USB", {8, 7, -1, -1}},
        {dialog->OUT4_box, 1005, "OUT4_box", u8"wyjście A+", {16, 128, 97, 17}},
        {dialog->OUT3_box, 1004, "OUT3_box", u8"wyjście A-", {16, 96, 97, 17}},
        {dialog->OUT2_box, 1003, "OUT2_box", u8"wyjście B+", {16, 64, 97, 17}},
        {dialog->OUT1_box, 1002, "OUT1_box", u8"wyjście B-", {16, 32, 97, 17}},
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
        EXPECT_EQ(row.control->GetPosition(), wxPoint(row.place.x, row.place.y));
        if (row.place.width > 0) {
            EXPECT_GE(row.control->GetSize().x, row.place.width);
            EXPECT_GE(row.control->GetSize().y, row.place.height);
        }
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

// Every control lies inside the client area at a size that shows all of it,
// in the same arrangement from the top: heading, B-, B+, A-, A+.
TEST_F(LumivorDialog, EverythingFullyVisible)
{
    show();
    const wxRect client(dialog->GetClientSize());
    for (wxWindow* control : dialog->GetChildren()) {
        SCOPED_TRACE(control->GetName().utf8_string());
        const wxRect rect = control->GetRect();
        EXPECT_TRUE(client.Contains(rect))
            << "control " << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height
            << " outside client area " << client.width << "x" << client.height;
        const wxSize best = control->GetBestSize();
        EXPECT_GE(rect.width, best.x) << "label cut off";
        EXPECT_GE(rect.height, best.y) << "label cut off";
    }
    const wxWindow* topToBottom[] = {dialog->WxStaticText1, dialog->OUT1_box, dialog->OUT2_box,
                                     dialog->OUT3_box, dialog->OUT4_box};
    for (std::size_t i = 1; i < std::size(topToBottom); ++i) {
        EXPECT_LE(topToBottom[i - 1]->GetRect().GetBottom(), topToBottom[i]->GetRect().GetTop())
            << topToBottom[i - 1]->GetName() << " overlaps " << topToBottom[i]->GetName();
    }
}

// The keyboard starts on the lowest box; Tab runs upward from there and wraps
// around, past the heading.
TEST_F(LumivorDialog, TabOrderFromTheLowestBoxUpward)
{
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
