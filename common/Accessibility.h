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

// While it lives, every message box that comes up is named for readers by
// its caption ("Błąd!"). GTK names a message box's accessible after the kind
// of message, in the user's language ("Error" in the C locale, "Błąd" in
// Polish), and that name is what a reader announces.
class BoxesNamedByCaption {
public:
    BoxesNamedByCaption();
    ~BoxesNamedByCaption();
    BoxesNamedByCaption(const BoxesNamedByCaption&) = delete;
    BoxesNamedByCaption& operator=(const BoxesNamedByCaption&) = delete;

private:
    unsigned signal_;
    unsigned long hook_;
};

// Puts the dialog's Tab order, the order in which its controls were created,
// into force now, before the first key. wx hands its Tab order to GTK (as
// the focus chain of the dialog's client area) only in the window's idle
// time, and wx's idle time comes only after some event has reached a widget:
// when the first event after start-up is the operator's Tab itself, GTK
// moves that Tab before wx's idle time, and without a focus chain it moves
// by position on the screen. Call it once the controls exist; wx sets the
// same chain again later.
void applyTabOrder(wxWindow* dialog);

// Gives the keyboard focus to the first control of the dialog's Tab order
// (the first child, in creation order, that Tab reaches).
void focusFirstControl(wxWindow* dialog);

} // namespace ui
