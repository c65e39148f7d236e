// The controller dialog built in this process under a private X server: its
// window, its sixteen controls with their identifiers, names, texts, values,
// ranges and fonts, the picture, the geometry under GTK, the Tab order driven
// by real key presses, and the achievable-speed display driven by the RPM
// control's events. No board is needed: nothing here sends a request.
#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/settings.h>
#include <wx/toplevel.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "GtkLookups.h"
#include "Layout.h"
#include "LayoutChecks.h"
#include "Measuring.h"
#include "SterownikDlg.h"
#include "USBfun.h"
#include "WxTest.h"
#include "XSession.h"

// The picture's data, to check what the program compiles in.
#include "SterownikDlg_WxStaticBitmap1_XPM.xpm"

namespace {

using namespace std::chrono_literals;
using harness::boxOf;
using harness::focusedAmong;
using harness::gtkNaturalSize;
using harness::pumpUntil;
using harness::utf8;

const std::string kTitle = "Ostrevan";

std::string str(const wxString& text)
{
    return text.utf8_string();
}

// Whether the toolkit runs at the text size of a default desktop (96 dpi;
// GDK_SCALE only doubles the pixels, not the layout's units).
bool defaultTextSize()
{
    const char* scale = std::getenv("GDK_DPI_SCALE");
    return scale == nullptr || std::string(scale) == "1";
}

std::string describe(const wxRect& rect)
{
    return std::to_string(rect.x) + "," + std::to_string(rect.y) + " " +
           std::to_string(rect.width) + "x" + std::to_string(rect.height);
}

class SterownikDialog : public harness::DialogTest<SterownikDlg> {
protected:
    void SetUp() override
    {
        handle = nullptr;
        dialog = new SterownikDlg(nullptr, 1, L"Ostrevan", wxDefaultPosition, wxDefaultSize,
                                  SterownikDlg_STYLE);
    }

