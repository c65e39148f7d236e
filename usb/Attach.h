// Start-up attach of the board, shared by both programs.
#pragma once

#include <string>

#include "usb.h"

namespace usbfun {

constexpr int kAttachAttempts = 100;

// Whether `dev` carries the board's vendor and product IDs.
bool isBoard(const usb_device& dev);

// The discovery operation under either of its names.
using DiscoverFn = int (*)(usb_dev_handle**, int, const char*, int, const char*);

struct Attachment {
    bool attached = false;
    // Without a board: the node of the board that could not be opened when
    // the last attempt ended with that (result 2), otherwise empty.
    std::string refusedNode;
};

// Calls `discover` for the board (by its IDs, no names) up to kAttachAttempts
// times back to back, until one call succeeds. On success selects
// configuration 1 and claims interface 0 (both results ignored); otherwise
// sets the module-wide handle to null.
Attachment attachBoard(DiscoverFn discover);

} // namespace usbfun
