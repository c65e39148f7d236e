#include "KnownProducts.h"

#include <iterator>

namespace knownproducts {
namespace {

const KnownProduct kProducts[] = {
    // Thomas Fischl's USB programmer for AVR chips, and the bootloaders made
    // to stand in for it: USB_CFG_VENDOR_NAME and USB_CFG_DEVICE_NAME in the
    // usbconfig.h of its firmware (https://www.fischl.de/usbasp/). To it,
    // request 1 is CONNECT (it takes over the target chip's reset and SPI
    // lines), 5 ENABLEPROG and 6 WRITEFLASH.
    {"www.fischl.de", "USBasp", "USB programmer USBasp"},
};

} // namespace

const KnownProduct* find(const std::string& manufacturer, const std::string& product)
{
    for (const KnownProduct& known : kProducts) {
        if (manufacturer == known.manufacturer && product == known.product)
            return &known;
    }
    return nullptr;
}

} // namespace knownproducts