    // The sixteen members, in declaration order.
    std::vector<wxWindow*> members() const
    {
        return {dialog->WxStaticText7, dialog->Serwo,
                dialog->stop,          dialog->prawo,
                dialog->lewo,          dialog->WxStaticBitmap1,
                dialog->WxStaticText6, dialog->WxStaticText5,
                dialog->WxStaticText4, dialog->WxStaticText3,
                dialog->WxStaticText2, dialog->WxStaticText1,
                dialog->tryb_pracy,    dialog->oblicz_rpm,
                dialog->liczba_krokow, dialog->rpm};
    }
};

TEST_F(SterownikDialog, Window)
{
    EXPECT_EQ(dialog->GetId(), 1);
    EXPECT_EQ(dialog->GetName(), "dialog");
    EXPECT_EQ(dialog->GetTitle(), "Ostrevan");
    EXPECT_EQ(dialog->GetParent(), nullptr);
    EXPECT_FALSE(dialog->GetIcon().IsOk()) << "the dialog has no icon";
    const long style = dialog->GetWindowStyleFlag();
    for (long flag : {long(wxCAPTION), long(wxCLOSE_BOX), long(wxSYSTEM_MENU), long(wxMINIMIZE_BOX),
                      long(wxDIALOG_NO_PARENT)})
        EXPECT_EQ(style & flag, flag) << std::hex << "style flag 0x" << flag << " missing";
    EXPECT_EQ(style & wxRESIZE_BORDER, 0) << "the dialog must keep its size";
    EXPECT_EQ(style & wxMAXIMIZE_BOX, 0);
    EXPECT_FALSE(dialog->IsShown()) << "building the dialog does not show it";

    const harness::Window window = show();
    // Centred on the screen.
    const wxRect screen = wxDisplay(0u).GetGeometry();
    EXPECT_NEAR(window.x, screen.x + (screen.width - window.width) / 2, 1);
    EXPECT_NEAR(window.y, screen.y + (screen.height - window.height) / 2, 1);
}

struct MemberRow {
    int id;
    const char* name;
    const char* className;
};

// The members in creation order, which is also the order of the dialog's
// children: identifiers, window names (the picture and the two spin controls
// keep the toolkit's default names) and kinds.
TEST_F(SterownikDialog, MembersInCreationOrder)
{
    const MemberRow rows[] = {
        {1023, "WxStaticText7", "wxStaticText"},
        {1022, "Serwo", "wxSlider"},
        {1020, "stop", "wxButton"},
        {1018, "prawo", "wxButton"},
        {1017, "lewo", "wxButton"},
        {1016, "staticBitmap", "wxStaticBitmap"},
        {1013, "WxStaticText6", "wxStaticText"},
        {1012, "WxStaticText5", "wxStaticText"},
        {1011, "WxStaticText4", "wxStaticText"},
        {1010, "WxStaticText3", "wxStaticText"},
        {1009, "WxStaticText2", "wxStaticText"},
        {1008, "WxStaticText1", "wxStaticText"},
        {1007, "tryb_pracy", "wxChoice"},
        {1006, "oblicz_rpm", "wxTextCtrl"},
        {1003, "wxSpinCtrl", "wxSpinCtrl"},
        {1002, "wxSpinCtrl", "wxSpinCtrl"},
    };
    const std::vector<wxWindow*> controls = members();
    const wxWindowList& children = dialog->GetChildren();
    ASSERT_EQ(children.size(), std::size(rows));
    auto child = children.begin();
    for (std::size_t i = 0; i < std::size(rows); ++i, ++child) {
        SCOPED_TRACE(testing::Message() << "member " << i + 1 << " " << rows[i].name);
        ASSERT_NE(controls[i], nullptr);
        EXPECT_EQ(*child, controls[i]) << "children are not in member order";
        EXPECT_EQ(controls[i]->GetId(), rows[i].id);
        EXPECT_EQ(str(controls[i]->GetName()), rows[i].name);
        EXPECT_TRUE(controls[i]->IsKindOf(wxClassInfo::FindClass(rows[i].className)));
        EXPECT_EQ(controls[i]->GetParent(), dialog);
    }
    EXPECT_EQ(dialog->FindWindow(1003), dialog->liczba_krokow);
    EXPECT_EQ(dialog->FindWindow(1002), dialog->rpm);
}

TEST_F(SterownikDialog, TextsValuesAndRanges)
{
    const std::pair<wxStaticText*, const char*> labels[] = {
        {dialog->WxStaticText7, "Serwomechanizm:"},
        {dialog->WxStaticText6, "tryb pracy:"},
        {dialog->WxStaticText5, "liczba kroków na pełny obrót:"},
        {dialog->WxStaticText4, "rzeczywiste"},
        {dialog->WxStaticText3, "ustawione"},
        {dialog->WxStaticText2, "{"},
        {dialog->WxStaticText1, "RPM"},
    };
    for (auto [label, text] : labels) {
        EXPECT_EQ(label->GetLabel(), utf8(text));
        EXPECT_EQ(label->GetWindowStyleFlag() &
                      (wxST_NO_AUTORESIZE | wxALIGN_CENTRE_HORIZONTAL | wxALIGN_RIGHT),
                  0)
            << text << ": left-aligned and sized to its text";
    }
    EXPECT_EQ(dialog->stop->GetLabel(), "stop");
    EXPECT_EQ(dialog->prawo->GetLabel(), ">>");
    EXPECT_EQ(dialog->lewo->GetLabel(), "<<");

    wxChoice* mode = dialog->tryb_pracy;
    ASSERT_EQ(mode->GetCount(), 3u);
    EXPECT_EQ(mode->GetString(0), utf8("pełnokrokowy"));
    EXPECT_EQ(mode->GetString(1), utf8("półkrokowy"));
    EXPECT_EQ(mode->GetString(2), utf8("falowy"));
    EXPECT_EQ(mode->GetSelection(), 0);
    EXPECT_EQ(mode->GetWindowStyleFlag() & wxCB_SORT, 0);

    EXPECT_EQ(dialog->oblicz_rpm->GetValue(), "0");
    EXPECT_TRUE(dialog->oblicz_rpm->IsEditable());
    EXPECT_TRUE(dialog->oblicz_rpm->IsSingleLine());
    EXPECT_EQ(dialog->oblicz_rpm->GetWindowStyleFlag() & wxTE_PROCESS_ENTER, 0);

    struct SpinRow {
        wxSpinCtrl* control;
        int value;
    };
    for (auto [spin, value] : {SpinRow{dialog->liczba_krokow, 48}, SpinRow{dialog->rpm, 0}}) {
        SCOPED_TRACE(spin->GetId());
        EXPECT_EQ(spin->GetValue(), value);
        EXPECT_EQ(spin->GetMin(), 0);
        EXPECT_EQ(spin->GetMax(), 100);
        EXPECT_NE(spin->GetWindowStyleFlag() & wxSP_ARROW_KEYS, 0);
        EXPECT_EQ(spin->GetWindowStyleFlag() & wxSP_WRAP, 0) << "the ends do not wrap around";
    }
    EXPECT_NE(dialog->rpm->GetWindowStyleFlag() & wxTE_PROCESS_ENTER, 0)
        << "GTK reports Enter in the RPM control only with wxTE_PROCESS_ENTER";

    wxSlider* servo = dialog->Serwo;
    EXPECT_EQ(servo->GetValue(), 0);
    EXPECT_EQ(servo->GetMin(), 0);
    EXPECT_EQ(servo->GetMax(), 100);
    const long sliderStyle = servo->GetWindowStyleFlag();
    EXPECT_NE(sliderStyle & wxSL_HORIZONTAL, 0);
    EXPECT_NE(sliderStyle & wxSL_SELRANGE, 0);
    EXPECT_EQ(sliderStyle & (wxSL_LABELS | wxSL_AUTOTICKS | wxSL_INVERSE | wxSL_VERTICAL), 0);

    for (wxWindow* control : members()) {
        if (control != dialog->WxStaticBitmap1) {
            EXPECT_TRUE(control->IsEnabled()) << str(control->GetName());
        }
    }
}

TEST_F(SterownikDialog, Fonts)
{
    EXPECT_EQ(dialog->GetFont(), wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT))
        << "no font is set on the dialog itself";
    for (wxWindow* control : members()) {
        SCOPED_TRACE(str(control->GetName()));
        const int points = control == dialog->WxStaticText2 ? 20 : 8;
        const wxFont font = control->GetFont();
        EXPECT_EQ(font.GetPointSize(), points);
        EXPECT_EQ(font.GetFaceName(), ui::controlFaceName());
        EXPECT_EQ(font.GetStyle(), wxFONTSTYLE_NORMAL);
        EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_NORMAL);
        EXPECT_FALSE(font.GetUnderlined());
        EXPECT_EQ(font, ui::controlFont(points));
    }
}

