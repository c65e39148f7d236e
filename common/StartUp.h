// Both programs' start-up, and what it does to fit into the user's desktop.
#pragma once

#include <wx/modalhook.h>
#include <wx/string.h>

#include <functional>

class wxCloseEvent;
class wxDialog;
class wxTopLevelWindow;

namespace usbfun {
struct Attachment;
}

namespace ui {

// The start-up of both programs, called from OnInit: joins the desktop as
// `windowClass`, creates the dialog (`createDialog`), makes it the top
// window, holds back a close asked for from then on, puts the dialog's Tab
// order in force and the keyboard on its first control, shows the dialog at
// once, looks for the board (`attach`) and, without one, shows the box that
// says why. The closes held back are carried out after that; the event loop
// runs either way.
void startUp(const wxString& windowClass, const std::function<wxTopLevelWindow*()>& createDialog,
             const std::function<usbfun::Attachment()>& attach);

// Called first thing at start-up. Takes the user's locale, so that GTK's own
// texts (a field's context menu, say) are in the user's language, while
// numbers keep the C locale's decimal point. Names the program's windows
// `windowClass` (the class of their WM_CLASS), which is what a dock matches
// against the launcher's StartupWMClass to show the launcher's icon.
void joinDesktop(const wxString& windowClass);

// Holds back a close of `window` asked for while the program starts up, and
// carries it out when start-up ends (on destruction), after any message box
// the start-up showed. While the start-up blocks in the board's attach no
// event is handled, so before a modal box is shown, the closes already
// queued are taken in. While a modal box is up GTK drops a close of the
// window behind it before any handler sees it, so a close is then noted as
// GDK hands it to GTK, and the box stays modal.
class CloseAfterStartUp : private wxModalDialogHook {
public:
    explicit CloseAfterStartUp(wxTopLevelWindow* window);
    ~CloseAfterStartUp() override;
    CloseAfterStartUp(const CloseAfterStartUp&) = delete;
    CloseAfterStartUp& operator=(const CloseAfterStartUp&) = delete;

private:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;
    void onClose(wxCloseEvent& event);

    wxTopLevelWindow* window_;
    bool closeAsked_ = false;
    bool watching_ = false; // for a close while a box is up
};

} // namespace ui
