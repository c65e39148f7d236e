// What the programs tell the operator about the board, and the boxes that
// say it. Their texts stay letter for letter as they are, spelling included.
#pragma once

#include <wx/string.h>

#include <string>

namespace ui {

// Caption of the no-device message box.
extern const wchar_t* const kErrorCaption;

// What both programs say when no board was found at start-up (Lumivor also
// on every toggle without a board): connect it and start again.
extern const wchar_t* const kNoDeviceAtStartText;

// What both programs say at start-up when the board is there but its node
// (`node`, "/dev/bus/usb/001/005") refuses them: install the package or the
// udev rule, then plug the board in again.
wxString accessRefusedText(const wxString& node);

// What Ostrevan says when a command needs the board and none is attached.
extern const wchar_t* const kNoDeviceForCommandText;

// The modal no-device box: no parent, caption "Błąd!", OK and the error icon.
// Returns when the operator has closed it.
void showNoDeviceBox(const wxString& text);

// The box at the end of a start-up without a board: the access box when the
// last attempt found the board at `refusedNode` and could not open it, the
// no-device box otherwise (`refusedNode` empty).
void showNoBoardAtStart(const std::string& refusedNode);

// The no-device check of both programs' handlers: true when `device` (the
// board's handle) is set; otherwise shows the no-device box with `text`,
// waits until the operator has closed it and returns false.
bool boardAttached(const void* device, const wxString& text);

} // namespace ui
