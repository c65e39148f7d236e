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

// The product whose two strings these are, exactly and whole; null for none
// (a device whose strings are unknown is never one).
const KnownProduct* find(const std::string& manufacturer, const std::string& product);

} // namespace knownproducts
