// Toolkit pieces shared by both programs' dialogs.
#pragma once

#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <string>

#include "Geometry.h"

class wxTopLevelWindow;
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

// A box's corner and size for creating a control.
wxPoint at(const Box& box);
wxSize sizeOf(const Box& box);

// Places a control at `box`.
void place(wxWindow* control, const Box& box);

// Gives a fixed-size dialog the client area its layout needs and centres it
// on the screen.
void fitClientArea(wxTopLevelWindow* dialog, const Size& client);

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

// Shows a top-level window and lets the toolkit map and paint it now, before
// the caller blocks: the programs look for the board before their event loop
// runs, and the dialog is to be on the screen meanwhile. Only the toolkit's
// own drawing events are handled here, no operator input.
void showAtOnce(wxTopLevelWindow* window);

// Centres `window` on the screen again once a window manager has put its
// frame around it, so that the frame, not only the client area, is centred.
void centreOnceFramed(wxTopLevelWindow* window);

// Lets the toolkit handle what it has queued for drawing and managing the
// windows (closes included), but no operator input, also before the event
// loop runs.
void handleToolkitEvents();

} // namespace ui
