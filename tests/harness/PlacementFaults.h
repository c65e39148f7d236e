// What every dialog's layout must satisfy whatever the fonts, for both
// programs' layout and dialog tests: each control at least as large as it
// needs, inside the client area, none over another. Free of the toolkit.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Geometry.h"

namespace harness {

struct Placed {
    const char* name;
    ui::Box box;
    ui::Size needs;
};

inline std::string describe(const ui::Box& b)
{
    return std::to_string(b.x) + "," + std::to_string(b.y) + " " + std::to_string(b.width) + "x" +
           std::to_string(b.height);
}

// A description of each fault; `mayOverlap(i, j)` (i < j) names the pairs of
// controls that are allowed to overlap.
template <typename MayOverlap>
std::vector<std::string> placementFaults(const std::vector<Placed>& controls,
                                         const ui::Size& client, MayOverlap mayOverlap)
{
    std::vector<std::string> faults;
    const ui::Box area{0, 0, client.width, client.height};
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const Placed& c = controls[i];
        if (c.box.width < c.needs.width || c.box.height < c.needs.height)
            faults.push_back(std::string(c.name) + " " + describe(c.box) + " cuts what needs " +
                             std::to_string(c.needs.width) + "x" + std::to_string(c.needs.height));
        if (!ui::within(c.box, area))
            faults.push_back(std::string(c.name) + " " + describe(c.box) +
                             " outside the client area " + describe(area));
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            if (!mayOverlap(i, j) && ui::overlap(c.box, controls[j].box))
                faults.push_back(std::string(c.name) + " " + describe(c.box) + " overlaps " +
                                 controls[j].name + " " + describe(controls[j].box));
        }
    }
    return faults;
}

inline std::vector<std::string> placementFaults(const std::vector<Placed>& controls,
                                                const ui::Size& client)
{
    return placementFaults(controls, client, [](std::size_t, std::size_t) { return false; });
}

} // namespace harness
