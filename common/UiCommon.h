// Toolkit pieces shared by both programs' dialogs.
#pragma once

#include <wx/font.h>
#include <wx/string.h>

namespace ui {

// The controls' font: Tahoma where it is installed, otherwise a close
// sans-serif face, at `points` points, normal style and weight.
wxFont controlFont(int points = 8);

// The face controlFont() uses on this machine.
wxString controlFaceName();

// Caption of the no-device message box.
extern const wchar_t* const kErrorCaption;

// The modal no-device box: no parent, caption "Błąd!", OK and the error icon.
// Returns when the operator has closed it.
void showNoDeviceBox(const wxString& text);

} // namespace ui
