// Where the controls and the dialogs go: a control at its box, a dialog's
// client area and its place on the screen.
#pragma once

#include <wx/gdicmn.h>

#include "Geometry.h"

class wxButton;
class wxCheckBox;
class wxStaticText;
class wxTopLevelWindow;
class wxWindow;

namespace ui {

// A box's corner and size for creating a control.
wxPoint at(const Box& box);
wxSize sizeOf(const Box& box);

// The dialogs' plain controls, created in `dialog` at `box` (a label at its
// corner, in the size of its text) with window name `name`, style 0 and the
// controls' font of `points`.
wxStaticText* label(wxWindow* dialog, int id, const wchar_t* text, const Box& box,
                    const wchar_t* name, int points = 8);
wxButton* button(wxWindow* dialog, int id, const wchar_t* text, const Box& box,
                 const wchar_t* name);
wxCheckBox* checkBox(wxWindow* dialog, int id, const wchar_t* text, const Box& box,
                     const wchar_t* name);

// `control`, kept in its `member` of `into` when there is one: a dialog
// creates its controls into its members, and the same code creates them in
// a window that keeps none (the benchmark's floor).
template <typename Dialog, typename Control>
Control* keep(Dialog* into, Control* Dialog::*member, Control* control)
{
    if (into != nullptr)
        into->*member = control;
    return control;
}

// Places a control at `box`.
void place(wxWindow* control, const Box& box);

// Gives a fixed-size dialog the client area its layout needs and centres it
// on the screen.
void fitClientArea(wxTopLevelWindow* dialog, const Size& client);

// Centres `window` on the screen again once a window manager has put its
// frame around it, so that the frame, not only the client area, is centred.
void centreOnceFramed(wxTopLevelWindow* window);

} // namespace ui
