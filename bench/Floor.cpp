// The toolkit's floors (README.md): one of the programs' dialogs with the
// same controls (FloorDlg.h), through the programs' start-up. bench_floor
// links no USB library; bench_floor_wired attaches and sends as they do.
//
// Usage: bench_floor --dialog ostrevan|lumivor [--at X,Y] [--record-slider]
//   --at             the dialog's top left corner at X,Y instead of centred
//   --record-slider  (ostrevan) on closing, the mark "thumbtrack <steady-clock
//                    ns> <value>" for each drag event of the slider
#include <wx/app.h>

#include <cstdio>
#include <string>

#include "Attach.h"
#include "FloorDlg.h"
#include "Numbers.h"
#include "StartUp.h"
#ifdef BENCH_FLOOR_WIRED
#include "Send.h"
#include "USBfun.h"
#endif

namespace {

struct Options {
    bench::FloorKind kind = bench::FloorKind::Ostrevan;
    bool placed = false; // at `at` rather than centred
    wxPoint at;
    bool recordSlider = false;
};

bool parseOptions(int argc, const wxCmdLineArgsArray& argv, Options& options)
{
    bool kind = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i].utf8_string();
        const std::string value = i + 1 < argc ? argv[i + 1].utf8_string() : "";
        if (arg == "--record-slider") {
            options.recordSlider = true;
        } else if (arg == "--at" && value.find(',') != std::string::npos) {
            const auto x = numbers::parseWhole(value.substr(0, value.find(',')), 0, 10000);
            const auto y = numbers::parseWhole(value.substr(value.find(',') + 1), 0, 10000);
            if (!x || !y)
                return false;
            options.placed = true;
            options.at = wxPoint(static_cast<int>(*x), static_cast<int>(*y));
            ++i;
        } else if (arg == "--dialog" && (value == "ostrevan" || value == "lumivor")) {
            options.kind =
                value == "ostrevan" ? bench::FloorKind::Ostrevan : bench::FloorKind::Lumivor;
            kind = true;
            ++i;
        } else {
            return false;
        }
    }
    return kind;
}

} // namespace

// The application class has external linkage: the toolkit's application
// macro declares wxGetApp() for it.
class FloorApp : public wxApp {
public:
    bool OnInit() override
    {
        Options options;
        if (!parseOptions(argc, argv, options)) {
            std::fprintf(stderr, "usage: bench_floor --dialog ostrevan|lumivor [--at X,Y] "
                                 "[--record-slider]\n");
            return false;
        }
        const bool ostrevan = options.kind == bench::FloorKind::Ostrevan;
        ui::startUp(
            ostrevan ? L"Ostrevan" : L"Lumivor",
            [&] {
                bench::FloorDlg::Send send;
#ifdef BENCH_FLOOR_WIRED
                send = [](const std::vector<actions::VendorRequest>& requests) {
                    usbfun::send(requests, handle);
                };
#endif
                auto* dialog = new bench::FloorDlg(options.kind, send, options.recordSlider);
                if (options.placed)
                    dialog->Move(options.at);
                return dialog;
            },
            [ostrevan] {
#ifdef BENCH_FLOOR_WIRED
                // Each program looks for the board under its own name.
                return usbfun::attachBoard(ostrevan ? nawiaz_kontakt : usbOpenDevice);
#else
                (void)ostrevan;
                return usbfun::Attachment{true, {}};
#endif
            });
        return true;
    }
};

wxIMPLEMENT_APP(FloorApp);
