#include "Measuring.h"

#include <wx/fontenum.h>
#include <wx/window.h>

#include <gtk/gtk.h>

namespace ui {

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

} // namespace ui
