#include "Descriptors.h"

#include <algorithm>

namespace simboard {
namespace {

constexpr std::uint8_t kTypeDevice = 1;
constexpr std::uint8_t kTypeConfiguration = 2;
constexpr std::uint8_t kTypeString = 3;
constexpr std::uint8_t kTypeInterface = 4;
constexpr std::uint8_t kTypeEndpoint = 5;
// The length byte counts the two header bytes too, which leaves 253 and so 126 whole units; the
// longest descriptor has 254 bytes.
constexpr std::size_t kMaxStringUnits = (255 - 2) / 2;

// USB sends the low byte first: 0x0110 is stored as 0x10, 0x01.
void put16(std::vector<std::uint8_t>& bytes, std::uint16_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

} // namespace

std::vector<std::uint8_t> deviceDescriptor(const DeviceIdentity& identity)
{
    std::vector<std::uint8_t> bytes{18, kTypeDevice};
    put16(bytes, identity.bcdUsb);
    bytes.push_back(identity.deviceClass);
    bytes.push_back(0); // subclass
    bytes.push_back(0); // protocol
    bytes.push_back(identity.maxPacketSize0);
    put16(bytes, identity.vendor);
    put16(bytes, identity.product);
    put16(bytes, 0x0100); // device release 1.00
    bytes.push_back(identity.iManufacturer);
    bytes.push_back(identity.iProduct);
    bytes.push_back(identity.iSerialNumber);
    bytes.push_back(1); // one configuration
    return bytes;
}

std::vector<std::uint8_t> configurationDescriptor(std::uint8_t interfaceClass)
{
    std::vector<std::uint8_t> bytes{9, kTypeConfiguration};
    // Covers both descriptors, not just this one's own 9 bytes; it must grow if anything is added
    // behind the interface.
    put16(bytes, 9 + 9);   // total length with the interface descriptor
    bytes.push_back(1);    // one interface
    bytes.push_back(1);    // configuration value
    bytes.push_back(0);    // no string
    bytes.push_back(0x80); // bus powered
    // The field counts in units of 2 mA.
    bytes.push_back(50);   // 100 mA
    // In order: length, type, interface number, alternate setting, endpoint count, class,
    // subclass, protocol and string index.
    const std::uint8_t interface[] = {9, kTypeInterface, 0, 0, 0, interfaceClass, 0, 0, 0};
    bytes.insert(bytes.end(), std::begin(interface), std::end(interface));
    return bytes;
}

std::vector<std::uint8_t> descriptorSet(const DeviceIdentity& identity, std::uint8_t interfaceClass)
{
    std::vector<std::uint8_t> bytes = deviceDescriptor(identity);
    std::vector<std::uint8_t> configuration = configurationDescriptor(interfaceClass);
    bytes.insert(bytes.end(), configuration.begin(), configuration.end());
    return bytes;
}

const char* describe(Malformed kind)
{
    switch (kind) {
    case Malformed::EndpointLength2:
        return "an endpoint descriptor of length 2";
    case Malformed::TotalLength0:
        return "a configuration of total length 0";
    case Malformed::TotalLength4:
        return "a configuration of total length 4";
    case Malformed::TotalLength7:
        return "a configuration of total length 7";
    case Malformed::NoInterfaces:
        return "no interfaces announced, one present";
    case Malformed::TotalLengthPastEnd:
        return "a total length beyond the descriptors";
    case Malformed::ZeroLengthDescriptor:
        return "a descriptor of length 0";
    case Malformed::ShortDevice:
        return "a device descriptor of 10 bytes";
    case Malformed::NoConfiguration:
        return "a configuration announced, none present";
    case Malformed::ManyConfigurations:
        return "255 configurations announced";
    }
    // Reached only for a value that is none of the enumerators.
    return "?";
}

std::vector<std::uint8_t> malformedDescriptorSet(Malformed kind, std::uint16_t vendor,
                                                 std::uint16_t product)
{
    DeviceIdentity identity;
    identity.vendor = vendor;
    identity.product = product;
    std::vector<std::uint8_t> device = deviceDescriptor(identity);
    std::vector<std::uint8_t> configuration = configurationDescriptor(0);
    // Overwrites the total length field, low byte first, and leaves the real number of bytes as it
    // is.
    auto setTotal = [&](std::uint16_t total) {
        configuration[2] = static_cast<std::uint8_t>(total & 0xFF);
        configuration[3] = static_cast<std::uint8_t>(total >> 8);
    };
    switch (kind) {
    case Malformed::EndpointLength2: {
        // The interface descriptor starts at byte 9, and its endpoint count is its byte 4.
        configuration[9 + 4] = 1;                           // the interface has one endpoint ...
        const std::uint8_t endpoint[] = {2, kTypeEndpoint}; // ... of two bytes
        configuration.insert(configuration.end(), std::begin(endpoint), std::end(endpoint));
        // The total is kept true, 18 + 2 = 20, so that the short endpoint is the defect and not
        // the length around it.
        setTotal(static_cast<std::uint16_t>(configuration.size()));
        break;
    }
    case Malformed::TotalLength0:
        setTotal(0);
        break;
    case Malformed::TotalLength4:
        setTotal(4);
        break;
    case Malformed::TotalLength7:
        setTotal(7);
        break;
    case Malformed::NoInterfaces:
        // Byte 4 is the interface count; the interface descriptor itself stays in place.
        configuration[4] = 0;
        break;
    case Malformed::TotalLengthPastEnd:
        setTotal(200);
        break;
    case Malformed::ZeroLengthDescriptor: {
        // A reader that advances by the length byte would not move past these. The total again
        // matches, at 22 bytes.
        const std::uint8_t empty[] = {0, 0, 0, 0};
        configuration.insert(configuration.end(), std::begin(empty), std::end(empty));
        setTotal(static_cast<std::uint16_t>(configuration.size()));
        break;
    }
    case Malformed::ShortDevice:
        // Ends right after the vendor number, while the first byte still announces 18.
        device.resize(10);
        configuration.clear();
        break;
    case Malformed::NoConfiguration:
        // The last byte of the device descriptor still says one configuration.
        configuration.clear();
        break;
    case Malformed::ManyConfigurations:
        // Byte 17, the last one, is the configuration count.
        device[17] = 255;
        break;
    }
    device.insert(device.end(), configuration.begin(), configuration.end());
    return device;
}

std::vector<std::uint8_t> stringDescriptor(const std::u16string& text)
{
    // Counts UTF-16 units, so a character outside the basic plane takes two. An empty text gives
    // just the two header bytes, and "AB" gives 6, 3, 65, 0, 66, 0.
    std::size_t units = std::min(text.size(), kMaxStringUnits);
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(2 + 2 * units), kTypeString};
    for (std::size_t i = 0; i < units; ++i)
        put16(bytes, text[i]);
    return bytes;
}

std::vector<std::uint8_t> languageList()
{
    // The one language ID is 0x0409, low byte first.
    return {4, kTypeString, 0x09, 0x04};
}

} // namespace simboard
