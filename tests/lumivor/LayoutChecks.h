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

namespace lumivor::test {

// A description of each fault found; empty when the layout is sound.
inline std::vector<std::string> layoutFaults(const layout::Geometry& g, const layout::Measures& m)
{
    using layout::Box;
    using layout::Size;
    std::vector<std::string> faults;
    auto text = [](const Box& b) {
        return std::to_string(b.x) + "," + std::to_string(b.y) + " " + std::to_string(b.width) +
               "x" + std::to_string(b.height);
    };
    struct Control {
        const char* name;
        Box box;
        Size needs;
    };
    // From the top.
    const Control controls[] = {
        {"heading", g.heading, m.heading}, {"OUT1_box", g.out1, m.out1},
        {"OUT2_box", g.out2, m.out2},      {"OUT3_box", g.out3, m.out3},
        {"OUT4_box", g.out4, m.out4},
    };
    const Box client{0, 0, g.client.width, g.client.height};
    for (std::size_t i = 0; i < std::size(controls); ++i) {
        const Control& c = controls[i];
        if (c.box.width < c.needs.width || c.box.height < c.needs.height)
            faults.push_back(std::string(c.name) + " " + text(c.box) + " cuts what needs " +
                             std::to_string(c.needs.width) + "x" + std::to_string(c.needs.height));
        if (!ui::within(c.box, client))
            faults.push_back(std::string(c.name) + " " + text(c.box) + " outside the client area " +
                             text(client));
        for (std::size_t j = i + 1; j < std::size(controls); ++j) {
            if (ui::overlap(c.box, controls[j].box))
                faults.push_back(std::string(c.name) + " overlaps " + controls[j].name);
        }
        if (i > 0 && controls[i - 1].box.bottom() > c.box.y)
            faults.push_back(std::string(c.name) + " is not below " + controls[i - 1].name);
        if (i > 1 && c.box.x != controls[1].box.x)
            faults.push_back(std::string(c.name) + " is out of the boxes' column");
    }
    return faults;
}

} // namespace lumivor::test