// The compiled-in picture: 84 x 84, 218 colours with 2 characters a pixel,
// the key "  " transparent and the other 217 given as #RRGGBB. It takes no
// input, and it is transparent where the label "RPM" reaches into it.
TEST_F(SterownikDialog, Picture)
{
    EXPECT_STREQ(SterownikDlg_WxStaticBitmap1_XPM[0], "84 84 218 2");
    EXPECT_STREQ(SterownikDlg_WxStaticBitmap1_XPM[1], "   c None");
    std::set<std::string> keys{"  "};
    for (int i = 2; i <= 218; ++i) {
        const std::string line = SterownikDlg_WxStaticBitmap1_XPM[i];
        unsigned rgb = 0;
        char end = 0;
        EXPECT_EQ(line.size(), 12u) << line;
        EXPECT_EQ(std::sscanf(line.c_str() + 2, " c #%6x%c", &rgb, &end), 1) << line;
        EXPECT_TRUE(keys.insert(line.substr(0, 2)).second) << "key used twice: " << line;
    }
    for (int row = 0; row < 84; ++row)
        EXPECT_EQ(std::string(SterownikDlg_WxStaticBitmap1_XPM[219 + row]).size(), 168u) << row;

    wxStaticBitmap* picture = dialog->WxStaticBitmap1;
    EXPECT_FALSE(picture->IsEnabled());
    const wxBitmap bitmap = picture->GetBitmap();
    ASSERT_TRUE(bitmap.IsOk());
    EXPECT_EQ(bitmap.GetSize(), wxSize(84, 84));

    show();
    const wxImage image = bitmap.ConvertToImage();
    const wxRect overlap = picture->GetRect().Intersect(dialog->WxStaticText1->GetRect());
    if (defaultTextSize()) {
        EXPECT_FALSE(overlap.IsEmpty()) << "the label RPM reaches into the picture";
    }
    ASSERT_TRUE(image.HasMask() || image.HasAlpha());
    for (int y = overlap.GetTop(); y <= overlap.GetBottom(); ++y) {
        for (int x0 = overlap.GetLeft(); x0 <= overlap.GetRight(); ++x0)
            EXPECT_TRUE(image.IsTransparent(x0, y)) << "picture pixel " << x0 << "," << y;
    }
    int opaque = 0;
    for (int y = 0; y < 84; ++y) {
        for (int x0 = 0; x0 < 84; ++x0)
            opaque += image.IsTransparent(x0, y) ? 0 : 1;
    }
    EXPECT_GT(opaque, 84 * 84 / 8) << "the picture shows something";

    // The program builds the picture from pixels decoded at build time; they
    // are the XPM's, as the toolkit's own decoder reads it, pixel for pixel,
    // transparency included.
    const wxImage fromXpm = wxBitmap(SterownikDlg_WxStaticBitmap1_XPM).ConvertToImage();
    ASSERT_EQ(fromXpm.GetSize(), image.GetSize());
    int differing = 0;
    for (int y = 0; y < 84; ++y) {
        for (int x0 = 0; x0 < 84; ++x0) {
            const bool transparent = fromXpm.IsTransparent(x0, y);
            const bool same = image.IsTransparent(x0, y) == transparent &&
                              (transparent || (image.GetRed(x0, y) == fromXpm.GetRed(x0, y) &&
                                               image.GetGreen(x0, y) == fromXpm.GetGreen(x0, y) &&
                                               image.GetBlue(x0, y) == fromXpm.GetBlue(x0, y)));
            if (!same && ++differing <= 5)
                ADD_FAILURE() << "picture pixel " << x0 << "," << y << " differs from the XPM's";
        }
    }
    EXPECT_EQ(differing, 0);
}

