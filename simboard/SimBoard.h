// A simulated AVR USB board (and other USB devices) built on umockdev.
//
// A Testbed creates a umockdev testbed in this process and shows its devices
// the way libusb-1.0 sees a Linux machine: a sysfs entry per device (bus and
// device number, speed, descriptors), its node under /dev/bus/usb, a uevent
// when a device is plugged in or pulled out, and an ioctl handler per node
// that speaks usbfs (URBs submitted, reaped and discarded), answers control
// transfers the way the board's firmware does, records every request in
// order, and injects faults on demand. Programs under test reach it either
// in this process (run under the preload libraries, see
// simboard_run_under_testbed in CMakeLists.txt) or as child processes
// started with Testbed::childEnvironment().
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Descriptors.h"
#include "Protocol.h"

namespace simboard {

// One request that reached a simulated device, in arrival order. The host's
// own traffic with the kernel (capability queries, reaping) is not recorded.
struct Request {
    enum class Kind {
        Control,          // USBDEVFS_CONTROL: the setup fields below are valid
        SetConfiguration, // `number` is the configuration; refused with EBUSY while any
                          // open of the node holds an interface, as the kernel does
        ClaimInterface,   // `number` is the interface; one that another open of the
                          // node holds is refused with EBUSY, as the kernel does, and
                          // any on a board without a configuration with ENOENT
        ReleaseInterface, // `number` is the interface
    };
    Kind kind = Kind::Control;
    std::string node; // "001/002"
    std::uint8_t bmRequestType = 0;
    std::uint8_t bRequest = 0;
    std::uint16_t wValue = 0;
    std::uint16_t wIndex = 0;
    std::uint16_t wLength = 0;
    unsigned number = 0;
    // The host's time-out is not on the wire; a request that the device left
    // unanswered shows it: whether the host gave up on it (discarded it),
    // and the time from its submission until then, as the board measures it
    // (0 for a request that was answered; a loaded machine can also make it
    // 0 for one that was discarded).
    bool discarded = false;
    std::uint32_t discardedAfterMs = 0;
    std::uint64_t serial = 0; // order of arrival over the testbed's life

    bool isVendor() const
    {
        return kind == Kind::Control && bmRequestType == protocol::kRequestType;
    }
    // One line, e.g. "request 6 (step period) value 1785". Index and length
    // of a vendor request are only shown when they are not 0 and 12.
    std::string describe() const;
};

// How a string-descriptor request (GET_DESCRIPTOR, type 3) is answered.
struct StringFault {
    enum class Kind {
        None,    // a proper descriptor of the device's string
        Fail,    // the transfer fails at once (EPIPE)
        Timeout, // no answer until the request's time-out, then ETIMEDOUT
        Raw,     // exactly the bytes in `raw` (cut to the requested length)
    };
    Kind kind = Kind::None;
    std::vector<std::uint8_t> raw;
};

// How vendor requests (type 0xC0) are answered. Fail and Hang apply to every
// vendor request, request 0 included.
struct VendorBehaviour {
    enum class Kind {
        Reply, // the bytes in `reply` (0 to 12 of them); request 0 echoes instead
        Fail,  // the transfer fails at once (EPIPE)
        Hang,  // no answer until the request's time-out, then ETIMEDOUT
    };
    Kind kind = Kind::Reply;
    std::vector<std::uint8_t> reply{0}; // one status byte by default
    bool echo = true;                   // request 0 answers with its value, low byte first
    bool swapEcho = false;              // ... or with the two bytes swapped
    // Bytes in an echo reply: 2 (the value), fewer for a short reply (1: the
    // first byte only), more (up to 12) padded with zeros.
    std::size_t echoLength = 2;
    // Once this many vendor requests have been answered the board pulls
    // itself (as Device::unplug()); 0: never.
    int unplugAfter = 0;

    // A board whose echoes come back with their two bytes swapped: every
    // other request answered well, so that an echo is the first to fail.
    static VendorBehaviour swappedEcho()
    {
        VendorBehaviour swapped;
        swapped.swapEcho = true;
        return swapped;
    }
};

// The string index of a device's serial number, when it has one.
constexpr std::uint8_t kSerialNumberIndex = 3;

// A device reporting the USB programmer USBasp's strings, which shares the
// board's IDs.
constexpr char16_t kUsbaspManufacturer[] = u"www.fischl.de";
constexpr char16_t kUsbaspProduct[] = u"USBasp";

struct DeviceSpec {
    int bus = 1; // 1 to 255
    std::uint16_t vendor = protocol::kVendorId;
    std::uint16_t product = protocol::kProductId;
    std::u16string manufacturer = u"simboard";
    std::u16string productName = u"AVR USB";
    std::uint8_t iManufacturer = 1;
    std::uint8_t iProduct = 2;
    // Not empty: the device's serial number, string kSerialNumberIndex.
    std::u16string serialNumber;
    // false: the kernel could not read the strings when the device came up,
    // so sysfs shows none (the device still answers when asked for them).
    bool stringsInSysfs = true;
    // false: the node is read-only to its owner, so opening it for writing
    // fails with EACCES, as a 0644 root node does for an ordinary user (see
    // spawn/Privileges.h for programs run as root).
    bool openable = true;
    // When not 0, the node's permission bits (0660, say) instead of those
    // `openable` gives; with nodeGroup (a group ID, -1: the testbed's own)
    // its group. Their meaning is the kernel's: a program under test opens
    // the node with its own user and groups (spawn/Privileges.h).
    unsigned nodeMode = 0;
    int nodeGroup = -1;
    // When not 0, every open of the node fails with this errno (EPERM, as a
    // container's device rules give, EBUSY, EMFILE, ...).
    int openError = 0;
    // false: the board comes up without a configuration (bConfigurationValue
    // empty), as when the hub cannot power it, so that claiming interface 0
    // fails with ENOENT until the host selects configuration 1.
    bool configured = true;
    // 0 or 1: present from the start; N: plugged in during the N-th scan of
    // the device list (see Testbed::scans()), so a program's N-th discovery
    // call is the first to see it.
    int appearOnScan = 0;
    // 0: stays; N: pulled (as Device::unplug()) during the N-th scan, so the
    // N-th discovery call no longer sees it.
    int goneOnScan = 0;
    // Empty: the board's own descriptors (or a plain device's, for
    // addOther()). Otherwise the bytes of its sysfs "descriptors" file.
    std::vector<std::uint8_t> descriptors;
};

class Testbed;
namespace detail {
struct DeviceState;
}

// A simulated device. Owned by its Testbed; references stay valid as long as
// the testbed lives. All members are thread-safe.
class Device {
public:
    std::string node() const;       // "001/002"
    std::string devicePath() const; // "/dev/bus/usb/001/002"

