// Device link to the AVR board: discovery, vendor requests and the echo test.
//
// Every request to the board is a vendor-class, device-to-host control
// transfer with index 0 and a 12-byte reply buffer. The board is found by its
// vendor and product IDs, optionally also by its manufacturer and product
// strings.
#pragma once

#include "usb.h"

// The opened board, null while none is attached. Written at start-up only.
extern usb_dev_handle* handle;

// Result codes of discovery.
enum {
    USBOPEN_SUCCESS = 0,      // a device was opened and stored through the first argument
    USBOPEN_ERR_NOTFOUND = 1, // no device with the IDs, or its names differ
    USBOPEN_ERR_ACCESS = 2,   // opening the last matching device failed
    USBOPEN_ERR_IO = 3        // reading one of its strings failed
};

// Walks all busses and devices afresh and opens the first device with the
// given IDs (and names, where given; a null name matches any device). On
// success the open handle is stored in *device and 0 is returned; otherwise
// *device is left as it was and every device opened here has been closed.
int usbOpenDevice(usb_dev_handle** device, int vendor, const char* vendorName, int product,
                  const char* productName);
// The same operation under the name the controller program uses.
int nawiaz_kontakt(usb_dev_handle** device, int vendor, const char* vendorName, int product,
                   const char* productName);

// Sends vendor request `request` with the low 16 bits of `value`. Returns the
// reply byte (0-255) when exactly one byte came back, otherwise -1.
int wyslij_instrukcje(int request, int value, usb_dev_handle* device);

// Echo test: sends `iterations` random values as request 0 and expects each
// back in the first two reply bytes, low byte first. Returns the number of
// short replies; ends the process with status 1 on the first mismatch.
int test_polaczenia(int iterations, usb_dev_handle* device);