layout::Size sizeOf(const wxSize& size)
{
    return {size.x, size.y};
}

// Under GTK, at whatever text size the toolkit runs: every control at least
// as large as GTK itself asks for it once the dialog is on the screen, inside
// the client area, none overlapping another (the picture and "RPM" aside),
// in the original arrangement.
TEST_F(SterownikDialog, LayoutUnderGtk)
{
    show();
    layout::Geometry g;
    g.servoLabel = boxOf(dialog->WxStaticText7);
    g.servo = boxOf(dialog->Serwo);
    g.stop = boxOf(dialog->stop);
    g.prawo = boxOf(dialog->prawo);
    g.lewo = boxOf(dialog->lewo);
    g.picture = boxOf(dialog->WxStaticBitmap1);
    g.modeLabel = boxOf(dialog->WxStaticText6);
    g.stepsLabel = boxOf(dialog->WxStaticText5);
    g.actualLabel = boxOf(dialog->WxStaticText4);
    g.setLabel = boxOf(dialog->WxStaticText3);
    g.brace = boxOf(dialog->WxStaticText2);
    g.rpmLabel = boxOf(dialog->WxStaticText1);
    g.mode = boxOf(dialog->tryb_pracy);
    g.speed = boxOf(dialog->oblicz_rpm);
    g.steps = boxOf(dialog->liczba_krokow);
    g.rpm = boxOf(dialog->rpm);
    g.client = sizeOf(dialog->GetClientSize());
    const layout::Measures needs{
        gtkNaturalSize(dialog->WxStaticText7), gtkNaturalSize(dialog->Serwo),
        gtkNaturalSize(dialog->stop),          gtkNaturalSize(dialog->prawo),
        gtkNaturalSize(dialog->lewo),          gtkNaturalSize(dialog->WxStaticText6),
        gtkNaturalSize(dialog->WxStaticText5), gtkNaturalSize(dialog->WxStaticText4),
        gtkNaturalSize(dialog->WxStaticText3), gtkNaturalSize(dialog->WxStaticText2),
        gtkNaturalSize(dialog->WxStaticText1), gtkNaturalSize(dialog->tryb_pracy),
        gtkNaturalSize(dialog->oblicz_rpm),    gtkNaturalSize(dialog->liczba_krokow),
        gtkNaturalSize(dialog->rpm),
    };
    std::string faults;
    for (const std::string& fault : ostrevan::test::layoutFaults(g, needs))
        faults += "\n  " + fault;
    EXPECT_TRUE(faults.empty()) << faults;

    // At the default text size, the geometry that the end-to-end tests click.
    if (defaultTextSize()) {
        const std::pair<wxWindow*, layout::Box> reference[] = {
            {dialog->WxStaticText7, layout::kReference.servoLabel},
            {dialog->Serwo, layout::kReference.servo},
            {dialog->stop, layout::kReference.stop},
            {dialog->prawo, layout::kReference.prawo},
            {dialog->lewo, layout::kReference.lewo},
            {dialog->WxStaticBitmap1, layout::kReference.picture},
            {dialog->WxStaticText6, layout::kReference.modeLabel},
            {dialog->WxStaticText5, layout::kReference.stepsLabel},
            {dialog->WxStaticText4, layout::kReference.actualLabel},
            {dialog->WxStaticText3, layout::kReference.setLabel},
            {dialog->WxStaticText2, layout::kReference.brace},
            {dialog->WxStaticText1, layout::kReference.rpmLabel},
            {dialog->tryb_pracy, layout::kReference.mode},
            {dialog->oblicz_rpm, layout::kReference.speed},
            {dialog->liczba_krokow, layout::kReference.steps},
            {dialog->rpm, layout::kReference.rpm},
        };
        for (const auto& [control, box] : reference) {
            const wxRect expected(box.x, box.y, box.width, box.height);
            EXPECT_EQ(describe(control->GetRect()), describe(expected))
                << str(control->GetName()) << " " << control->GetId();
        }
        EXPECT_EQ(dialog->GetClientSize(), wxSize(layout::kClientWidth, layout::kClientHeight));
    }
}

