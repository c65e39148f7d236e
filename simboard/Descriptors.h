// The bytes a simulated device hands out: the standard descriptors that the
// bus scan reads from its node, and the string descriptors it answers with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simboard {

struct DeviceIdentity {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::uint8_t deviceClass = 0; // 0xFF vendor-specific, 0x09 hub
    std::uint16_t bcdUsb = 0x0110;
    std::uint8_t maxPacketSize0 = 8;
    std::uint8_t iManufacturer = 0;
    std::uint8_t iProduct = 0;
};

// The 18-byte device descriptor.
std::vector<std::uint8_t> deviceDescriptor(const DeviceIdentity& identity);

// Configuration 1 with one interface 0 and no endpoints (18 bytes).
std::vector<std::uint8_t> configurationDescriptor(std::uint8_t interfaceClass);

// What the bus scan reads from a device node: the device descriptor
// followed by the configuration descriptor.
std::vector<std::uint8_t> nodeContent(const DeviceIdentity& identity, std::uint8_t interfaceClass);

// A string descriptor holding `text` as UTF-16LE code units; a text longer
// than a descriptor can hold (126 units) is cut.
std::vector<std::uint8_t> stringDescriptor(const std::u16string& text);

// String descriptor 0: the list of language IDs, here US English only.
std::vector<std::uint8_t> languageList();

} // namespace simboard
