// The part of the libusb 0.1 interface that the device link uses, carried by
// libusb-1.0 (UsbCompat.cpp).
//
// Names, types and meanings are those of libusb 0.1: results are negative
// errno values on failure, usb_open() gives null when the device cannot be
// opened (errno then says why: EACCES when its node refuses us, ENODEV when
// it is gone, EBUSY, ENOMEM), and every usb_find_busses() plus
// usb_find_devices() brings the bus and device lists up to date. The errno
// behind a failed usb_open() is the kernel's for the node where libusb-1.0
// folds it into one code (EPERM, EBUSY, EMFILE, ENXIO, EROFS, EINTR, ...). Only the
// members that callers here read are present; a libusb 0.1 program that
// needs more (configuration descriptors, children) does not build against
// this header, rather than reading fields that are never filled.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define USB_ENDPOINT_IN 0x80
#define USB_ENDPOINT_OUT 0x00

#define USB_TYPE_STANDARD (0x00 << 5)
#define USB_TYPE_CLASS (0x01 << 5)
#define USB_TYPE_VENDOR (0x02 << 5)

#define USB_RECIP_DEVICE 0x00
#define USB_RECIP_INTERFACE 0x01

#define USB_REQ_GET_DESCRIPTOR 0x06

#define USB_DT_DEVICE 0x01
#define USB_DT_CONFIG 0x02
#define USB_DT_STRING 0x03

#define USB_DT_DEVICE_SIZE 18

// The standard device descriptor, in host byte order.
struct usb_device_descriptor {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint16_t bcdUSB;
    uint8_t bDeviceClass;
    uint8_t bDeviceSubClass;
    uint8_t bDeviceProtocol;
    uint8_t bMaxPacketSize0;
    uint16_t idVendor;
    uint16_t idProduct;
    uint16_t bcdDevice;
    uint8_t iManufacturer;
    uint8_t iProduct;
    uint8_t iSerialNumber;
    uint8_t bNumConfigurations;
};

struct usb_bus;

struct usb_device {
    struct usb_device *next, *prev;
    // The device number as three digits, "002" (device numbers are 1 to 127).
    char filename[4];
    struct usb_bus* bus;
    struct usb_device_descriptor descriptor;
    void* dev; // the libusb-1.0 device behind it
    uint8_t devnum;
};

struct usb_bus {
    struct usb_bus *next, *prev;
    // The bus number as three digits, "001" (libusb-1.0 numbers busses 1 to 255).
    char dirname[4];
    struct usb_device* devices;
    uint32_t location; // the bus number
};

struct usb_dev_handle;
typedef struct usb_dev_handle usb_dev_handle;

#ifdef __cplusplus
extern "C" {
#endif

void usb_init(void);
// Both return the number of busses (devices) that appeared or went away
// since the last call, or a negative errno value.
int usb_find_busses(void);
int usb_find_devices(void);
// Busses in ascending bus number, the devices of each in ascending device
// number. The structures stay valid until a later scan finds them gone.
struct usb_bus* usb_get_busses(void);

usb_dev_handle* usb_open(struct usb_device* dev);
int usb_close(usb_dev_handle* dev);
// The number of bytes transferred, or a negative errno value: -ETIMEDOUT,
// -EPIPE (stalled), -ENODEV (gone), -EIO, ...
int usb_control_msg(usb_dev_handle* dev, int requesttype, int request, int value, int index,
                    char* bytes, int size, int timeout);
int usb_set_configuration(usb_dev_handle* dev, int configuration);
int usb_claim_interface(usb_dev_handle* dev, int interface);
int usb_release_interface(usb_dev_handle* dev, int interface);

#ifdef __cplusplus
}
#endif