    void setVendorBehaviour(const VendorBehaviour& behaviour);
    void setStringFault(std::uint8_t index, const StringFault& fault);
    // Makes the node refuse (or again allow) an open for writing.
    void setOpenable(bool openable);
    // As DeviceSpec::nodeMode and nodeGroup, from now on.
    void setNodeAccess(unsigned mode, int group);
    // As DeviceSpec::openError, from now on; 0 ends it.
    void setOpenError(int error);
    // A stand-in for libusb-1.0, for answers that no device can make it give:
    // from now on every control transfer that a program submits on this node
    // (libusb_submit_transfer()) fails with `libusbError`
    // (LIBUSB_ERROR_NOT_FOUND, say) at once, and no request reaches the
    // device. 0 ends it.
    void setLibraryTransferError(int libusbError);

    std::string sysName() const; // "1-1", the port path
    // Opens of this node by usb_open() and their closes by usb_close() (an
    // open that the node refused is not one). Closes are seen shortly after
    // the program made them: wait for them with waitForProgramCloses().
    int programOpens() const;
    int programCloses() const;
    bool waitForProgramCloses(int count, std::chrono::milliseconds timeout) const;

    // Pulls the device: a "remove" uevent, its sysfs entry and node go, and
    // every request on a handle opened before fails with ENODEV, also after
    // replug(). A request that is hanging ends at once, as the kernel ends
    // it (ESHUTDOWN): the host sees the device gone.
    void unplug();
    // Puts it back under the same node; only handles opened afterwards work.
    void replug();
    bool present() const;

private:
    friend class Testbed;
    explicit Device(std::shared_ptr<detail::DeviceState> state);
    std::shared_ptr<detail::DeviceState> state_;
};

class Testbed {
public:
    // withRootHub: also present a root hub (1d6b:0002) on bus 1 as its first
    // device, as every real system has.
    explicit Testbed(bool withRootHub = true);
    ~Testbed();
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    // Devices are numbered on their bus in the order they are added (the
    // root hub is 1), and a program walks them by bus number, then device
    // number. A device added while a program runs is plugged in at once.
    // Throws std::invalid_argument for a spec the testbed cannot provide.
    Device& addBoard(const DeviceSpec& spec = {});
    Device& addOther(std::uint16_t vendor, std::uint16_t product, int bus = 1);
    // A device of other IDs whose descriptors break the rules.
    Device& addMalformed(Malformed kind, int bus = 1);

    // Every request that reached any simulated device, in order.
    std::vector<Request> requests() const;
    // Only the vendor requests (type 0xC0).
    std::vector<Request> vendorRequests() const;
    void clearRequests();
    // Waits until at least `count` vendor requests have arrived.
    bool waitForVendorRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    // Waits until at least `count` requests of any kind have arrived.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    // Scans of the device list seen so far: libusb_get_device_list() calls
    // of any program using this testbed (one per usb_find_busses() and
    // usb_find_devices() pair), counted by the preload library.
    int scans() const;
    bool waitForScans(int count, std::chrono::milliseconds timeout) const;
    // Keeps the program that makes the `scan`-th scan waiting in it until
    // releaseScans(), for a test that acts while a program looks for the
    // board. The scans before it go on as ever.
    void holdScan(int scan);
    void releaseScans();

    // Calls `listener` (on the testbed's worker thread) for every request as
    // it arrives, before it is answered. Used by the simboard command to print
    // them live. The listener must not call setListener().
    void setListener(std::function<void(const Request&)> listener);

    std::string rootDir() const;
    // Lets programs that run as other users (and groups) use the testbed:
    // its directories and sockets, now and for devices added later. The
    // nodes keep their own access.
    void shareWithOtherUsers();
    // NAME=value entries to add to a child's environment so that it sees this
    // testbed: UMOCKDEV_DIR and LD_PRELOAD (the simulator's preload library,
    // then umockdev's).
    std::vector<std::string> childEnvironment() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The LD_PRELOAD list for a program using a testbed: the simulator's own
// preload library (see Preload.cpp), then umockdev's.
std::string preloadLibraries();

// A process that makes a testbed runs under the preload libraries itself:
// umockdev finds the devices it sends uevents for only through them. Test
// executables are started that way (simboard_run_under_testbed in
// CMakeLists.txt); a program of its own calls this first thing in main(),
// which execs it again with them when they are missing.
void runUnderPreload(char** argv);

} // namespace simboard
