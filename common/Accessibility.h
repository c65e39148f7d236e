// What the dialogs tell screen readers about their controls, and where the
// keyboard starts. wxWidgets 3.2 has no accessibility interface under GTK, so
// this is said to GTK's accessibility toolkit (ATK) through the controls' GTK
// widgets; the AT-SPI bridge hands it on to a reader such as Orca.
#pragma once

#include <wx/string.h>

#include <initializer_list>
#include <vector>

class wxWindow;

namespace ui {

// A control as a reader is to know it.
enum class Role {
    Control,    // whatever the toolkit reports for the control
    Decoration, // drawn only for the eye (a brace, a picture): a reader skips it
};

// The text a reader speaks for a slider at `position`.
using ValueText = wxString (*)(int position);

// One row of a dialog's table. A control without labels keeps the name the
// toolkit gives it (a button's or a check box's own text).
struct AccessibleControl {
    wxWindow* control = nullptr;
    // The static texts that stand beside it, in reading order: its labels,
    // whose texts (without a closing colon) make its name.
    std::vector<wxWindow*> labelledBy;
    // What it does, where its own text does not say it ("<<").
    const wchar_t* description = nullptr;
    Role role = Role::Control;
    // For a slider: the text of its value, in place of the bare number.
    ValueText valueText = nullptr;
};

// Tells readers about the controls of `dialog` as `table` says: names,
// descriptions, label relations both ways, decorations, value texts. Called
// once, as the dialog is built, after its controls. Every static text of the
// dialog is a label only of the controls the table names: the toolkit's own
// ties between a static text and the control created after it are undone
// whenever they are made.
void describeForReaders(wxWindow* dialog, std::initializer_list<AccessibleControl> table);

// Gives the keyboard focus to the first control of the dialog's Tab order
// (the first child, in creation order, that Tab reaches).
void focusFirstControl(wxWindow* dialog);

} // namespace ui
