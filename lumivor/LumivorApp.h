// The output switch program's application: shows the dialog, then attaches
// the board.
#pragma once

#include <wx/app.h>

class LumivorDlgApp : public wxApp {
public:
    bool OnInit() override;
    int OnExit() override;
};

wxDECLARE_APP(LumivorDlgApp);
