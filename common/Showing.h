// Showing a window before the event loop runs, while the program still has
// work to do (looking for the board).
#pragma once

class wxTopLevelWindow;

namespace ui {

// Shows a top-level window and lets the toolkit map and paint it now, before
// the caller blocks: the programs look for the board before their event loop
// runs, and the dialog is to be on the screen meanwhile. Only the toolkit's
// own drawing events are handled here, no operator input.
void showAtOnce(wxTopLevelWindow* window);

// Lets the toolkit handle what it has queued for drawing and managing the
// windows (closes included), but no operator input, also before the event
// loop runs.
void handleToolkitEvents();

} // namespace ui
