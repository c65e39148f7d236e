// Which device with the board's IDs is the board. The IDs 0x16C0/0x05DC are
// shared by other hobby devices, so avrusb tells them apart by the strings
// that the kernel read from each device when it came up (sysfs), which sends
// nothing to any device: a known other product (core/KnownProducts.h) is
// never a candidate, --manufacturer and --product keep only the devices
// whose strings are those, and a session that follows its board takes only
// that board back. Pure: the board side (Board.cpp) reads the strings and
// opens what is chosen here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Cli.h"
#include "KnownProducts.h"
#include "Report.h"

namespace avrusb {

// A device's strings as the kernel read them, by discovery's 8-bit rule (a
// character above U+00FF as "?"); none when the kernel has none.
struct DeviceStrings {
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
    std::optional<std::string> serial;
    bool operator==(const DeviceStrings& other) const
    {
        return manufacturer == other.manufacturer && product == other.product &&
               serial == other.serial;
    }
};

// The kernel's text of a string (UTF-8) by the 8-bit rule; a byte that is
// not UTF-8 counts as one character above U+00FF.
std::string eightBitText(const std::string& utf8);

// A device with the board's IDs, in walk order.
struct Candidate {
    Place place;
    DeviceStrings strings;
};

// The known other product that the strings are, or null.
const knownproducts::KnownProduct* otherProduct(const DeviceStrings& strings);

// The board a session opened and follows: its port and its strings.
struct Identity {
    std::string port;
    DeviceStrings strings;
};

// What a command asks of the board: --device, --manufacturer, --product, and
// for a session that has had its board, that board.
struct Wanted {
    DeviceChoice device;
    std::optional<std::string> manufacturer; // UTF-8, as given
    std::optional<std::string> product;
    std::optional<Identity> followed;
};
Wanted wantedBy(const Invocation& globals);

// The device to open (its index in `devices`), or why there is none:
// status 3 (none there, none left once the other products and the string
// options are taken out, the followed board not back) or 8 (more than one
// could be the board).
struct Chosen {
    std::optional<std::size_t> index;
    std::optional<Failure> failure;
};
Chosen chooseBoard(const std::vector<Candidate>& devices, const Wanted& wanted);

// A device's strings in a message: "\"simboard\", \"AVR USB\"", with "no
// strings" for a device that has none, and its serial number when it has one.
std::string stringsText(const DeviceStrings& strings);

} // namespace avrusb
