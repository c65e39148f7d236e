#include "Attach.h"

#include "USBfun.h"

namespace usbfun {

bool attachBoard(DiscoverFn discover)
{
    for (int attempt = 0; attempt < kAttachAttempts; ++attempt) {
        if (discover(&handle, kBoardVendorId, nullptr, kBoardProductId, nullptr) == 0) {
            usb_set_configuration(handle, 1);
            usb_claim_interface(handle, 0);
            return true;
        }
    }
    handle = nullptr;
    return false;
}

} // namespace usbfun
