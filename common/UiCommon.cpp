#include "UiCommon.h"

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/fontenum.h>
#include <wx/msgdlg.h>
#include <wx/window.h>

#include <memory>

namespace ui {

const wchar_t* const kErrorCaption = L"Błąd!";

const wchar_t* const kNoDeviceAtStartText =
    L"Nie udało się połączyc z urządzeniem. \n"
    L"Podłącz urządzenie a następnie uruchom tą aplikację ponownie.";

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

void showNoDeviceBox(const wxString& text)
{
    wxMessageBox(text, kErrorCaption, wxOK | wxICON_ERROR, nullptr);
}

bool boardAttached(const void* device, const wxString& text)
{
    if (device != nullptr)
        return true;
    showNoDeviceBox(text);
    return false;
}

void showAtOnce(wxWindow* window)
{
    window->Show(true);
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
