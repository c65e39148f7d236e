#include "OstrevanApp.h"

#include "Attach.h"
#include "StartUp.h"
#include "SterownikDlg.h"
#include "USBfun.h"

wxIMPLEMENT_APP(SterownikDlgApp);

bool SterownikDlgApp::OnInit()
{
    // The command line is not parsed: the program takes no arguments.
    ui::startUp(
        L"Ostrevan",
        [] {
            return new SterownikDlg(nullptr, 1, L"Ostrevan", wxDefaultPosition, wxDefaultSize,
                                    SterownikDlg_STYLE);
        },
        // Up to 100 discovery calls back to back, then configuration 1 and
        // interface 0; without a board the program runs on with a null handle.
        [] { return usbfun::attachBoard(nawiaz_kontakt); });
    return true;
}

int SterownikDlgApp::OnExit()
{
    // The handle stays open and the interface claimed: the end of the
    // process releases them.
    return 0;
}
