// A simulated AVR USB board (and other USB devices) built on umockdev.
//
// A Testbed creates a umockdev testbed in this process: device nodes under
// /dev/bus/usb as Debian's libusb 0.1 sees them (through umockdev's preload
// library), and an ioctl handler per node that answers control transfers the
// way the board's firmware does, records every request in order, and injects
// faults on demand. Programs under test reach it either in this process (run
// under umockdev's preload library) or as child processes started with
// Testbed::childEnvironment().
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace simboard {

constexpr std::uint16_t kBoardVendor = 0x16C0;
constexpr std::uint16_t kBoardProduct = 0x05DC;

// One request that reached a simulated device, in arrival order. The bus
// scan's own traffic (connection info, hub port queries, descriptor reads)
// is not recorded; see Testbed::scans().
struct Request {
    enum class Kind {
        Control,          // USBDEVFS_CONTROL: the setup fields below are valid
        SetConfiguration, // `number` is the configuration
        ClaimInterface,   // `number` is the interface
        ReleaseInterface, // `number` is the interface
    };
    Kind kind = Kind::Control;
    std::string node; // "001/002"
    std::uint8_t bmRequestType = 0;
    std::uint8_t bRequest = 0;
    std::uint16_t wValue = 0;
    std::uint16_t wIndex = 0;
    std::uint16_t wLength = 0;
    std::uint32_t timeoutMs = 0;
    unsigned number = 0;

    bool isVendor() const { return kind == Kind::Control && bmRequestType == 0xC0; }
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
};

struct DeviceSpec {
    int bus = 1; // 1 to 255
    std::uint16_t vendor = kBoardVendor;
    std::uint16_t product = kBoardProduct;
    std::u16string manufacturer = u"simboard";
    std::u16string productName = u"AVR USB";
    std::uint8_t iManufacturer = 1;
    std::uint8_t iProduct = 2;
    // false: usb_open() gives null for this device. Debian's libusb 0.1 never
    // returns null from usb_open() on Linux, so this fault is produced by a
    // link-time stand-in for usb_open() (libsimboard-open-fault), not by the
    // simulated node.
    bool openable = true;
    // 0 or 1: present from the start; N: the node appears during the N-th
    // bus scan (counted on the testbed's root hub), so a program's N-th
    // discovery call is the first to see it. Needs the root hub, and the
    // device must be on bus 1 or the only device of its bus.
    int appearOnScan = 0;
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
    // Changes whether usb_open() gives null for this device (see DeviceSpec).
    void setOpenable(bool openable);

    // Opens of this node by usb_open() and their closes by usb_close(). The
    // bus scan opens every node too; those opens are told apart by their
    // first request (USBDEVFS_CONNECTINFO, or the hub-port query) and are
    // not counted here. So a program's open is counted at its first request,
    // or at its close if it sent none. Closes are seen shortly after the
    // program made them: wait for them with waitForProgramCloses().
    int programOpens() const;
    int programCloses() const;
    bool waitForProgramCloses(int count, std::chrono::milliseconds timeout) const;

    // Pulls the device: its node disappears, and every request on a handle
    // opened before fails with ENODEV, also after replug(). A request that
    // is hanging fails at once.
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
    // device, as every real system has. libusb 0.1 only looks for busses at
    // its first usb_init(), so a testbed without any device leaves it without
    // USB support for the rest of the process.
    explicit Testbed(bool withRootHub = true);
    ~Testbed();
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    // A program's first scan walks the devices present by bus number first,
    // then on each bus in the order they were added. Add devices before the
    // program starts scanning. A device that appears later (appearOnScan,
    // replug) is put first on its bus by libusb 0.1, and a bus that appears
    // later first among the busses.
    // Throws std::invalid_argument for a spec the testbed cannot provide.
    Device& addBoard(const DeviceSpec& spec = {});
    Device& addOther(std::uint16_t vendor, std::uint16_t product, int bus = 1);

    // Every request that reached any simulated device, in order.
    std::vector<Request> requests() const;
    // Only the vendor requests (type 0xC0).
    std::vector<Request> vendorRequests() const;
    void clearRequests();
    // Waits until at least `count` vendor requests have arrived.
    bool waitForVendorRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    // Waits until at least `count` requests of any kind have arrived.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    // Number of bus scans seen so far (one per usb_find_devices() call of
    // any program using this testbed). Needs the root hub.
    int scans() const;
    bool waitForScans(int count, std::chrono::milliseconds timeout) const;

    // Calls `listener` (on the testbed's worker thread) for every request as
    // it arrives, before it is answered. Used by the simboard command to print
    // them live. The listener must not call setListener().
    void setListener(std::function<void(const Request&)> listener);

    std::string rootDir() const;
    // NAME=value entries to add to a child's environment so that it sees this
    // testbed: UMOCKDEV_DIR and LD_PRELOAD (umockdev's preload library and
    // the usb_open stand-in).
    std::vector<std::string> childEnvironment() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Path of the usb_open() stand-in library, for LD_PRELOAD.
std::string openFaultLibrary();

// Name of the file under the testbed's root that lists, one "BBB/DDD" a line,
// the nodes for which the usb_open() stand-in gives null.
constexpr const char* kUnopenableList = "simboard-unopenable";

} // namespace simboard
