// The bytes a simulated device hands out: the standard descriptors that the
// host reads from sysfs ("descriptors") or asks for, and the string
// descriptors it answers with.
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
    std::uint8_t iSerialNumber = 0;
};

// The 18-byte device descriptor.
std::vector<std::uint8_t> deviceDescriptor(const DeviceIdentity& identity);

// Configuration 1 with one interface 0 and no endpoints (18 bytes).
std::vector<std::uint8_t> configurationDescriptor(std::uint8_t interfaceClass);

// The device descriptor followed by the configuration descriptor, as sysfs
// shows them in a device's "descriptors" file.
std::vector<std::uint8_t> descriptorSet(const DeviceIdentity& identity,
                                        std::uint8_t interfaceClass);

// Descriptor sets that break the rules, for devices other than the board:
// the host must skip such a device, or cope with it, and take no harm.
enum class Malformed {
    EndpointLength2,      // an endpoint descriptor whose bLength is 2
    TotalLength0,         // a configuration whose wTotalLength is 0
    TotalLength4,         // ... 4, shorter than the configuration descriptor
    TotalLength7,         // ... 7
    NoInterfaces,         // bNumInterfaces 0 while an interface follows
    TotalLengthPastEnd,   // wTotalLength beyond the bytes that follow
    ZeroLengthDescriptor, // a descriptor of bLength 0 inside the configuration
    ShortDevice,          // only 10 bytes of the device descriptor
    NoConfiguration,      // one configuration announced, none follows
    ManyConfigurations,   // 255 configurations announced, one follows
};
constexpr Malformed kAllMalformed[] = {
    Malformed::EndpointLength2,      Malformed::TotalLength0, Malformed::TotalLength4,
    Malformed::TotalLength7,         Malformed::NoInterfaces, Malformed::TotalLengthPastEnd,
    Malformed::ZeroLengthDescriptor, Malformed::ShortDevice,  Malformed::NoConfiguration,
    Malformed::ManyConfigurations,
};
const char* describe(Malformed kind);
std::vector<std::uint8_t> malformedDescriptorSet(Malformed kind, std::uint16_t vendor,
                                                 std::uint16_t product);

// A string descriptor holding `text` as UTF-16LE code units; a text longer
// than a descriptor can hold (126 units) is cut.
std::vector<std::uint8_t> stringDescriptor(const std::u16string& text);

// String descriptor 0: the list of language IDs, here US English only.
std::vector<std::uint8_t> languageList();

} // namespace simboard
