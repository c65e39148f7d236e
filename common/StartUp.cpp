#include "StartUp.h"

#include <wx/app.h>
#include <wx/toplevel.h>
#include <wx/uilocale.h>

#include <gtk/gtk.h>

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
    // The Tab order in force before the first key, as the first idle time
    // can come after it.
    applyTabOrder(dialog);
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

namespace {

struct Watch {
    GdkWindow* window;
    bool* closeAsked;
};

// Notes a close of the watched window (GDK's delete event, what a window
// manager's WM_DELETE_WINDOW becomes) and hands every event on to GTK as
// ever, which drops that close while the box holds its grab.
void noteClose(GdkEvent* event, gpointer data)
{
    const auto* watch = static_cast<const Watch*>(data);
    if (event->type == GDK_DELETE && event->any.window == watch->window)
        *watch->closeAsked = true;
    gtk_main_do_event(event);
}

} // namespace

int CloseAfterStartUp::Enter(wxDialog* WXUNUSED(dialog))
{
    handleToolkitEvents();
    // GTK hands a close to no handler while a modal box is up, so it is
    // taken where GDK hands every event to GTK.
    GdkWindow* shown = gtk_widget_get_window(static_cast<GtkWidget*>(window_->GetHandle()));
    if (shown != nullptr) {
        gdk_event_handler_set(noteClose, new Watch{shown, &closeAsked_},
                              [](gpointer data) { delete static_cast<Watch*>(data); });
        watching_ = true;
    }
    return wxID_NONE; // show the box
}

void CloseAfterStartUp::Exit(wxDialog* WXUNUSED(dialog))
{
    // GTK's own handler again, as wx leaves it after its own yields (the
    // call takes the event alone, and ignores the data it is given).
    if (watching_)
        gdk_event_handler_set(
            reinterpret_cast<GdkEventFunc>(reinterpret_cast<void (*)()>(gtk_main_do_event)),
            nullptr, nullptr);
    watching_ = false;
}

void CloseAfterStartUp::onClose(wxCloseEvent& WXUNUSED(event))
{
    closeAsked_ = true;
}

} // namespace ui
