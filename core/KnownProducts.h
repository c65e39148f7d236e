// Products known to carry the board's USB IDs, 0x16C0/0x05DC, which is a
// pair shared by many hobby devices with a vendor-class interface: the rules
// for that pair say a host program tells its own device apart by the whole
// manufacturer and product strings. The command line and the Python module
// never configure, claim or send to one of these; the dialogs do not look.
#pragma once

#include <string>

namespace knownproducts {

struct KnownProduct {
    const char* manufacturer; // the device's strings, exactly
    const char* product;
    const char* name; // what it is, in a message: "USB programmer USBasp"
};

constexpr KnownProduct kProducts[] = {
    // Thomas Fischl's USB programmer for AVR chips, and the bootloaders made
    // to stand in for it: USB_CFG_VENDOR_NAME and USB_CFG_DEVICE_NAME in the
    // usbconfig.h of its firmware (https://www.fischl.de/usbasp/). To it,
    // request 1 is CONNECT (it takes over the target chip's reset and SPI
    // lines), 5 ENABLEPROG and 6 WRITEFLASH.
    {"www.fischl.de", "USBasp", "USB programmer USBasp"},
};

// The product whose two strings these are, exactly and whole; null for none
// (a device whose strings are unknown is never one).
const KnownProduct* find(const std::string& manufacturer, const std::string& product);

} // namespace knownproducts