// Real Tab presses walk the controls that take the focus in creation order,
// the buttons as "stop", ">>", "<<", and wrap around.
TEST_F(SterownikDialog, TabOrder)
{
    const harness::Window window = show();
    x.focus(window);
    ASSERT_TRUE(pumpUntil([&] { return dialog->IsActive(); }, 10s)) << "the dialog got no focus";
    const std::vector<wxWindow*> controls = members();
    auto focused = [&] { return focusedAmong(dialog, controls); };
    dialog->Serwo->SetFocus();
    ASSERT_TRUE(pumpUntil([&] { return focused() == dialog->Serwo; }, 10s));

    const std::vector<wxWindow*> order = {
        dialog->stop,       dialog->prawo,         dialog->lewo, dialog->tryb_pracy,
        dialog->oblicz_rpm, dialog->liczba_krokow, dialog->rpm,  dialog->Serwo};
    for (wxWindow* next : order) {
        x.key("Tab");
        const bool moved = pumpUntil([&] { return focused() == next; }, 5s);
        wxWindow* focus = focused();
        ASSERT_TRUE(moved) << "Tab should reach " << str(next->GetName()) << " " << next->GetId()
                           << ", the focus is on "
                           << (focus ? str(focus->GetName()) + " " + std::to_string(focus->GetId())
                                     : std::string("nothing"));
    }
}

