// Toolkit pieces shared by both programs' dialogs.
#pragma once

#include <wx/font.h>
#include <wx/string.h>

#include <string>

class wxWindow;

namespace ui {

// The controls' font: Tahoma where it is installed, otherwise a close
// sans-serif face, at `points` points, normal style and weight.
wxFont controlFont(int points = 8);

// The face controlFont() uses on this machine.
wxString controlFaceName();

// Caption of the no-device message box.
extern const wchar_t* const kErrorCaption;

// What both programs say when no board was found at start-up (Lumivor also
// on every toggle without a board): connect it and start again.
extern const wchar_t* const kNoDeviceAtStartText;

// What both programs say at start-up when the board is there but its node
// (`node`, "/dev/bus/usb/001/005") refuses them: install the package or the
// udev rule, then plug the board in again.
wxString accessRefusedText(const wxString& node);

// The modal no-device box: no parent, caption "Błąd!", OK and the error icon.
// Returns when the operator has closed it.
void showNoDeviceBox(const wxString& text);

// The box at the end of a start-up without a board: the access box when the
// last attempt found the board at `refusedNode` and could not open it, the
// no-device box otherwise (`refusedNode` empty).
void showNoBoardAtStart(const std::string& refusedNode);

// Shows a top-level window and lets the toolkit map and paint it now, before
// the caller blocks: the programs look for the board before their event loop
// runs, and the dialog is to be on the screen meanwhile. Only the toolkit's
// own drawing events are handled here, no operator input.
void showAtOnce(wxWindow* window);

} // namespace ui
