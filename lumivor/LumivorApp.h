// The Lumivor application: shows the output switch dialog and attaches the
// board.
#pragma once

#include <wx/app.h>

class LumivorDlgApp : public wxApp {
public:
    bool OnInit() override;
    int OnExit() override;
};
