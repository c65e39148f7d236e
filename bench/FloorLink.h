// How a floor (Floor.cpp) reaches the board: not at all, for the start-up and
// memory floors (NoFloorLink.cpp), or through the programs' own device link,
// for the click floor (FloorLink.cpp).
#pragma once

#include <memory>
#include <vector>

#include "Actions.h"

namespace bench {

enum class FloorKind { Empty, Ostrevan, Lumivor };

class FloorLink {
public:
    virtual ~FloorLink() = default;
    // Attaches the board as the program of that dialog does at start-up.
    virtual void attach(FloorKind kind) = 0;
    // Sends the requests one after the other, as the programs' handlers do.
    virtual void send(const std::vector<actions::VendorRequest>& requests) = 0;
};

// The floor's link; null for a floor without one.
std::unique_ptr<FloorLink> makeFloorLink();

} // namespace bench
