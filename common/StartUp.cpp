#include "StartUp.h"

#include <wx/app.h>
#include <wx/toplevel.h>
#include <wx/uilocale.h>

#include <clocale>

#include "Accessibility.h"
#include "Attach.h"
#include "Messages.h"
#include "Showing.h"

namespace ui {

void startUp(const wxString& windowClass, const std::function<wxTopLevelWindow*()>& createDialog,
             const std::function<usbfun::Attachment()>& attach)
{
    joinDesktop(windowClass);
    wxTopLevelWindow* dialog = createDialog();
    wxTheApp->SetTopWindow(dialog);
    const CloseAfterStartUp closeAfterStartUp(dialog);
    // Before the dialog is shown, so that GTK does not pick a first focus of
    // its own (the topmost control) when it maps the window.
    focusFirstControl(dialog);
    showAtOnce(dialog); // on the screen while the board is looked for
    const usbfun::Attachment attachment = attach();
    if (!attachment.attached)
        showNoBoardAtStart(attachment.refusedNode);
}

void joinDesktop(const wxString& windowClass)
{
    // wx keeps the C locale unless asked; GTK translates its texts through
    // gettext, which follows LC_MESSAGES. A locale that is not installed
    // leaves the C locale, as before.
    wxUILocale::UseDefault();
    // The speed display and every number handed on as text use a decimal
    // point whatever the user's language.
    std::setlocale(LC_NUMERIC, "C");
    // GTK's windows take their class from the application's name; without
    // one it would be the executable's name.
    wxTheApp->SetAppName(windowClass);
}

CloseAfterStartUp::CloseAfterStartUp(wxTopLevelWindow* window) : window_(window)
{
    // Bound handlers run before the window's event table, whose close
    // handler would destroy the window under the start-up's feet.
    window_->Bind(wxEVT_CLOSE_WINDOW, &CloseAfterStartUp::onClose, this);
    Register();
}

CloseAfterStartUp::~CloseAfterStartUp()
{
    Unregister();
    window_->Unbind(wxEVT_CLOSE_WINDOW, &CloseAfterStartUp::onClose, this);
    if (closeAsked_)
        window_->Close();
}

int CloseAfterStartUp::Enter(wxDialog* WXUNUSED(dialog))
{
    handleToolkitEvents();
    return wxID_NONE; // show the box
}

void CloseAfterStartUp::Exit(wxDialog* WXUNUSED(dialog)) {}

void CloseAfterStartUp::onClose(wxCloseEvent& WXUNUSED(event))
{
    closeAsked_ = true;
}

} // namespace ui
