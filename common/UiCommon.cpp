#include "UiCommon.h"

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/fontenum.h>
#include <wx/msgdlg.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <gtk/gtk.h>

#include <memory>

#include "Accessibility.h"

namespace ui {

const wchar_t* const kErrorCaption = L"Błąd!";

const wchar_t* const kNoDeviceAtStartText =
    L"Nie udało się połączyc z urządzeniem. \n"
    L"Podłącz urządzenie a następnie uruchom tą aplikację ponownie.";

wxString accessRefusedText(const wxString& node)
{
    return wxString::Format(L"Brak dostępu do urządzenia %s.\n"
                            L"Zainstaluj pakiet ostrevan albo regułę udev opisaną w pliku README, "
                            L"a następnie odłącz urządzenie i podłącz je ponownie.",
                            node);
}

const wchar_t* const kNoDeviceForCommandText =
    L"Nie udało się połączyc z urządzeniem. \nPodłącz urządzenie !!!";

wxString controlFaceName()
{
    static const wxString face = [] {
        // Tahoma is rarely installed on Linux; DejaVu Sans is the sans-serif
        // face every GTK desktop has.
        for (const wchar_t* candidate : {L"Tahoma", L"DejaVu Sans"}) {
            if (wxFontEnumerator::IsValidFacename(candidate))
                return wxString(candidate);
        }
        return wxString(L"Sans");
    }();
    return face;
}

wxFont controlFont(int points)
{
    return wxFont(points, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                  controlFaceName(), wxFONTENCODING_DEFAULT);
}

namespace {

// GTK takes a new font into a widget's measurements only when it restyles
// the widget, which it does on the next frame of a mapped window; until then
// a widget measures itself in the font it had before. Restyle the widget and
// the widgets it is made of (a button's label, a spin control's entry) now.
void restyle(GtkWidget* widget, gpointer)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_invalidate(gtk_widget_get_style_context(widget));
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), restyle, nullptr);
}

} // namespace

Size naturalSize(wxWindow* control)
{
    GtkWidget* widget = static_cast<GtkWidget*>(control->GetHandle());
    restyle(widget, nullptr);
    // The size wx has given the widget is its size request; without it GTK
    // reports what the widget itself needs.
    int width = -1, height = -1;
    gtk_widget_get_size_request(widget, &width, &height);
    gtk_widget_set_size_request(widget, -1, -1);
    GtkRequisition natural{};
    gtk_widget_get_preferred_size(widget, nullptr, &natural);
    gtk_widget_set_size_request(widget, width, height);
    return {natural.width, natural.height};
}

wxPoint at(const Box& box)
{
    return wxPoint(box.x, box.y);
}

wxSize sizeOf(const Box& box)
{
    return wxSize(box.width, box.height);
}

void place(wxWindow* control, const Box& box)
{
    control->SetSize(box.x, box.y, box.width, box.height);
}

void fitClientArea(wxTopLevelWindow* dialog, const Size& client)
{
    // Under GTK the window manager adds its decorations around the client
    // area, and a client size set explicitly stays as it is once they are
    // known. The dialog has no resize border, so GTK keeps it at this size.
    dialog->SetClientSize(client.width, client.height);
    dialog->Center(wxBOTH);
}

void showNoDeviceBox(const wxString& text)
{
    const BoxesNamedByCaption named;
    wxMessageBox(text, kErrorCaption, wxOK | wxICON_ERROR, nullptr);
}

void showNoBoardAtStart(const std::string& refusedNode)
{
    if (refusedNode.empty())
        showNoDeviceBox(kNoDeviceAtStartText);
    else
        showNoDeviceBox(accessRefusedText(wxString::FromUTF8(refusedNode)));
}

bool boardAttached(const void* device, const wxString& text)
{
    if (device != nullptr)
        return true;
    showNoDeviceBox(text);
    return false;
}

void showAtOnce(wxTopLevelWindow* window)
{
    centreOnceFramed(window);
    window->Show(true);
    handleToolkitEvents();
}

void centreOnceFramed(wxTopLevelWindow* window)
{
    // Before a window manager has framed a window the toolkit knows only the
    // client area, and centres that; once the frame's size is known, the
    // toolkit reports a new outer size, and the frame is centred instead.
    // Only once: later the operator may move the window wherever.
    window->Bind(wxEVT_SIZE, [window, done = false](wxSizeEvent& event) mutable {
        event.Skip();
        if (done || window->GetSize() == window->GetClientSize())
            return;
        done = true;
        window->CentreOnScreen(wxBOTH);
    });
}

void handleToolkitEvents()
{
    // Before the event loop runs there is no active loop to yield in.
    std::unique_ptr<wxEventLoopBase> temporary;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop == nullptr) {
        temporary.reset(wxTheApp->GetTraits()->CreateEventLoop());
        loop = temporary.get();
    }
    loop->YieldFor(wxEVT_CATEGORY_UI);
}

} // namespace ui