// The display handlers through the RPM control's events, as the toolkit
// delivers them: the step events that come before the step (and stay at the
// ends of the range), GTK's change event that comes after it, and Enter.
TEST_F(SterownikDialog, RpmEventsRecomputeTheDisplay)
{
    wxSpinCtrl* rpm = dialog->rpm;
    auto send = [&](wxEventType type) {
        if (type == wxEVT_TEXT_ENTER) {
            wxCommandEvent event(type, rpm->GetId());
            event.SetEventObject(rpm);
            rpm->ProcessWindowEvent(event);
        } else {
            wxSpinEvent event(type, rpm->GetId());
            event.SetEventObject(rpm);
            event.SetValue(rpm->GetValue());
            rpm->ProcessWindowEvent(event);
        }
        return dialog->oblicz_rpm->GetValue();
    };
    struct Case {
        int rpm;
        int steps;
        int mode;
        wxEventType event;
        const char* display;
    };
    const Case cases[] = {
        {7, 48, 0, wxEVT_TEXT_ENTER, "7.0028"},
        {7, 48, 2, wxEVT_TEXT_ENTER, "7.00673"},
        {7, 48, 1, wxEVT_TEXT_ENTER, "7.0028"},
        {0, 48, 0, wxEVT_TEXT_ENTER, "0"},
        {59, 48, 0, wxEVT_SPIN_UP, "60.0962"},  // the control still shows 59
        {60, 48, 0, wxEVT_SPINCTRL, "60.0962"}, // the control shows 60 already
        {1, 48, 0, wxEVT_SPIN_DOWN, "0"},
        {0, 48, 0, wxEVT_SPIN_DOWN, "0"},      // not -1: the control stays at 0
        {100, 7, 0, wxEVT_SPIN_UP, "100.017"}, // the speed of 100, not of 101
        {10, 48, 2, wxEVT_SPINCTRL, "10"},
        {7, 0, 0, wxEVT_SPINCTRL, "0"},         // no steps per revolution
        {1, 1, 0, wxEVT_TEXT_ENTER, "9.15541"}, // the period limited to 65535
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "rpm " << c.rpm << ", steps " << c.steps << ", mode " << c.mode);
        rpm->SetValue(c.rpm);
        dialog->liczba_krokow->SetValue(c.steps);
        dialog->tryb_pracy->SetSelection(c.mode);
        dialog->oblicz_rpm->ChangeValue("stale");
        EXPECT_EQ(str(send(c.event)), c.display);
        EXPECT_EQ(rpm->GetValue(), c.rpm) << "the display handlers leave the control alone";
    }
}

// What was typed into the RPM control is committed by Enter and by leaving
// the field: the field then shows the value the control holds (the typed
// text within the range) and the display that value's speed.
TEST_F(SterownikDialog, RpmFieldShowsItsValueAfterEnterAndAfterLeaving)
{
    const harness::Window window = show();
    x.focus(window);
    ASSERT_TRUE(pumpUntil([&] { return dialog->IsActive(); }, 10s)) << "the dialog got no focus";
    struct Case {
        const char* typed;
        const char* finish;
        int value;
        const char* display;
    };
    const Case cases[] = {
        {"999", "Return", 100, "100"},
        {"7", "Return", 7, "7.0028"},
        {"250", "Tab", 100, "100"}, // leaving the field
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " and " + c.finish);
        dialog->rpm->SetValue(7);
        dialog->oblicz_rpm->ChangeValue("stale");
        dialog->rpm->SetFocus();
        ASSERT_TRUE(pumpUntil([&] { return focusedAmong(dialog, members()) == dialog->rpm; }, 5s));
        x.key("End");
        for (int i = 0; i < 3; ++i)
            x.key("BackSpace");
        x.typeText(c.typed);
        pumpUntil([&] { return str(dialog->rpm->GetTextValue()) == c.typed; }, 5s);
        x.key(c.finish);
        const bool shown =
            pumpUntil([&] { return str(dialog->oblicz_rpm->GetValue()) == c.display; }, 5s);
        EXPECT_TRUE(shown) << "the display shows " << str(dialog->oblicz_rpm->GetValue());
        EXPECT_EQ(str(dialog->rpm->GetTextValue()), std::to_string(c.value));
        EXPECT_EQ(dialog->rpm->GetValue(), c.value);
    }
}

TEST_F(SterownikDialog, CloseDestroysTheDialog)
{
    show();
    expectCloseDestroysTheDialog();
}

// The image handlers, loaded once the toolkit has started and before the
// first test.
class ImageHandlers : public ::testing::Environment {
public:
    void SetUp() override { wxInitAllImageHandlers(); }
};

::testing::Environment* const kImageHandlers =
    ::testing::AddGlobalTestEnvironment(new ImageHandlers);

} // namespace
