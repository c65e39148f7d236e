// The floors compare the programs against the toolkit's cost of the same
// dialog, so a floor must have its program's dialog's controls, control for
// control: kinds, identifiers, window names, texts, styles, fonts, values and
// what screen readers learn of them, in the order of creation. Their places
// differ by design (the floor does not measure), and so do the dialogs'
// titles. The click floor must send what its dialog sends for the same
// clicks: both send through the device link to a simulated board here.
#include <gtk/gtk.h>
#include <wx/checkbox.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Attach.h"
#include "FloorDlg.h"
#include "LumivorDlg.h"
#include "Send.h"
#include "SimBoard.h"
#include "SterownikDlg.h"
#include "TurnCases.h"
#include "USBfun.h"
#include "WxTest.h"

namespace bench {
namespace {

std::string text(const wxString& value)
{
    return value.utf8_string();
}

std::string accessibleOf(wxWindow* control)
{
    AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(control->GetHandle()));
    const char* name = atk_object_get_name(accessible);
    const char* description = atk_object_get_description(accessible);
    std::string relations;
    AtkRelationSet* set = atk_object_ref_relation_set(accessible);
    for (int i = 0; set != nullptr && i < atk_relation_set_get_n_relations(set); ++i) {
        AtkRelation* relation = atk_relation_set_get_relation(set, i);
        relations += std::string(" ") +
                     atk_relation_type_get_name(atk_relation_get_relation_type(relation)) + "×" +
                     std::to_string(atk_relation_get_target(relation)->len);
    }
    if (set != nullptr)
        g_object_unref(set);
    return std::string(" reader: ") + (name != nullptr ? name : "-") + " | " +
           (description != nullptr ? description : "-") + " | " +
           atk_role_get_name(atk_object_get_role(accessible)) + relations;
}

// One line per control of `dialog`, in the order of its children.
std::vector<std::string> controlsOf(wxWindow* dialog)
{
    std::vector<std::string> lines;
    for (wxWindow* control : dialog->GetChildren()) {
        std::string line = text(control->GetClassInfo()->GetClassName()) + " " +
                           std::to_string(control->GetId()) + " " + text(control->GetName()) +
                           " \"" + text(control->GetLabel()) + "\" style " +
                           std::to_string(control->GetWindowStyleFlag()) + " font " +
                           text(control->GetFont().GetNativeFontInfoDesc()) +
                           (control->IsEnabled() ? "" : " disabled");
        if (auto* slider = dynamic_cast<wxSlider*>(control))
            line += " " + std::to_string(slider->GetMin()) + ".." +
                    std::to_string(slider->GetMax()) + " at " + std::to_string(slider->GetValue());
        if (auto* spin = dynamic_cast<wxSpinCtrl*>(control))
            line += " " + std::to_string(spin->GetMin()) + ".." + std::to_string(spin->GetMax()) +
                    " at " + std::to_string(spin->GetValue());
        if (auto* choice = dynamic_cast<wxChoice*>(control)) {
            for (const wxString& item : choice->GetStrings())
                line += " [" + text(item) + "]";
            line += " at " + std::to_string(choice->GetSelection());
        }
        if (auto* field = dynamic_cast<wxTextCtrl*>(control))
            line += " \"" + text(field->GetValue()) + "\"";
        if (auto* box = dynamic_cast<wxCheckBox*>(control))
            line += box->GetValue() ? " ticked" : " clear";
        if (auto* picture = dynamic_cast<wxStaticBitmap*>(control)) {
            const wxBitmap bitmap = picture->GetBitmap();
            line +=
                " " + std::to_string(bitmap.GetWidth()) + "x" + std::to_string(bitmap.GetHeight());
        }
        lines.push_back(line + accessibleOf(control));
    }
    return lines;
}

// Destroys a top-level window at the end of a test.
struct Destroy {
    void operator()(wxWindow* window) const { window->Destroy(); }
};
using Owned = std::unique_ptr<wxWindow, Destroy>;

class FloorControls : public ::testing::Test {
protected:
    void TearDown() override
    {
        dialog.reset();
        floor.reset();
        harness::pumpUntil([] { return wxTopLevelWindows.empty(); }, harness::milliseconds(5000));
    }

