// What the in-process dialog tests ask GTK itself about the controls wx
// made: the size a control needs and where the keyboard focus is.
#pragma once

#include <vector>

#include "Geometry.h"

class wxTopLevelWindow;
class wxWindow;

namespace harness {

// The size GTK asks for the control (its natural size), without the size wx
// has set on it: what the control needs to show all of itself now. wx's own
// best sizes add defaults of their own, so they are no measure of that.
ui::Size gtkNaturalSize(wxWindow* control);

// Where wx has put the control in its parent's client area.
ui::Box boxOf(wxWindow* control);

// The control among `controls` that holds the keyboard focus in GTK's eyes:
// the focused widget or one of its ancestors, null if none. wx does not track
// the focus inside a choice (it sits on the choice's inner button), so
// wxWindow::FindFocus() cannot tell.
wxWindow* focusedAmong(wxTopLevelWindow* window, const std::vector<wxWindow*>& controls);

} // namespace harness
