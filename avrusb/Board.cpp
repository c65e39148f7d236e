#include "Board.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Attach.h"
#include "Failures.h"
#include "Protocol.h"
#include "USBfun.h"
#include "USBfunDetail.h"
#include "UsbCompat.h"

namespace avrusb {
namespace {

// Read by traced(). Control transfers are traced by the observer that setVerbose() installs, so
// the two have to be switched together.
bool verbose = false;

// Each byte brings its own leading space: 0x00 and 0x1f give " 00 1f", ready to follow a colon.
std::string bytesText(const unsigned char* bytes, int count)
{
    std::string text;
    char digits[4];
    for (int i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        text += std::string(" ") + digits;
    }
    return text;
}

// "< 1 byte: 00", "< failed: timed out after 100 ms (ETIMEDOUT)", "< done".
void traceOutcome(int result, int timeoutMs, const unsigned char* reply = nullptr)
{
    std::string line = "avrusb: < ";
    // The sign is tested before the reply pointer, so a failed transfer is reported as failed
    // although it has a reply buffer.
    if (result < 0)
        line += "failed: " + failureReason(result, timeoutMs) + " (" + errnoName(result) + ")";
    else if (reply == nullptr)
        line += "done";
    else
        line += std::to_string(result) + (result == 1 ? " byte" : " bytes") +
                (result > 0 ? ":" + bytesText(reply, result) : "");
    std::fprintf(stderr, "%s\n", line.c_str());
}

void traceTransfer(const usbcompat::ControlTransfer& t)
{
    std::string what;
    if (t.requestType == protocol::kRequestType) {
        what = protocol::describe(t.request, static_cast<unsigned>(t.value));
        // sendRequest() sends index 0 and asks for kReplySize bytes; these two numbers are printed
        // just for requests that differ from that.
        if (t.index != 0 || t.size != protocol::kReplySize)
            what += " index " + std::to_string(t.index) + " length " + std::to_string(t.size);
    } else if (t.requestType == (USB_ENDPOINT_IN | USB_TYPE_STANDARD | USB_RECIP_DEVICE) &&
               t.request == USB_REQ_GET_DESCRIPTOR && (t.value >> 8) == USB_DT_STRING) {
        // A string request packs two things into its value: 0x0302 holds descriptor type 3, a
        // string, in the high byte and string index 2 in the low byte. The index field carries the
        // language.
        char language[8];
        std::snprintf(language, sizeof language, "0x%04x", static_cast<unsigned>(t.index));
        what = "get string descriptor " + std::to_string(t.value & 0xFF) + " language " + language;
    } else {
        char setup[64];
        std::snprintf(setup, sizeof setup, "control type 0x%02x request %d value %d index %d",
                      static_cast<unsigned>(t.requestType), t.request, t.value, t.index);
        what = setup;
    }
    std::fprintf(stderr, "avrusb: > %s\n", what.c_str());
    traceOutcome(t.result, t.timeoutMs, t.reply);
}

// A request of the host to the kernel's side of the device, as the board's
// log names it: "set configuration 1", "claim interface 0".
int traced(const char* what, int result)
{
    // The wrapped call is an argument, so it has already run when its ">" line is printed. The
    // result passes through unchanged, which lets callers wrap a call in place.
    if (verbose) {
        std::fprintf(stderr, "avrusb: > %s\n", what);
        traceOutcome(result, 0);
    }
    return result;
}

// Names one device in three ways: openBoard() matches a choice against the bus and device numbers
// or the port path, and nodeAccess() examines the node.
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
    // The library owns these devices, and a later usb_find_devices() can free those that are gone,
    // so use the pointers before scanning again.
    std::vector<usb_device*> all;
    for (usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next) {
        for (usb_device* dev = bus->devices; dev != nullptr; dev = dev->next)
            all.push_back(dev);
    }
    return all;
}

// A string of the device, unless it has none: index 0 is no string (string
// descriptor 0 is the list of languages, not text).
DeviceString readString(usb_dev_handle* handle, int index, int timeoutMs)
{
    DeviceString string;
    if (index == 0) {
        string.absent = true;
        return string;
    }
    char text[usbfun::kTextBufferSize];
    const int read = usbfun::readStringDescriptor(handle, index, text, timeoutMs);
    // Three outcomes stay apart for the report: no string at all, a text (which may be empty) and
    // a negative error.
    if (read >= 0)
        string.text = std::string(text);
    else
        string.error = read;
    return string;
}

// Whether we are in the group `gid`, by this process's credentials.
bool inGroup(gid_t gid)
{
    // The effective group is tested by itself because getgroups() need not include it.
    if (getegid() == gid)
        return true;
    // Called with size 0, getgroups() returns just the number of groups; max() turns its -1 on
    // failure into an empty list.
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    const int count = getgroups(static_cast<int>(groups.size()), groups.data());
    return std::find(groups.begin(), groups.begin() + std::max(count, 0), gid) !=
           groups.begin() + std::max(count, 0);
}

// Who may use the node that refused us, and whether we are among them.
NodeAccess nodeAccess(const std::string& path)
{
    NodeAccess access;
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return access;
    access.known = true;
    // Both bits have to be set, since USB requests need the node open for writing: mode 0660 lets
    // the group in, 0640 does not.
    access.groupMayUse = (status.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    access.inGroup = inGroup(status.st_gid);
    if (const passwd* user = getpwuid(geteuid()))
        access.user = user->pw_name;
    // The number stands until the group database supplies a name, so a group without an entry is
    // still identified.
    access.group = std::to_string(status.st_gid);
    if (const group* entry = getgrgid(status.st_gid)) {
        access.group = entry->gr_name;
        // This asks the group database, while inGroup() asks the running process. The two differ
        // for a user who was added to the group after logging in: listed here, but without the
        // group until the next login.
        for (char** member = entry->gr_mem; *member != nullptr; ++member)
            access.listedInGroup = access.listedInGroup || access.user == *member;
    }
    return access;
}

// Starts libusb-1.0 (once): a failure to start, which would otherwise look
// like an empty bus.
std::optional<Failure> start()
{
    // usb_init() returns no status, so the reason for a failure is fetched separately afterwards.
    usb_init();
    const std::string failure = usbcompat::startFailure();
    if (failure.empty())
        return std::nullopt;
    return libraryFailed(failure);
}

void scan()
{
    // usb_find_devices() looks on the busses that usb_find_busses() has recorded, hence this
    // order.
    usb_find_busses();
    usb_find_devices();
}

// Selects configuration 1 and claims interface 0, as the dialogs do after
// their discovery: 0, or the negative errno of the step that failed. A
// board that another program holds refuses both with EBUSY.
int takeOver(usb_dev_handle* handle)
{
    // The claim is tried only after the configuration is selected. Whichever step fails, no claim
    // is left behind, so the caller just has to close the handle.
    const int configured = traced("set configuration 1", usb_set_configuration(handle, 1));
    if (configured != 0)
        return configured;
    return traced("claim interface 0", usb_claim_interface(handle, 0));
}

// On failure the handle is closed and set to null here, so the caller of openBoard() has nothing
// to clean up. opened.place has to be filled before the call, because the failure names it.
std::optional<Failure> claim(OpenedBoard& opened)
{
    const int taken = takeOver(opened.handle);
    if (taken == 0)
        return std::nullopt;
    usb_close(opened.handle);
    opened.handle = nullptr;
    return cannotOpen(opened.place, -taken);
}

// A string of the device as the kernel read it when the device came up
// (sysfs), by the 8-bit rule; none when the kernel has none.
std::optional<std::string> kernelString(const std::string& port, const char* name)
{
    const std::string path = "/sys/bus/usb/devices/" + port + "/" + name;
    FILE* in = std::fopen(path.c_str(), "re");
    if (in == nullptr)
        return std::nullopt;
    char text[1024];
    const std::size_t got = std::fread(text, 1, sizeof text, in);
    std::fclose(in);
    std::string value(text, got);
    if (!value.empty() && value.back() == '\n')
        value.pop_back();
    return eightBitText(value);
}

DeviceStrings kernelStrings(const std::string& port)
{
    return {kernelString(port, "manufacturer"), kernelString(port, "product"),
            kernelString(port, "serial")};
}

// The devices with the board's IDs of the last scan, and what tells them apart.
struct Boards {
    std::vector<usb_device*> devices;
    std::vector<Candidate> candidates;
};

Boards boardsOfLastScan()
{
    Boards boards;
    for (usb_device* dev : devices()) {
        if (!usbfun::isBoard(*dev))
            continue;
        const Place place = placeOf(dev);
        boards.devices.push_back(dev);
        boards.candidates.push_back({place, kernelStrings(place.port)});
    }
    return boards;
}

} // namespace

// Passing a null observer ends the tracing of control transfers again.
void setVerbose(bool on)
{
    verbose = on;
    usbcompat::observeControlTransfers(on ? traceTransfer : nullptr);
}

std::optional<Failure> openBoard(const Wanted& wanted, OpenedBoard& opened)
{
    if (std::optional<Failure> failure = start())
        return failure;
    scan();
    if (wanted.device.kind != DeviceChoice::Kind::First) {
        for (usb_device* dev : devices()) {
            const Place place = placeOf(dev);
            const bool named = wanted.device.kind == DeviceChoice::Kind::Port
                                   ? place.port == wanted.device.port
                                   : place.bus == wanted.device.bus &&
                                         place.device == wanted.device.device;
            if (named && !usbfun::isBoard(*dev))
                return notTheBoard(wanted.device, dev->descriptor.idVendor,
                                   dev->descriptor.idProduct);
        }
    }
    const Boards boards = boardsOfLastScan();
    const Chosen chosen = chooseBoard(boards.candidates, wanted);
    if (chosen.failure)
        return chosen.failure;
    const Candidate& board = boards.candidates[*chosen.index];
    opened.place = board.place;
    opened.identity = {board.place.port, board.strings};
    opened.handle = usb_open(boards.devices[*chosen.index]);
    if (opened.handle == nullptr) {
        const int error = errno;
        return cannotOpen(opened.place, error,
                          error == EACCES ? nodeAccess(opened.place.node) : NodeAccess{});
    }
    return claim(opened);
}

void closeBoard(OpenedBoard& opened)
{
    // Setting the handle to null below makes a second call do nothing.
    if (opened.handle == nullptr)
        return;
    // The release needs the handle still open. A failed release is traced but does not keep the
    // handle from being closed.
    traced("release interface 0", usb_release_interface(opened.handle, 0));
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
    // A negative result never enters this loop, so a failed transfer keeps its errno in result and
    // an empty reply.
    for (int i = 0; i < transfer.result; ++i)
        transfer.reply.push_back(static_cast<std::uint8_t>(reply[i]));
    return transfer;
}

EchoOutcome runEcho(usb_dev_handle* handle, int count, int timeoutMs)
{
    return {count, usbfun::echoUntilMismatch(count, handle, timeoutMs)};
}

std::optional<Failure> listBoards(const Invocation& invocation, std::vector<ListedDevice>& listed)
{
    listed.clear();
    if (std::optional<Failure> failure = start())
        return failure;
    scan();
    const Boards boards = boardsOfLastScan();
    Wanted wanted = wantedBy(invocation);
    wanted.device = {}; // list leaves --device aside
    const Chosen chosen = chooseBoard(boards.candidates, wanted);
    const int stringTimeout = stringTimeoutMs(invocation);
    bool dialogs = false;
    for (std::size_t i = 0; i < boards.devices.size(); ++i) {
        usb_device* dev = boards.devices[i];
        const Candidate& candidate = boards.candidates[i];
        ListedDevice entry;
        entry.place = candidate.place;
        entry.serial = candidate.strings.serial;
        entry.chosen = chosen.index == i;
        usb_dev_handle* handle = usb_open(dev);
        const int openError = errno;
        // The dialogs take the first that opens, whatever it is.
        entry.dialogs = handle != nullptr && !dialogs;
        dialogs = dialogs || handle != nullptr;
        if (const knownproducts::KnownProduct* other = otherProduct(candidate.strings)) {
            // Opened only to see whether the dialogs would take it: nothing
            // is sent to it.
            if (handle != nullptr)
                usb_close(handle);
            entry.otherProduct = other->name;
            entry.access = Access::NotUsed;
            entry.manufacturer.text = candidate.strings.manufacturer;
            entry.product.text = candidate.strings.product;
            listed.push_back(entry);
            continue;
        }
        if (handle == nullptr) {
            entry.error = -openError;
            entry.access = accessOf(openError);
            if (openError == EACCES)
                entry.node = nodeAccess(entry.place.node);
            listed.push_back(entry);
            continue;
        }
        entry.manufacturer = readString(handle, dev->descriptor.iManufacturer, stringTimeout);
        entry.product = readString(handle, dev->descriptor.iProduct, stringTimeout);
        const int taken = takeOver(handle);
        if (taken == 0) {
            traced("release interface 0", usb_release_interface(handle, 0));
        } else {
            entry.error = taken;
            entry.access = accessOf(-taken);
        }
        usb_close(handle);
        listed.push_back(entry);
    }
    return listVerdict(listed, chosen.failure);
}

std::optional<Failure> unseenBoard(const DeviceChoice& choice)
{
    // Uses the list as the last scan left it, because the question is what that scan was able to
    // see.
    for (usb_device* dev : devices()) {
        if (usbfun::isBoard(*dev))
            return std::nullopt; // listed: the failure was about this one
    }
    constexpr const char* kDevices = "/sys/bus/usb/devices";
    auto cannotRead = [](const std::string& what, int error) -> std::optional<Failure> {
        // Running out of file descriptors (EMFILE for the process, ENFILE for the system) or of
        // memory counts as a library failure. Other errors, such as a missing sysfs, say nothing
        // about the board.
        if (error != EMFILE && error != ENFILE && error != ENOMEM)
            return std::nullopt;
        return libraryFailed("it lists no board, and " + what + " cannot be read (" +
                             errnoName(-error) + ": " + std::strerror(error) + ")");
    };
    DIR* entries = opendir(kDevices);
    if (entries == nullptr)
        return cannotRead(kDevices, errno);
    std::optional<Failure> found;
    while (const dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        // Devices only: not ".", "..", the root hubs' "usb1", interfaces "1-1:1.0".
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])) ||
            name.find(':') != std::string::npos)
            continue;
        // sysfs names a device's directory after its port path, "1-2.3", so the name compares
        // directly with the choice.
        if (choice.kind == DeviceChoice::Kind::Port && name != choice.port)
            continue;
        // Reads a one-line sysfs file without its newline and returns whether that worked. If the
        // file cannot be opened for want of descriptors or memory, the first such failure is kept
        // in found while the search goes on.
        auto attribute = [&](const char* file, std::string& value) {
            const std::string path = std::string(kDevices) + "/" + name + "/" + file;
            FILE* in = std::fopen(path.c_str(), "re");
            if (in == nullptr) {
                found = found ? found : cannotRead(path, errno);
                return false;
            }
            char text[32] = {};
            const bool read = std::fgets(text, sizeof text, in) != nullptr;
            std::fclose(in);
            value = read ? std::string(text, std::strcspn(text, "\n")) : std::string();
            return read;
        };
        std::string vendor, product, bus, device;
        // sysfs writes the IDs as four lower-case hexadecimal digits, so they can be compared as
        // text.
        if (!attribute("idVendor", vendor) || !attribute("idProduct", product) ||
            vendor != "16c0" || product != "05dc")
            continue;
        // The directory name does not give the device number, so both numbers come from files,
        // read just for devices whose IDs have matched.
        if (choice.kind == DeviceChoice::Kind::BusDevice &&
            (!attribute("busnum", bus) || !attribute("devnum", device) ||
             bus != std::to_string(choice.bus) || device != std::to_string(choice.device)))
            continue;
        // Replaces a read failure noted for an earlier device, since a board that the kernel shows
        // is the more definite finding.
        found = libraryFailed("the kernel shows the board at port " + name +
                              ", but libusb-1.0 does not list it (just plugged in? then try "
                              "again, or use --wait)");
        break;
    }
    closedir(entries);
    return found;
}

} // namespace avrusb
