// The controls' font, and the size a control needs in it.
#pragma once

#include <wx/font.h>
#include <wx/string.h>

#include "Geometry.h"

class wxWindow;

namespace ui {

// The controls' font: Tahoma where it is installed, otherwise a close
// sans-serif face, at `points` points, normal style and weight.
wxFont controlFont(int points = 8);

// The face controlFont() uses on this machine.
wxString controlFaceName();

// The size `control` needs to show all of itself in its current font, as
// GTK measures it (its natural size), whatever size it has been given.
Size naturalSize(wxWindow* control);

} // namespace ui
