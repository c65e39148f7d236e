// What avrusb does on the wire with nothing but libusb-1.0: one device list,
// the first device with the board's IDs whose strings (sysfs, as avrusb reads
// them) are not a known other product's and that opens, configuration 1,
// interface 0, the requests, release, close, libusb_exit().
//   bench_bare             request 6 with value 0, as `avrusb stop`
//   bench_bare servo N     N servo moves, to the positions 0, 1, ..., 100, 0, ...
// Exits with 0 when every transfer went through, 2 for other arguments, 3
// without a board, 6 when a transfer failed, 1 otherwise. It loads no C++
// runtime (no C++ library code that is not inline): what avrusb loads beyond
// it is avrusb's cost.
#include <libusb.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "KnownProducts.h"
#include "Numbers.h"
#include "Protocol.h"

namespace {

// Whether the kernel's string `name` of the device is `wanted`.
bool kernelStringIs(libusb_device* device, const char* name, const char* wanted)
{
    std::uint8_t ports[7];
    const int count = libusb_get_port_numbers(device, ports, sizeof ports);
    char path[128];
    int length = std::snprintf(path, sizeof path, "/sys/bus/usb/devices/%u",
                               static_cast<unsigned>(libusb_get_bus_number(device)));
    for (int i = 0; i < count; ++i)
        length += std::snprintf(path + length, sizeof path - static_cast<std::size_t>(length),
                                "%c%u", i == 0 ? '-' : '.', static_cast<unsigned>(ports[i]));
    std::snprintf(path + length, sizeof path - static_cast<std::size_t>(length), "/%s", name);
    std::FILE* in = std::fopen(path, "re");
    if (in == nullptr)
        return false;
    char text[512] = {};
    const std::size_t got = std::fread(text, 1, sizeof text - 1, in);
    std::fclose(in);
    if (got > 0 && text[got - 1] == '\n')
        text[got - 1] = '\0';
    return std::strcmp(text, wanted) == 0;
}

bool isOtherProduct(libusb_device* device)
{
    // Both strings are read, as avrusb reads them, before they are compared.
    for (const knownproducts::KnownProduct& known : knownproducts::kProducts) {
        const bool manufacturer = kernelStringIs(device, "manufacturer", known.manufacturer);
        const bool product = kernelStringIs(device, "product", known.product);
        if (manufacturer && product)
            return true;
    }
    return false;
}

libusb_device_handle* openFirstBoard(libusb_context* context)
{
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    libusb_device_handle* opened = nullptr;
    for (ssize_t i = 0; i < count && opened == nullptr; ++i) {
        libusb_device_descriptor descriptor;
        if (libusb_get_device_descriptor(list[i], &descriptor) != 0 ||
            descriptor.idVendor != protocol::kVendorId ||
            descriptor.idProduct != protocol::kProductId || isOtherProduct(list[i]))
            continue;
        if (libusb_open(list[i], &opened) != 0)
            opened = nullptr;
    }
    if (count >= 0)
        libusb_free_device_list(list, 1);
    return opened;
}

int send(libusb_context* context, long moves)
{
    libusb_device_handle* board = openFirstBoard(context);
    if (board == nullptr) {
        std::fputs("bench_bare: no board\n", stderr);
        return 3;
    }
    int status = 1;
    if (libusb_set_configuration(board, 1) != 0) {
        std::fputs("bench_bare: cannot select configuration 1\n", stderr);
    } else if (libusb_claim_interface(board, 0) != 0) {
        std::fputs("bench_bare: cannot claim interface 0\n", stderr);
    } else {
        status = 0;
        // The stop when `moves` is 0.
        for (long i = 0; i < (moves == 0 ? 1 : moves); ++i) {
            const int position = static_cast<int>(i % (protocol::kServoPositions + 1));
            const int value = moves == 0 ? protocol::kStop : protocol::servoValue(position);
            unsigned char reply[protocol::kReplySize];
            const int sent = libusb_control_transfer(
                board, protocol::kRequestType,
                moves == 0 ? protocol::kStepPeriod : protocol::kServo, protocol::wireValue(value),
                0, reply, sizeof reply, protocol::kRequestTimeoutMs);
            if (sent < 0) {
                std::fprintf(stderr, "bench_bare: %s\n", libusb_error_name(sent));
                status = 6;
                break;
            }
        }
        libusb_release_interface(board, 0);
    }
    libusb_close(board);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    long moves = 0;
    if (argc != 1) {
        const auto count = argc == 3 && std::strcmp(argv[1], "servo") == 0
                               ? numbers::parseWhole(argv[2], 1, 1000000)
                               : std::nullopt;
        if (!count) {
            std::fputs("usage: bench_bare [servo N]\n", stderr);
            return 2;
        }
        moves = static_cast<long>(*count);
    }
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0) {
        std::fputs("bench_bare: libusb_init() failed\n", stderr);
        return 1;
    }
    const int status = send(context, moves);
    libusb_exit(context);
    return status;
}
