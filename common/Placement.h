// Where the controls and the dialogs go: a control at its box, a dialog's
// client area and its place on the screen.
#pragma once

#include <wx/gdicmn.h>

#include "Geometry.h"

class wxTopLevelWindow;
class wxWindow;

namespace ui {

// A box's corner and size for creating a control.
wxPoint at(const Box& box);
wxSize sizeOf(const Box& box);

// Places a control at `box`.
void place(wxWindow* control, const Box& box);

// Gives a fixed-size dialog the client area its layout needs and centres it
// on the screen.
void fitClientArea(wxTopLevelWindow* dialog, const Size& client);

// Centres `window` on the screen again once a window manager has put its
// frame around it, so that the frame, not only the client area, is centred.
void centreOnceFramed(wxTopLevelWindow* window);

} // namespace ui
