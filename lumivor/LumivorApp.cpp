#include "LumivorApp.h"

#include "Attach.h"
#include "LumivorDlg.h"
#include "StartUp.h"
#include "USBfun.h"

wxIMPLEMENT_APP(LumivorDlgApp);

// The dialog is on the screen before the board is looked for, so the
// no-device box appears in front of it. The event loop runs either way.
bool LumivorDlgApp::OnInit()
{
    ui::startUp(
        L"Lumivor",
        [] {
            return new LumivorDlg(nullptr, 1, L"AVR - USB", wxDefaultPosition, wxDefaultSize,
                                  LumivorDlg_STYLE);
        },
        [] { return usbfun::attachBoard(usbOpenDevice); });
    return true;
}

// The board's handle is neither closed nor released; the end of the process
// does that, and the outputs keep the last pattern sent.
int LumivorDlgApp::OnExit()
{
    return 0;
}