    Owned dialog, floor;
};

TEST_F(FloorControls, EachFloorHasItsDialogsControls)
{
    const struct {
        FloorKind kind;
        std::function<wxWindow*()> makeDialog;
        std::size_t controls;
    } cases[] = {
        {FloorKind::Ostrevan,
         [] {
             return new SterownikDlg(nullptr, 1, L"Ostrevan", wxDefaultPosition, wxDefaultSize,
                                     SterownikDlg_STYLE);
         },
         16},
        {FloorKind::Lumivor,
         [] {
             return new LumivorDlg(nullptr, 1, L"AVR - USB", wxDefaultPosition, wxDefaultSize,
                                   LumivorDlg_STYLE);
         },
         5},
    };
    for (const auto& c : cases) {
        dialog.reset(c.makeDialog());
        floor.reset(new FloorDlg(c.kind));
        const auto expected = controlsOf(dialog.get());
        EXPECT_EQ(expected.size(), c.controls);
        EXPECT_EQ(controlsOf(floor.get()), expected);
    }
}

// The comparison sees a control that differs in any of these, or one more.
TEST_F(FloorControls, AnyDifferenceShows)
{
    dialog.reset(new LumivorDlg(nullptr, 1, L"AVR - USB", wxDefaultPosition, wxDefaultSize,
                                LumivorDlg_STYLE));
    const auto expected = controlsOf(dialog.get());
    const std::vector<void (*)(wxWindow*)> changes = {
        [](wxWindow* w) { w->GetChildren().back()->SetLabel(L"wyjście B"); },
        [](wxWindow* w) { w->GetChildren().back()->SetFont(wxFont(wxFontInfo(9))); },
        [](wxWindow* w) { w->GetChildren().back()->SetName(L"OUT1"); },
        [](wxWindow* w) { dynamic_cast<wxCheckBox*>(w->GetChildren().back())->SetValue(true); },
        [](wxWindow* w) {
            atk_object_set_name(
                gtk_widget_get_accessible(GTK_WIDGET(w->GetChildren().front()->GetHandle())),
                "nagłówek");
        },
        [](wxWindow* w) { new wxCheckBox(w, 1001, L"wyjście C"); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        floor.reset(new FloorDlg(FloorKind::Lumivor));
        changes[i](floor.get());
        EXPECT_NE(controlsOf(floor.get()), expected) << "change " << i;
    }
}

// Sends an event of `type` from `control`, as a click on it does once the
// toolkit has changed its state.
void click(wxWindow* control, wxEventType type)
{
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    if (auto* box = dynamic_cast<wxCheckBox*>(control))
        event.SetInt(box->GetValue() ? 1 : 0);
    control->ProcessWindowEvent(event);
}

// The floors and the dialogs attached to one simulated board, the floor
// sending through the device link as the click floor does.
class FloorRequests : public FloorControls {
protected:
    void SetUp() override
    {
        testbed.addBoard();
        ASSERT_TRUE(usbfun::attachBoard(nawiaz_kontakt).attached);
    }

    // The vendor requests that `action` made reach the board.
    std::vector<simboard::Request> sentBy(const std::function<void()>& action)
    {
        const std::size_t before = testbed.vendorRequests().size();
        action();
        const std::vector<simboard::Request> all = testbed.vendorRequests();
        return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
    }

    static void send(const std::vector<actions::VendorRequest>& requests)
    {
        usbfun::send(requests, handle);
    }

    static std::vector<std::pair<int, int>> wire(const std::vector<simboard::Request>& requests)
    {
        std::vector<std::pair<int, int>> values;
        for (const simboard::Request& r : requests)
            values.emplace_back(r.bRequest, r.wValue);
        return values;
    }

    simboard::Testbed testbed;
};

TEST_F(FloorRequests, OstrevanRightArrowSendsWhatTheDialogSends)
{
    auto* program = new SterownikDlg(nullptr, 1, L"Ostrevan", wxDefaultPosition, wxDefaultSize,
                                     SterownikDlg_STYLE);
    dialog.reset(program);
    floor.reset(new FloorDlg(FloorKind::Ostrevan, send));
    for (const motortest::TurnCase& c : motortest::kTurnCases) {
        SCOPED_TRACE(testing::Message()
                     << "rpm " << c.rpm << ", steps " << c.steps << ", mode " << c.mode);
        for (wxWindow* window : {dialog.get(), floor.get()}) {
            wxStaticCast(window->FindWindow(SterownikDlg::ID_RPM), wxSpinCtrl)->SetValue(c.rpm);
            wxStaticCast(window->FindWindow(SterownikDlg::ID_LICZBA_KROKOW), wxSpinCtrl)
                ->SetValue(c.steps);
            wxStaticCast(window->FindWindow(SterownikDlg::ID_TRYB_PRACY), wxChoice)
                ->SetSelection(c.mode);
        }
        const auto fromDialog = wire(sentBy([&] { click(program->prawo, wxEVT_BUTTON); }));
        const auto fromFloor =
            wire(sentBy([&] { click(floor->FindWindow(SterownikDlg::ID_PRAWO), wxEVT_BUTTON); }));
        EXPECT_EQ(fromDialog, (std::vector<std::pair<int, int>>{{5, 0}, {6, c.period}}));
        EXPECT_EQ(fromFloor, fromDialog);
    }
}

TEST_F(FloorRequests, LumivorBoxesSendWhatTheDialogSends)
{
    dialog.reset(new LumivorDlg(nullptr, 1, L"AVR - USB", wxDefaultPosition, wxDefaultSize,
                                LumivorDlg_STYLE));
    floor.reset(new FloorDlg(FloorKind::Lumivor, send));
    // Each box ticked, then each cleared, in the order of creation, and a
    // pattern of two: every bit of the pattern, set and cleared.
    const int toggles[] = {LumivorDlg::ID_OUT4_BOX, LumivorDlg::ID_OUT3_BOX,
                           LumivorDlg::ID_OUT2_BOX, LumivorDlg::ID_OUT1_BOX,
                           LumivorDlg::ID_OUT4_BOX, LumivorDlg::ID_OUT3_BOX,
                           LumivorDlg::ID_OUT2_BOX, LumivorDlg::ID_OUT1_BOX,
                           LumivorDlg::ID_OUT3_BOX, LumivorDlg::ID_OUT2_BOX};
    const int patterns[] = {8, 10, 14, 15, 7, 5, 1, 0, 2, 6};
    for (std::size_t i = 0; i < std::size(toggles); ++i) {
        SCOPED_TRACE(testing::Message() << "toggle " << i);
        std::vector<std::pair<int, int>> sent[2];
        for (int w = 0; w < 2; ++w) {
            auto* box = wxStaticCast((w == 0 ? dialog : floor)->FindWindow(toggles[i]), wxCheckBox);
            box->SetValue(!box->GetValue());
            sent[w] = wire(sentBy([&] { click(box, wxEVT_CHECKBOX); }));
        }
        EXPECT_EQ(sent[0], (std::vector<std::pair<int, int>>{{1, patterns[i]}}));
        EXPECT_EQ(sent[1], sent[0]);
    }
}

} // namespace
} // namespace bench
