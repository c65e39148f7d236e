// What a simulated device answers to a control transfer: the board's
// firmware (vendor requests, the echo), the standard descriptors, the string
// descriptors, and the faults a test asks for. No I/O here.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "SimBoard.h"

namespace simboard {

// The setup packet of a control transfer.
struct Setup {
    std::uint8_t bmRequestType = 0;
    std::uint8_t bRequest = 0;
    std::uint16_t wValue = 0;
    std::uint16_t wIndex = 0;
    std::uint16_t wLength = 0;
};

// Decodes the 8 bytes of a setup packet (little-endian fields).
Setup parseSetup(const std::uint8_t* bytes);

struct Answer {
    enum class Kind {
        Data,     // the data stage carries `bytes` (never more than wLength)
        Stall,    // the device stalls the request (EPIPE on the host)
        NoAnswer, // the device never answers; the host gives up at its time-out
    };
    Kind kind = Kind::Data;
    std::vector<std::uint8_t> bytes;
};

// What a device is and how it behaves at the moment of the request.
struct DeviceModel {
    const DeviceSpec& spec;
    const std::vector<std::uint8_t>& descriptors; // device + configuration
    const VendorBehaviour& vendor;
    const std::map<std::uint8_t, StringFault>& stringFaults;
};

Answer answer(const DeviceModel& device, const Setup& setup);

// Whether the request is one of the board's vendor requests (type 0xC0),
// which VendorBehaviour::unplugAfter counts.
bool isVendorRequest(const Setup& setup);

} // namespace simboard
