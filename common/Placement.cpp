#include "Placement.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include "Measuring.h"

namespace ui {

wxPoint at(const Box& box)
{
    return wxPoint(box.x, box.y);
}

wxSize sizeOf(const Box& box)
{
    return wxSize(box.width, box.height);
}

wxStaticText* label(wxWindow* dialog, int id, const wchar_t* text, const Box& box,
                    const wchar_t* name, int points)
{
    auto* control = new wxStaticText(dialog, id, text, at(box), wxDefaultSize, 0, name);
    control->SetFont(controlFont(points));
    return control;
}

wxButton* button(wxWindow* dialog, int id, const wchar_t* text, const Box& box, const wchar_t* name)
{
    auto* control =
        new wxButton(dialog, id, text, at(box), sizeOf(box), 0, wxDefaultValidator, name);
    control->SetFont(controlFont(8));
    return control;
}

wxCheckBox* checkBox(wxWindow* dialog, int id, const wchar_t* text, const Box& box,
                     const wchar_t* name)
{
    auto* control =
        new wxCheckBox(dialog, id, text, at(box), sizeOf(box), 0, wxDefaultValidator, name);
    control->SetFont(controlFont(8));
    return control;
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

} // namespace ui
