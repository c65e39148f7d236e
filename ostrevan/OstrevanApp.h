// The controller program's application: shows the dialog, then attaches the
// board.
#pragma once

#include <wx/app.h>

class SterownikDlgApp : public wxApp {
public:
    bool OnInit() override;
    int OnExit() override;
};

wxDECLARE_APP(SterownikDlgApp);
