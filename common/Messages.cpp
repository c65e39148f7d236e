#include "Messages.h"

#include <wx/msgdlg.h>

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

} // namespace ui
