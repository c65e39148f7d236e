#include "Sysfs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace simboard::detail {
namespace {

// Two lowercase digits per byte with nothing between them: bytes 0x12, 0x01 give "1201".
std::string hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    char digits[3];
    for (std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

std::string hexDigits(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

std::string decimalDigits(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%03u", value);
    return text;
}

std::string nodeFile(const DeviceState& state)
{
    return state.shared->root + "/dev/bus/usb/" + state.node;
}

} // namespace

// A string of the device as the kernel shows it in sysfs: UTF-8, in
// umockdev's escapes (backslashes and control characters as octal).
std::string sysfsString(const std::u16string& text)
{
    std::string utf8;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned long point = text[i];
        if (point >= 0xD800 && point < 0xDC00 && i + 1 < text.size()) {
            point = 0x10000 + ((point - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (point < 0x80) {
            utf8 += static_cast<char>(point);
        } else if (point < 0x800) {
            utf8 += static_cast<char>(0xC0 | (point >> 6));
            utf8 += static_cast<char>(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (point >> 12));
            utf8 += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (point & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (point >> 18));
            utf8 += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (point & 0x3F));
        }
    }
    std::string escaped;
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            escaped += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", byte);
            escaped += octal;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// Attribute values end with a newline, as the kernel's do ("\\n" in
// umockdev's format).
std::string sysfsDescription(const DeviceState& state)
{
    const DeviceSpec& spec = state.spec;
    const std::string vendor = hexDigits(spec.vendor);
    const std::string product = hexDigits(spec.product);
    const std::string bus = decimalDigits(static_cast<unsigned>(spec.bus));
    const std::string device = decimalDigits(static_cast<unsigned>(state.number));
    std::string text;
    text += "P: " + state.sysPath.substr(4) + "\n"; // without "/sys"
    text += "N: bus/usb/" + state.node + "\n";
    text += "E: SUBSYSTEM=usb\n";
    text += "E: DEVTYPE=usb_device\n";
    text += "E: DEVNAME=/dev/bus/usb/" + state.node + "\n";
    text += "E: BUSNUM=" + bus + "\n";
    text += "E: DEVNUM=" + device + "\n";
    text += "E: PRODUCT=" + vendor + "/" + product + "/100\n";
    text += "A: busnum=" + std::to_string(spec.bus) + "\\n\n";
    text += "A: devnum=" + std::to_string(state.number) + "\\n\n";
    text += "A: speed=" + state.speed + "\\n\n";
    text += "A: idVendor=" + vendor + "\\n\n";
    text += "A: idProduct=" + product + "\\n\n";
    text += "A: bConfigurationValue=" +
            (state.configuration != 0 ? std::to_string(state.configuration) : std::string()) +
            "\\n\n";
    // The strings the kernel read when the device came up.
    if (spec.stringsInSysfs) {
        if (spec.iManufacturer != 0)
            text += "A: manufacturer=" + sysfsString(spec.manufacturer) + "\\n\n";
        if (spec.iProduct != 0)
            text += "A: product=" + sysfsString(spec.productName) + "\\n\n";
        if (!spec.serialNumber.empty())
            text += "A: serial=" + sysfsString(spec.serialNumber) + "\\n\n";
    }
    text += "H: descriptors=" + hex(state.descriptors) + "\n";
    return text;
}

// The configuration is reset before the description is built, because the description contains it;
// a configuration the host chose before an unplug is therefore lost on replug.
void plugIn(DeviceState& state)
{
    // A board comes up as it always does: configured by the kernel, unless
    // it cannot be.
    state.configuration = state.spec.configured ? 1 : 0;
    GError* error = nullptr;
    const std::string description = sysfsDescription(state);
    if (!umockdev_testbed_add_from_string(state.shared->testbed, description.c_str(), &error)) {
        std::string message = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("simboard: cannot add " + state.sysPath + ": " + message);
    }
    // Sets mode and group only if `present` is already true, so the caller sets that first.
    applyNodeAccess(state);
    // Under umockdev's preload (a test calling libusb in this process) adding
    // the device has sent the uevent already.
    if (!umockdev_in_mock_environment())
        umockdev_testbed_uevent(state.shared->testbed, state.sysPath.c_str(), "add");
}

// The uevent goes first, while the sysfs entry it refers to still exists.
void pullOut(DeviceState& state)
{
    umockdev_testbed_uevent(state.shared->testbed, state.sysPath.c_str(), "remove");
    umockdev_testbed_remove_device(state.shared->testbed, state.sysPath.c_str());
}

namespace {

std::string faultFile(const std::string& root, const char* kind, const std::string& node)
{
    std::string name = node;
    for (char& c : name) {
        if (c == '/')
            c = '-';
    }
    return root + "/simboard-" + kind + "-fault-" + name;
}

// Writes `value` into the file, or removes the file for 0.
void writeFault(const std::string& file, int value)
{
    if (value == 0) {
        std::remove(file.c_str());
        return;
    }
    FILE* out = std::fopen(file.c_str(), "w");
    if (out == nullptr || std::fprintf(out, "%d\n", value) < 0 || std::fclose(out) != 0)
        throw std::runtime_error("simboard: cannot write " + file);
}

} // namespace

std::string openFaultFile(const std::string& root, const std::string& node)
{
    return faultFile(root, "open", node);
}

std::string transferFaultFile(const std::string& root, const std::string& node)
{
    return faultFile(root, "transfer", node);
}

void applyTransferFault(const DeviceState& state)
{
    writeFault(transferFaultFile(state.shared->root, state.node), state.libraryTransferError);
}

void applyNodeAccess(const DeviceState& state)
{
    writeFault(openFaultFile(state.shared->root, state.node), state.openError);
    if (!state.present)
        return;
    const std::string path = nodeFile(state);
    const unsigned mode = state.nodeMode != 0 ? state.nodeMode : state.openable ? 0644 : 0444;
    if (chmod(path.c_str(), mode) != 0 ||
        (state.nodeGroup >= 0 &&
         chown(path.c_str(), static_cast<uid_t>(-1), static_cast<gid_t>(state.nodeGroup)) != 0))
        throw std::runtime_error("simboard: cannot set the access of " + path + ": " +
                                 std::strerror(errno));
}

// Does nothing while the device is out, as plugIn() writes the value afresh. The newline is a real
// one here, since the value doesn't pass through the description format.
void applyConfiguration(const DeviceState& state)
{
    if (!state.present)
        return;
    const std::string value =
        (state.configuration != 0 ? std::to_string(state.configuration) : std::string()) + "\n";
    umockdev_testbed_set_attribute(state.shared->testbed, state.sysPath.c_str(),
                                   "bConfigurationValue", value.c_str());
}

} // namespace simboard::detail
