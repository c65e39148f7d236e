// The click floor's link: the programs' device link, attached and used as the
// programs use it.
#include "FloorLink.h"

#include "Attach.h"
#include "Send.h"
#include "USBfun.h"

namespace bench {
namespace {

class DeviceLink : public FloorLink {
public:
    void attach(FloorKind kind) override
    {
        // Each program looks for the board under its own name for discovery.
        usbfun::attachBoard(kind == FloorKind::Lumivor ? usbOpenDevice : nawiaz_kontakt);
    }

    void send(const std::vector<actions::VendorRequest>& requests) override
    {
        usbfun::send(requests, handle);
    }
};

} // namespace

std::unique_ptr<FloorLink> makeFloorLink()
{
    return std::make_unique<DeviceLink>();
}

} // namespace bench
