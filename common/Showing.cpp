#include "Showing.h"

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/toplevel.h>

#include <memory>

#include "Placement.h"

namespace ui {

void showAtOnce(wxTopLevelWindow* window)
{
    centreOnceFramed(window);
    window->Show(true);
    handleToolkitEvents();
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
