// The start-up and memory floors reach no board and load no USB library.
#include "FloorLink.h"

namespace bench {

std::unique_ptr<FloorLink> makeFloorLink()
{
    return nullptr;
}

} // namespace bench
