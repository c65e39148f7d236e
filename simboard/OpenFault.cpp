// libsimboard-open-fault: a link-time stand-in for usb_open(), for exactly
// one fault that the simulated board cannot produce: a device that cannot be
// opened.
//
// Debian's libusb 0.1 never returns null from usb_open() on Linux: when
// open() of the device node fails it still hands out a handle (with no file
// behind it). So a board that "cannot be opened" is made here instead. Loaded
// with LD_PRELOAD after umockdev's preload library, this usb_open() gives
// null for every node that the testbed lists as unopenable and passes every
// other call on to the real one. The list is read at each call, so a test
// may change it while a program runs.
#include <dlfcn.h>
#include <usb.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "SimBoard.h"

namespace {

bool listedAsUnopenable(const struct usb_device* device)
{
    const char* root = std::getenv("UMOCKDEV_DIR");
    if (root == nullptr || device->bus == nullptr)
        return false;
    char path[PATH_MAX];
    std::snprintf(path, sizeof path, "%s/%s", root, simboard::kUnopenableList);
    FILE* list = std::fopen(path, "r");
    if (list == nullptr)
        return false;
    char node[2 * PATH_MAX + 2];
    std::snprintf(node, sizeof node, "%s/%s", device->bus->dirname, device->filename);
    bool listed = false;
    char line[2 * PATH_MAX + 2];
    while (!listed && std::fgets(line, sizeof line, list) != nullptr) {
        line[std::strcspn(line, "\n")] = '\0';
        listed = std::strcmp(line, node) == 0;
    }
    std::fclose(list);
    return listed;
}

} // namespace

extern "C" usb_dev_handle* usb_open(struct usb_device* device)
{
    using OpenFunction = usb_dev_handle* (*)(struct usb_device*);
    if (device != nullptr && listedAsUnopenable(device))
        return nullptr;
    auto real = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, "usb_open"));
    return real != nullptr ? real(device) : nullptr;
}
