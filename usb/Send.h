// Sends what an operator's action asks for (core/Actions.h) through the
// device link, one vendor request after the other.
#pragma once

#include <vector>

#include "Actions.h"
#include "USBfun.h"

namespace usbfun {

// The reply byte, or -1 (see wyslij_instrukcje).
inline int send(const actions::VendorRequest& request, usb_dev_handle* device)
{
    return wyslij_instrukcje(request.request, request.value, device);
}

// Every request goes out, whatever became of the one before.
inline void send(const std::vector<actions::VendorRequest>& requests, usb_dev_handle* device)
{
    for (const actions::VendorRequest& request : requests)
        send(request, device);
}

} // namespace usbfun
