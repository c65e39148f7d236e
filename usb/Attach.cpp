#include "Attach.h"

#include "Protocol.h"
#include "USBfun.h"
#include "UsbCompat.h"

namespace usbfun {
namespace {

// The node of the last device with the board's IDs in the walk: the one
// whose failed open decided a result of 2.
std::string lastBoardNode()
{
    std::string node;
    for (usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next) {
        for (struct usb_device* dev = bus->devices; dev != nullptr; dev = dev->next) {
            if (isBoard(*dev))
                node = usbcompat::nodePath(dev);
        }
    }
    return node;
}

} // namespace

bool isBoard(const usb_device& dev)
{
    return dev.descriptor.idVendor == protocol::kVendorId &&
           dev.descriptor.idProduct == protocol::kProductId;
}

Attachment attachBoard(DiscoverFn discover)
{
    int result = USBOPEN_ERR_NOTFOUND;
    for (int attempt = 0; attempt < kAttachAttempts; ++attempt) {
        result = discover(&handle, protocol::kVendorId, nullptr, protocol::kProductId, nullptr);
        if (result == USBOPEN_SUCCESS) {
            usb_set_configuration(handle, 1);
            usb_claim_interface(handle, 0);
            return {true, {}};
        }
    }
    handle = nullptr;
    return {false, result == USBOPEN_ERR_ACCESS ? lastBoardNode() : std::string()};
}

} // namespace usbfun
