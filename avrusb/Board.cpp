#include "Board.h"

#include <cerrno>

#include "Attach.h"
#include "Failures.h"
#include "Protocol.h"
#include "USBfun.h"
#include "USBfunDetail.h"
#include "UsbCompat.h"

namespace avrusb {
namespace {

Place placeOf(usb_device* dev)
{
    Place place;
    place.bus = static_cast<int>(dev->bus->location);
    place.device = dev->devnum;
    place.port = usbcompat::portPath(dev);
    place.node = usbcompat::nodePath(dev);
    return place;
}

// Every device of the last scan, in walk order.
std::vector<usb_device*> devices()
{
    std::vector<usb_device*> all;
    for (usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next) {
        for (usb_device* dev = bus->devices; dev != nullptr; dev = dev->next)
            all.push_back(dev);
    }
    return all;
}

void scan()
{
    usb_init();
    usb_find_busses();
    usb_find_devices();
}

// Selects configuration 1 and claims interface 0, as the dialogs do after
// their discovery: 0, or the negative errno of the step that failed. A
// board that another program holds refuses both with EBUSY.
int takeOver(usb_dev_handle* handle)
{
    const int configured = usb_set_configuration(handle, 1);
    if (configured != 0)
        return configured;
    return usb_claim_interface(handle, 0);
}

std::optional<Failure> claim(OpenedBoard& opened)
{
    const int taken = takeOver(opened.handle);
    if (taken == 0)
        return std::nullopt;
    usb_close(opened.handle);
    opened.handle = nullptr;
    return cannotOpen(opened.place, -taken);
}

std::optional<Failure> openFirst(OpenedBoard& opened, std::string& warning)
{
    // The dialogs' own discovery, so that the same board is taken.
    int result =
        usbOpenDevice(&opened.handle, protocol::kVendorId, nullptr, protocol::kProductId, nullptr);
    // Discovery makes no call after the last failed usb_open(), whose errno
    // this still is.
    const int openError = errno;
    std::vector<usb_device*> boards;
    for (usb_device* dev : devices()) {
        if (usbfun::isBoard(*dev))
            boards.push_back(dev);
    }
    if (result == USBOPEN_ERR_NOTFOUND || boards.empty()) {
        opened.handle = nullptr;
        return noBoard();
    }
    if (result != USBOPEN_SUCCESS) {
        opened.handle = nullptr;
        return cannotOpen(placeOf(boards.back()), openError);
    }
    usb_device* taken = usbcompat::deviceOf(opened.handle);
    opened.place = placeOf(taken != nullptr ? taken : boards.front());
    if (boards.size() > 1)
        warning = severalBoardsWarning(static_cast<int>(boards.size()), opened.place);
    return claim(opened);
}

} // namespace

std::optional<Failure> openBoard(const DeviceChoice& choice, OpenedBoard& opened,
                                 std::string& warning)
{
    if (choice.kind == DeviceChoice::Kind::First)
        return openFirst(opened, warning);
    scan();
    for (usb_device* dev : devices()) {
        const Place place = placeOf(dev);
        const bool named = choice.kind == DeviceChoice::Kind::Port
                               ? place.port == choice.port
                               : place.bus == choice.bus && place.device == choice.device;
        if (!named)
            continue;
        if (!usbfun::isBoard(*dev))
            return notTheBoard(choice, dev->descriptor.idVendor, dev->descriptor.idProduct);
        opened.place = place;
        opened.handle = usb_open(dev);
        if (opened.handle == nullptr)
            return cannotOpen(place, errno);
        return claim(opened);
    }
    return noBoardAt(choice);
}

void closeBoard(OpenedBoard& opened)
{
    if (opened.handle == nullptr)
        return;
    usb_release_interface(opened.handle, 0);
    usb_close(opened.handle);
    opened.handle = nullptr;
}

Transfer sendRequest(usb_dev_handle* handle, const actions::VendorRequest& request, int timeoutMs)
{
    char reply[protocol::kReplySize];
    Transfer transfer;
    transfer.request = request;
    transfer.result =
        usb_control_msg(handle, protocol::kRequestType, request.request,
                        protocol::wireValue(request.value), 0, reply, sizeof reply, timeoutMs);
    for (int i = 0; i < transfer.result; ++i)
        transfer.reply.push_back(static_cast<std::uint8_t>(reply[i]));
    return transfer;
}

EchoOutcome runEcho(usb_dev_handle* handle, int count, int timeoutMs)
{
    const usbfun::EchoRun run = usbfun::echoUntilMismatch(count, handle, timeoutMs);
    EchoOutcome echo;
    echo.count = count;
    echo.iterations = run.iterations;
    echo.shortReplies = run.shortReplies;
    echo.failedTransfers = run.failedTransfers;
    echo.mismatch = run.mismatch;
    echo.sent = run.sent;
    echo.received = run.received;
    echo.echoed = run.echoed;
    return echo;
}

std::vector<ListedDevice> listBoards(int stringTimeoutMs)
{
    scan();
    std::vector<ListedDevice> listed;
    bool chosen = false;
    for (usb_device* dev : devices()) {
        if (!usbfun::isBoard(*dev))
            continue;
        ListedDevice entry;
        entry.place = placeOf(dev);
        usb_dev_handle* handle = usb_open(dev);
        if (handle == nullptr) {
            const int error = errno;
            entry.error = -error;
            entry.access = accessOf(error);
            listed.push_back(entry);
            continue;
        }
        entry.chosen = !chosen;
        chosen = true;
        char text[usbfun::kTextBufferSize];
        (void)stringTimeoutMs;
        int read = usbfun::readStringDescriptor(handle, dev->descriptor.iManufacturer, text);
        if (read >= 0)
            entry.manufacturer = std::string(text);
        else
            entry.manufacturerError = read;
        read = usbfun::readStringDescriptor(handle, dev->descriptor.iProduct, text);
        if (read >= 0)
            entry.product = std::string(text);
        else
            entry.productError = read;
        const int taken = takeOver(handle);
        if (taken == 0) {
            usb_release_interface(handle, 0);
        } else {
            entry.error = taken;
            entry.access = accessOf(-taken);
        }
        usb_close(handle);
        listed.push_back(entry);
    }
    return listed;
}

} // namespace avrusb
