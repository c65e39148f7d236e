#include "Firmware.h"

#include <algorithm>

#include "Descriptors.h"
#include "Protocol.h"

namespace simboard {
namespace {

constexpr std::uint8_t kStandardIn = 0x80;
constexpr std::uint8_t kVendorIn = protocol::kRequestType;
constexpr std::uint8_t kVendorOut = 0x40;
constexpr std::uint8_t kGetDescriptor = 6;
constexpr std::uint8_t kTypeDevice = 1;
constexpr std::uint8_t kTypeConfiguration = 2;
constexpr std::uint8_t kTypeString = 3;
constexpr std::size_t kDeviceDescriptorSize = 18;
constexpr std::size_t kMaxReply = protocol::kReplySize;

Answer data(std::vector<std::uint8_t> bytes, std::uint16_t wLength)
{
    // A device may send less than wLength but not more, so an 18-byte device descriptor asked for
    // with wLength 8 goes out as its first 8 bytes.
    if (bytes.size() > wLength)
        bytes.resize(wLength);
    return {Answer::Kind::Data, std::move(bytes)};
}

Answer stall()
{
    return {Answer::Kind::Stall, {}};
}

std::vector<std::uint8_t> echoReply(const VendorBehaviour& behaviour, std::uint16_t value)
{
    const auto low = static_cast<std::uint8_t>(value & 0xFF);
    const auto high = static_cast<std::uint8_t>(value >> 8);
    // The length is capped at kMaxReply, and bytes past the second stay zero. With value 0x1234
    // the reply starts 34 12, or 12 34 when swapEcho is set; lengths 0 and 1 skip the writes that
    // would not fit.
    std::vector<std::uint8_t> reply(std::min(behaviour.echoLength, kMaxReply), 0);
    if (!reply.empty())
        reply[0] = behaviour.swapEcho ? high : low;
    if (reply.size() > 1)
        reply[1] = behaviour.swapEcho ? low : high;
    return reply;
}

Answer answerVendor(const DeviceModel& device, const Setup& setup)
{
    const VendorBehaviour& behaviour = device.vendor;
    switch (behaviour.kind) {
    case VendorBehaviour::Kind::Hang:
        return {Answer::Kind::NoAnswer, {}};
    case VendorBehaviour::Kind::Fail:
        return stall();
    case VendorBehaviour::Kind::Reply:
        break;
    }
    if (setup.bRequest == protocol::kEcho && behaviour.echo)
        return data(echoReply(behaviour, setup.wValue), setup.wLength);
    return data(behaviour.reply, setup.wLength);
}

Answer answerString(const DeviceModel& device, const Setup& setup)
{
    const auto index = static_cast<std::uint8_t>(setup.wValue & 0xFF);
    if (auto fault = device.stringFaults.find(index); fault != device.stringFaults.end()) {
        switch (fault->second.kind) {
        case StringFault::Kind::Fail:
            return stall();
        case StringFault::Kind::Timeout:
            return {Answer::Kind::NoAnswer, {}};
        case StringFault::Kind::Raw:
            return data(fault->second.raw, setup.wLength);
        case StringFault::Kind::None:
            break;
        }
    }
    const DeviceSpec& spec = device.spec;
    if (index == 0)
        return data(languageList(), setup.wLength);
    if (index == spec.iManufacturer)
        return data(stringDescriptor(spec.manufacturer), setup.wLength);
    if (index == spec.iProduct)
        return data(stringDescriptor(spec.productName), setup.wLength);
    if (index == kSerialNumberIndex && !spec.serialNumber.empty())
        return data(stringDescriptor(spec.serialNumber), setup.wLength);
    return stall();
}

Answer answerDescriptor(const DeviceModel& device, const Setup& setup)
{
    const std::vector<std::uint8_t>& all = device.descriptors;
    // The first 18 bytes are the device descriptor, the rest the configuration. min() keeps both
    // ranges valid when fewer bytes are held, and a configuration request then stalls.
    const std::size_t split = std::min(all.size(), kDeviceDescriptorSize);
    switch (setup.wValue >> 8) {
    case kTypeString:
        return answerString(device, setup);
    case kTypeDevice:
        return data({all.begin(), all.begin() + static_cast<std::ptrdiff_t>(split)}, setup.wLength);
    case kTypeConfiguration:
        if (split == all.size())
            return stall();
        return data({all.begin() + static_cast<std::ptrdiff_t>(split), all.end()}, setup.wLength);
    default:
        return stall();
    }
}

} // namespace

Setup parseSetup(const std::uint8_t* bytes)
{
    auto word = [bytes](int at) {
        // Low byte first: bytes 00 03 at offset 2 make wValue 0x0300. Eight bytes must be readable
        // at `bytes`.
        return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
    };
    return {bytes[0], bytes[1], word(2), word(4), word(6)};
}

bool isVendorRequest(const Setup& setup)
{
    return setup.bmRequestType == kVendorIn;
}

Answer answer(const DeviceModel& device, const Setup& setup)
{
    if (setup.bmRequestType == kVendorIn)
        return answerVendor(device, setup);
    if (setup.bmRequestType == kVendorOut)
        return data({}, setup.wLength);
    if (setup.bmRequestType == kStandardIn && setup.bRequest == kGetDescriptor)
        return answerDescriptor(device, setup);
    return stall();
}

} // namespace simboard
