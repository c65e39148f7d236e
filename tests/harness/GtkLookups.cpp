/*
 * Answers layout and focus questions about wx controls, for two of them through the GtkWidget
 * behind the control's handle.
 */
#include "GtkLookups.h"

#include <gtk/gtk.h>
#include <wx/toplevel.h>
#include <wx/window.h>

namespace harness {

ui::Size gtkNaturalSize(wxWindow* control)
{
    GtkWidget* widget = static_cast<GtkWidget*>(control->GetHandle());
    int width = -1, height = -1;
    gtk_widget_get_size_request(widget, &width, &height);
    // A size request acts as a minimum for the preferred size, so it is lifted (-1 means none)
    // while measuring and put back afterwards.
    gtk_widget_set_size_request(widget, -1, -1);
    GtkRequisition natural{};
    gtk_widget_get_preferred_size(widget, nullptr, &natural);
    gtk_widget_set_size_request(widget, width, height);
    return {natural.width, natural.height};
}

ui::Box boxOf(wxWindow* control)
{
    const wxRect rect = control->GetRect();
    return {rect.x, rect.y, rect.width, rect.height};
}

wxWindow* focusedAmong(wxTopLevelWindow* window, const std::vector<wxWindow*>& controls)
{
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window->GetHandle()));
    if (focus == nullptr)
        return nullptr;
    // The first match wins, so if one listed control contains another, the inner one must come
    // earlier in the list.
    for (wxWindow* control : controls) {
        GtkWidget* widget = static_cast<GtkWidget*>(control->GetHandle());
        if (focus == widget || gtk_widget_is_ancestor(focus, widget))
            return control;
    }
    return nullptr;
}

} // namespace harness
