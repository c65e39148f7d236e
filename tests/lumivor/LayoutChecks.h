// What every output switch dialog layout must satisfy, whatever the fonts:
// each control at least as large as it needs, inside the client area, none
// over another, and from the top the heading, then "wyjście B-", "wyjście
// B+", "wyjście A-" and "wyjście A+" in one column. Shared by the layout's
// unit test and the dialog test, which checks the real dialog with GTK's own
// measures.
#pragma once

#include <string>
#include <vector>

#include "Layout.h"
#include "PlacementFaults.h"

namespace lumivor::test {

// A description of each fault found; empty when the layout is sound.
inline std::vector<std::string> layoutFaults(const layout::Geometry& g, const layout::Measures& m)
{
    // From the top.
    const std::vector<harness::Placed> controls = {
        {"heading", g.heading, m.heading}, {"OUT1_box", g.out1, m.out1},
        {"OUT2_box", g.out2, m.out2},      {"OUT3_box", g.out3, m.out3},
        {"OUT4_box", g.out4, m.out4},
    };
    std::vector<std::string> faults = harness::placementFaults(controls, g.client);
    for (std::size_t i = 1; i < controls.size(); ++i) {
        if (controls[i - 1].box.bottom() > controls[i].box.y)
            faults.push_back(std::string(controls[i].name) + " is not below " +
                             controls[i - 1].name);
        if (i > 1 && controls[i].box.x != controls[1].box.x)
            faults.push_back(std::string(controls[i].name) + " is out of the boxes' column");
    }
    return faults;
}

} // namespace lumivor::test
