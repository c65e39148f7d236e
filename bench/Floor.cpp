// The toolkit's floors (README.md), started up as the programs are:
// bench_floor links no USB library; bench_floor_wired attaches and sends.
// Usage: bench_floor --dialog ostrevan|lumivor [--top-left] [--record-slider]
//   --top-left       the dialog at the screen's top left corner, not centred
//   --record-slider  (ostrevan) on closing, the mark "thumbtrack <steady-clock
//                    ns> <value>" for each drag event of the slider
#include <wx/app.h>

#include <cstdio>
#include <optional>
#include <string>

#include "Attach.h"
#include "FloorDlg.h"
#include "StartUp.h"
#ifdef BENCH_FLOOR_WIRED
#include "Send.h"
#include "USBfun.h"
#endif

namespace {

struct Options {
    std::optional<bench::FloorKind> kind; // none: no --dialog
    bool topLeft = false;
    bool recordSlider = false;
};

std::optional<Options> parseOptions(int argc, const wxCmdLineArgsArray& argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i].utf8_string();
        const std::string value = i + 1 < argc ? argv[i + 1].utf8_string() : "";
        if (arg == "--record-slider") {
            options.recordSlider = true;
        } else if (arg == "--top-left") {
            options.topLeft = true;
        } else if (arg == "--dialog" && (value == "ostrevan" || value == "lumivor")) {
            options.kind =
                value == "ostrevan" ? bench::FloorKind::Ostrevan : bench::FloorKind::Lumivor;
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return options.kind ? std::optional<Options>(options) : std::nullopt;
}

} // namespace

// The application class has external linkage: the toolkit's application
// macro declares wxGetApp() for it.
class FloorApp : public wxApp {
public:
    bool OnInit() override
    {
        const std::optional<Options> options = parseOptions(argc, argv);
        if (!options) {
            std::fprintf(stderr, "usage: bench_floor --dialog ostrevan|lumivor [--top-left] "
                                 "[--record-slider]\n");
            return false;
        }
        const bool ostrevan = options->kind == bench::FloorKind::Ostrevan;
        ui::startUp(
            ostrevan ? L"Ostrevan" : L"Lumivor",
            [&] {
                bench::FloorDlg::Send send;
#ifdef BENCH_FLOOR_WIRED
                send = [](const std::vector<actions::VendorRequest>& requests) {
                    usbfun::send(requests, handle);
                };
#endif
                auto* dialog = new bench::FloorDlg(*options->kind, send, options->recordSlider);
                if (options->topLeft)
                    dialog->Move(0, 0);
                return dialog;
            },
#ifdef BENCH_FLOOR_WIRED
            // Each program looks for the board under its own name.
            [ostrevan] { return usbfun::attachBoard(ostrevan ? nawiaz_kontakt : usbOpenDevice); });
#else
            [] {
                return usbfun::Attachment{true, {}};
            });
#endif
        return true;
    }
};

wxIMPLEMENT_APP(FloorApp);
