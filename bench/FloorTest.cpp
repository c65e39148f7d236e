// The floors compare the programs against the toolkit's cost of the same
// dialog, so a floor must have its program's dialog's controls, control for
// control: kinds, identifiers, window names, texts, styles, fonts, values and
// what screen readers learn of them, in the order of creation. Their places
// differ by design (the floor does not measure), and so do the dialogs'
// titles.
#include <gtk/gtk.h>
#include <wx/checkbox.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FloorDlg.h"
#include "WxTest.h"

namespace bench {
namespace {

// Gives UTF-8 bytes, so that lines from both dialogs compare byte for byte.
std::string text(const wxString& value)
{
    return value.utf8_string();
}

// Reads the ATK object of the native GTK widget, since what a screen reader learns is kept there
// and need not match the wx label. Each relation is written as its type and its number of targets,
// "labelled-by×1" for a control with one label. The targets themselves are other objects in each
// dialog, so only their count can be compared.
std::string accessibleOf(wxWindow* control)
{
    AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(control->GetHandle()));
    const char* name = atk_object_get_name(accessible);
    const char* description = atk_object_get_description(accessible);
    std::string relations;
    // This call hands over a reference, given back by the unref below; a null set gives no
    // relations and no unref.
    AtkRelationSet* set = atk_object_ref_relation_set(accessible);
    for (int i = 0; set != nullptr && i < atk_relation_set_get_n_relations(set); ++i) {
        AtkRelation* relation = atk_relation_set_get_relation(set, i);
        relations += std::string(" ") +
                     atk_relation_type_get_name(atk_relation_get_relation_type(relation)) + "×" +
                     std::to_string(atk_relation_get_target(relation)->len);
    }
    if (set != nullptr)
        g_object_unref(set);
    // Null must become "-" here, as a std::string cannot be made from a null pointer. An empty
    // name stays empty, so the two cases remain distinct.
    return std::string(" reader: ") + (name != nullptr ? name : "-") + " | " +
           (description != nullptr ? description : "-") + " | " +
           atk_role_get_name(atk_object_get_role(accessible)) + relations;
}

// One line per control of `dialog`, in the order of its children.
std::vector<std::string> controlsOf(wxWindow* dialog)
{
    std::vector<std::string> lines;
    for (wxWindow* control : dialog->GetChildren()) {
        // What every control has comes first; the casts below add the state that only some kinds
        // have, and a control of another kind gets nothing more from them.
        std::string line = text(control->GetClassInfo()->GetClassName()) + " " +
                           std::to_string(control->GetId()) + " " + text(control->GetName()) +
                           " \"" + text(control->GetLabel()) + "\" style " +
                           std::to_string(control->GetWindowStyleFlag()) + " font " +
                           text(control->GetFont().GetNativeFontInfoDesc()) +
                           (control->IsEnabled() ? "" : " disabled");
        // A slider from 0 to 100 standing at 50 adds " 0..100 at 50".
        if (auto* slider = dynamic_cast<wxSlider*>(control))
            line += " " + std::to_string(slider->GetMin()) + ".." +
                    std::to_string(slider->GetMax()) + " at " + std::to_string(slider->GetValue());
        if (auto* spin = dynamic_cast<wxSpinCtrl*>(control))
            line += " " + std::to_string(spin->GetMin()) + ".." + std::to_string(spin->GetMax()) +
                    " at " + std::to_string(spin->GetValue());
        // The items are listed in their order, then the index chosen, which is -1 when nothing is
        // selected.
        if (auto* choice = dynamic_cast<wxChoice*>(control)) {
            for (const wxString& item : choice->GetStrings())
                line += " [" + text(item) + "]";
            line += " at " + std::to_string(choice->GetSelection());
        }
        if (auto* field = dynamic_cast<wxTextCtrl*>(control))
            line += " \"" + text(field->GetValue()) + "\"";
        if (auto* box = dynamic_cast<wxCheckBox*>(control))
            line += box->GetValue() ? " ticked" : " clear";
        // Only the size of the picture is compared; two pictures of equal size but other pixels
        // give the same line.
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
    // wxWidgets deletes a top-level window later, from its event loop, so Destroy() takes the
    // place of delete, and the deletion itself still needs the loop to run.
    void operator()(wxWindow* window) const { window->Destroy(); }
};
using Owned = std::unique_ptr<wxWindow, Destroy>;

// Holds the dialog and the floor under comparison. Both live at the same time, and a reset() with
// a new window creates that one before the old one is destroyed.
class FloorControls : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Destroy() only marks the windows for deletion; the events pumped afterwards carry it
        // out, so that the next test does not start among this one's windows. The wait ends after
        // 5 seconds at the latest.
        dialog.reset();
        floor.reset();
        harness::pumpUntil([] { return wxTopLevelWindows.empty(); }, harness::milliseconds(5000));
    }

    Owned dialog, floor;
};

// Builds each program's dialog and its floor and compares their lines in order. The fixed numbers
// of controls, 16 and 5, keep two lists that are both empty or cut short from passing as equal. A
// control added to a dialog therefore needs its number changed here as well as its twin in the
// floor.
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
        // Whole vectors are compared, so the same controls created in another order fail too.
        EXPECT_EQ(controlsOf(floor.get()), expected);
    }
}

// The comparison sees a control that differs in any of these, or one more.
TEST_F(FloorControls, AnyDifferenceShows)
{
    // Relies on the test above: an unchanged floor gives equal lines, so an inequality here comes
    // from the change alone. The Lumivor dialog serves because its last child is a check box,
    // which the fourth change casts to without looking at the result.
    dialog.reset(new LumivorDlg(nullptr, 1, L"AVR - USB", wxDefaultPosition, wxDefaultSize,
                                LumivorDlg_STYLE));
    const auto expected = controlsOf(dialog.get());
    const std::vector<void (*)(wxWindow*)> changes = {
        [](wxWindow* w) { w->GetChildren().back()->SetLabel(L"wyjście B"); },
        [](wxWindow* w) { w->GetChildren().back()->SetFont(wxFont(wxFontInfo(9))); },
        [](wxWindow* w) { w->GetChildren().back()->SetName(L"OUT1"); },
        [](wxWindow* w) { dynamic_cast<wxCheckBox*>(w->GetChildren().back())->SetValue(true); },
        [](wxWindow* w) {
            // Set on the ATK object behind wxWidgets' back: label, window name and style stay as
            // they were, so only accessibleOf() can show this change.
            atk_object_set_name(
                gtk_widget_get_accessible(GTK_WIDGET(w->GetChildren().front()->GetHandle())),
                "nagłówek");
        },
        [](wxWindow* w) { new wxCheckBox(w, 1001, L"wyjście C"); },
    };
    // A fresh floor for each change; on a shared one the first difference would hide whether the
    // later ones are seen.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        floor.reset(new FloorDlg(FloorKind::Lumivor));
        changes[i](floor.get());
        EXPECT_NE(controlsOf(floor.get()), expected) << "change " << i;
    }
}

} // namespace
} // namespace bench
