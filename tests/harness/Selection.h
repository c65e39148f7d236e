// The X server's PRIMARY selection, through which the end-to-end tests read
// texts the program shows: GTK puts an entry's or a message box label's
// selected text there. Kept apart from Xlib's macros.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace harness {

class PrimarySelection {
public:
    PrimarySelection(); // connects to the X server of DISPLAY
    ~PrimarySelection();
    PrimarySelection(const PrimarySelection&) = delete;
    PrimarySelection& operator=(const PrimarySelection&) = delete;

    // Takes the selection from its owner, so that a later read() sees only
    // a text selected after this call.
    void clear();
    // The selected text (UTF-8) once some client owns the selection and
    // hands over a text within `timeout`. An owner with nothing to hand over
    // (a dialog's label takes and drops the selection as the dialog sets its
    // first focus) is passed over for the next one.
    std::optional<std::string> read(std::chrono::milliseconds timeout);

private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
    int ownerEvent_ = 0; // XFixes' event for a new owner
};

} // namespace harness
