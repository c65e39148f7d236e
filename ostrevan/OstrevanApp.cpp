#include "OstrevanApp.h"

#include "Attach.h"
#include "StartUp.h"
#include "SterownikDlg.h"
#include "USBfun.h"
#include "UiCommon.h"

wxIMPLEMENT_APP(SterownikDlgApp);

bool SterownikDlgApp::OnInit()
{
    ui::joinDesktop(L"Ostrevan");
    // The command line is not parsed: the program takes no arguments.
    SterownikDlg* dialog = new SterownikDlg(nullptr, 1, L"Ostrevan", wxDefaultPosition,
                                            wxDefaultSize, SterownikDlg_STYLE);
    SetTopWindow(dialog);
    const ui::CloseAfterStartUp closeAfterStartUp(dialog);
    ui::showAtOnce(dialog); // on the screen while the board is looked for

    // Up to 100 discovery calls back to back, then configuration 1 and
    // interface 0; without a board the program runs on with a null handle.
    const usbfun::Attachment attachment = usbfun::attachBoard(nawiaz_kontakt);
    if (!attachment.attached)
        ui::showNoBoardAtStart(attachment.refusedNode);
    return true;
}

int SterownikDlgApp::OnExit()
{
    // The handle stays open and the interface claimed: the end of the
    // process releases them.
    return 0;
}
