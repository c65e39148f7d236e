// The public Testbed and Device: the request log, the devices and their
// faults, plugging and pulling, and the scans the programs report.
#include <ftw.h>
#include <glib.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <stdexcept>

#include "Lifetime.h"
#include "ScanPoint.h"
#include "SimBoard.h"
#include "State.h"
#include "Sysfs.h"
#include "Usbfs.h"

#ifndef SIMBOARD_PRELOAD_LIBRARY
#error "SIMBOARD_PRELOAD_LIBRARY must name the built preload library"
#endif

namespace simboard {

namespace detail {

// All waits on this condition variable have predicates of their own, so every sleeper is woken:
// notify_one() could rouse only a thread whose condition still fails.
void notifyChanged(Shared& shared)
{
    shared.changed.notify_all();
}

namespace {

// Runs the listener on the thread that logged the request, with listenerMutex held but not
// shared.mutex, so a listener may read the log or unplug a device. It must not call setListener(),
// which takes listenerMutex again.
void callListener(Shared& shared, const Request& request)
{
    std::lock_guard<std::mutex> lock(shared.listenerMutex);
    try {
        if (shared.listener)
            shared.listener(request);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "simboard: request listener failed: %s\n", e.what());
    }
}

} // namespace

// Takes shared.mutex itself, so the caller must not hold it. The serial is given out under the
// same lock that appends, which keeps the log in serial order. The listener has returned before
// record() does.
std::uint64_t record(DeviceState& state, Request request)
{
    Shared& shared = *state.shared;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        request.serial = shared.nextSerial++;
        shared.requests.push_back(request);
    }
    notifyChanged(shared);
    callListener(shared, request);
    return request.serial;
}

// Finds the entry by serial, not by position, since clearRequests() may have emptied the log in
// the meantime; then nothing is marked.
void noteDiscarded(Shared& shared, std::uint64_t serial, std::uint32_t ms)
{
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        auto found = std::find_if(shared.requests.rbegin(), shared.requests.rend(),
                                  [serial](const Request& r) { return r.serial == serial; });
        if (found != shared.requests.rend()) {
            found->discarded = true;
            found->discardedAfterMs = ms;
        }
    }
    notifyChanged(shared);
}

void unplugState(const StatePtr& state)
{
    std::vector<HeldReap> held;
    {
        std::lock_guard<std::mutex> lock(state->shared->mutex);
        // Cleared even for an absent device, so one still waiting for its scan no longer appears
        // at it.
        state->pending = false;
        if (!state->present)
            return;
        state->present = false;
        // Connections carry the generation they were opened at. One opened at 4 stays dead after
        // the pull makes it 5, even when replug() sets present again, because replug() leaves the
        // number alone.
        ++state->generation;
        endUrbsInFlight(*state);
        // Taken under the lock, so that the timer callback, which takes the same lock, finds
        // nothing left and no held reap is completed twice.
        held = takeHeldReaps(*state);
        // A failure here must not stop the function: the device already counts as absent and the
        // held reaps still have to be answered.
        try {
            pullOut(*state);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
    }
    for (HeldReap& reap : held)
        endHeldReap(reap, ENODEV);
    notifyChanged(*state->shared);
}

} // namespace detail

using detail::DeviceState;
using detail::Shared;
using detail::StatePtr;

namespace {

// A program is about to scan the device list: count it, and plug in and
// pull out the devices due at this scan.
void countScan(Shared& shared)
{
    // unplugState() locks shared.mutex itself, so the devices to pull are only collected under the
    // lock and pulled after it.
    std::vector<StatePtr> leaving;
    {
        std::unique_lock<std::mutex> lock(shared.mutex);
        ++shared.scans;
        // Waiters are notified before this thread sleeps, so waitForScans() sees the held scan
        // counted. The wait gives up the mutex, and the scan goes on once heldScan has another
        // value.
        if (shared.heldScan == shared.scans) {
            shared.changed.notify_all();
            shared.changed.wait(lock, [&] { return shared.heldScan != shared.scans; });
        }
        for (const StatePtr& state : shared.devices) {
            // With appearOnScan 3 and goneOnScan 5, a pending device is plugged in during the
            // third scan and pulled during the fifth. If both name the same scan, it is plugged in
            // here and pulled again below.
            if (state->spec.goneOnScan == shared.scans)
                leaving.push_back(state);
            if (!state->pending || state->spec.appearOnScan > shared.scans)
                continue;
            state->pending = false;
            state->present = true;
            detail::plugIn(*state);
        }
    }
    for (const StatePtr& state : leaving)
        detail::unplugState(state);
    detail::notifyChanged(shared);
}

[[noreturn]] void failSystem(const std::string& what)
{
    throw std::runtime_error("simboard: " + what + ": " + std::strerror(errno));
}

bool preloaded()
{
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "libumockdev-preload.so") != nullptr;
}

// Everyone may walk the testbed's directories and connect to its sockets
// (umockdev's ioctl sockets and the scan socket), and make sockets of their
// own at its top (umockdev's stand-in for a program's uevent socket, as
// /tmp allows it): a program under test that runs as another user reaches
// the devices as before. Files keep their access, the nodes above all.
int openEntry(const char* path, const struct stat* status, int type, FTW*)
{
    if (type == FTW_D)
        chmod(path, 0755);
    else if (type == FTW_F && S_ISSOCK(status->st_mode))
        chmod(path, 0777);
    return 0;
}

// FTW_PHYS keeps the walk from following symbolic links out of the tree. The root's own mode comes
// last because the walk has just set it to 0755; the sticky bit lets everyone create entries there
// but remove only their own.
void openToOthers(const std::string& root)
{
    nftw(root.c_str(), openEntry, 16, FTW_PHYS);
    chmod(root.c_str(), 01777);
}

std::string threeDigits(int n)
{
    char text[8];
    std::snprintf(text, sizeof text, "%03d", n);
    return text;
}

} // namespace

// ---------------------------------------------------------------- Device

Device::Device(std::shared_ptr<DeviceState> state) : state_(std::move(state)) {}

std::string Device::node() const
{
    return state_->node;
}

std::string Device::devicePath() const
{
    return "/dev/bus/usb/" + state_->node;
}

std::string Device::sysName() const
{
    return state_->sysName;
}

// submit() works out the reply when a URB arrives, so a change reaches later requests only. The
// count that unplugAfter is compared with is not reset here.
void Device::setVendorBehaviour(const VendorBehaviour& behaviour)
{
    std::lock_guard<std::mutex> lock(state_->shared->mutex);
    state_->vendor = behaviour;
}

void Device::setStringFault(std::uint8_t index, const StringFault& fault)
{
    std::lock_guard<std::mutex> lock(state_->shared->mutex);
    state_->stringFaults[index] = fault;
}

void Device::setOpenable(bool openable)
{
    std::lock_guard<std::mutex> lock(state_->shared->mutex);
    state_->openable = openable;
    detail::applyNodeAccess(*state_);
}

void Device::setNodeAccess(unsigned mode, int group)
{
    std::lock_guard<std::mutex> lock(state_->shared->mutex);
    state_->nodeMode = mode;
    state_->nodeGroup = group;
    detail::applyNodeAccess(*state_);
}

void Device::setOpenError(int error)
{
    std::lock_guard<std::mutex> lock(state_->shared->mutex);
    state_->openError = error;
    detail::applyNodeAccess(*state_);
}

void Device::setLibraryTransferError(int libusbError)
{
    std::lock_guard<std::mutex> lock(state_->shared->mutex);
    state_->libraryTransferError = libusbError;
    detail::applyTransferFault(*state_);
}

int Device::programOpens() const
{
    std::lock_guard<std::mutex> lock(state_->shared->mutex);
    return state_->programOpens;
}

int Device::programCloses() const
{
    std::lock_guard<std::mutex> lock(state_->shared->mutex);
    return state_->programCloses;
}

// The count is a total, not the number of closes since the call: with two closes behind it, a test
// that awaits one more passes 3.
bool Device::waitForProgramCloses(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(state_->shared->mutex);
    return state_->shared->changed.wait_for(lock, timeout,
                                            [&] { return state_->programCloses >= count; });
}

void Device::unplug()
{
    detail::unplugState(state_);
}

// Plugs in at once, even a device still waiting for its scan. Hosts that opened it before a pull
// must open it again.
void Device::replug()
{
    {
        std::lock_guard<std::mutex> lock(state_->shared->mutex);
        state_->pending = false;
        if (state_->present)
            return;
        state_->present = true;
        detail::plugIn(*state_);
    }
    detail::notifyChanged(*state_->shared);
}

bool Device::present() const
{
    std::lock_guard<std::mutex> lock(state_->shared->mutex);
    return state_->present;
}

// --------------------------------------------------------------- Testbed

struct Testbed::Impl {
    UMockdevTestbed* testbed = nullptr;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    // A deque, because add() hands out references to its elements: push_back() leaves them valid,
    // where a vector would move the elements as it grows.
    std::deque<Device> devices;
    std::unique_ptr<detail::ScanPoint> scanPoint;
    std::uint16_t nextOtherProduct = 0x0001;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl();
    Device& add(const DeviceSpec& spec, bool rootHub, std::uint8_t deviceClass);
};

// The order matters: let scans go, stop the scan point, silence the listener, answer the held
// reaps, and only then release the handlers and the testbed they belong to.
Testbed::Impl::~Impl()
{
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        // No scan may stay asleep in countScan() while the scan point is taken down.
        shared->heldScan = 0;
    }
    shared->changed.notify_all();
    scanPoint.reset();
    {
        std::lock_guard<std::mutex> lock(shared->listenerMutex);
        shared->listener = nullptr;
    }
    std::vector<detail::HeldReap> held;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        for (const StatePtr& state : shared->devices) {
            auto some = detail::takeHeldReaps(*state);
            held.insert(held.end(), some.begin(), some.end());
        }
        // Shared owns the states and each state owns Shared; clearing the list breaks that circle.
        shared->devices.clear();
    }
    for (detail::HeldReap& reap : held)
        detail::endHeldReap(reap, ENODEV);
    for (const Device& device : devices) {
        if (device.state_->handler != nullptr)
            g_object_unref(device.state_->handler);
    }
    // Removes the testbed's directory, unsets UMOCKDEV_DIR and stops the
    // worker thread.
    detail::unregisterRoot(shared->root);
    g_object_unref(testbed);
}

Device& Testbed::Impl::add(const DeviceSpec& spec, bool rootHub, std::uint8_t deviceClass)
{
    if (spec.bus < 1 || spec.bus > 255)
        throw std::invalid_argument("simboard: bus number out of range 1-255");
    int number = 1;
    int port = 1;
    for (const Device& device : devices) {
        if (device.state_->spec.bus != spec.bus)
            continue;
        ++number;
        if (!device.state_->rootHub)
            ++port;
    }
    if (number > 127)
        throw std::invalid_argument("simboard: too many devices on one bus (127 at most)");

    auto state = std::make_shared<DeviceState>();
    state->shared = shared;
    state->spec = spec;
    state->rootHub = rootHub;
    state->number = number;
    state->node = threeDigits(spec.bus) + "/" + threeDigits(number);
    const std::string hub = "usb" + std::to_string(spec.bus);
    state->sysName = rootHub ? hub : std::to_string(spec.bus) + "-" + std::to_string(port);
    state->sysPath = "/sys/devices/" + hub + (rootHub ? "" : "/" + state->sysName);
    state->speed = rootHub ? "480" : "1.5"; // the board is a low-speed device
    if (!spec.descriptors.empty()) {
        state->descriptors = spec.descriptors;
    } else {
        DeviceIdentity identity;
        identity.vendor = spec.vendor;
        identity.product = spec.product;
        identity.deviceClass = deviceClass;
        identity.bcdUsb = rootHub ? 0x0200 : 0x0110;
        identity.maxPacketSize0 = rootHub ? 64 : 8;
        identity.iManufacturer = spec.iManufacturer;
        identity.iProduct = spec.iProduct;
        identity.iSerialNumber = spec.serialNumber.empty() ? 0 : kSerialNumberIndex;
        state->descriptors = descriptorSet(identity, deviceClass);
    }
    // The node answers before the device is announced, so that a program
    // can open it as soon as it hears of it.
    detail::attachUsbfs(testbed, state);

    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        state->openable = spec.openable;
        state->nodeMode = spec.nodeMode;
        state->nodeGroup = spec.nodeGroup;
        state->openError = spec.openError;
        state->pending = spec.appearOnScan > shared->scans + 1;
        state->present = !state->pending;
        shared->devices.push_back(state);
        if (state->present)
            detail::plugIn(*state);
        else
            detail::applyNodeAccess(*state);
    }
    devices.push_back(Device(state));
    if (shared->openToOthers)
        openToOthers(shared->root);
    return devices.back();
}

Testbed::Testbed(bool withRootHub) : impl_(std::make_unique<Impl>())
{
    if (!preloaded())
        throw std::logic_error("simboard: a testbed needs umockdev's preload library in its own "
                               "process (see runUnderPreload())");
    // umockdev starts its worker thread and only then sets UMOCKDEV_DIR. A
    // variable that is new grows the environment, which frees the old one
    // under a thread that may be reading it (its own, through the preload
    // library): so the variable is made here first, before that thread, and
    // umockdev only replaces its value.
    if (std::getenv("UMOCKDEV_DIR") == nullptr)
        setenv("UMOCKDEV_DIR", "/nonexistent", 1);
    impl_->testbed = umockdev_testbed_new();
    gchar* root = umockdev_testbed_get_root_dir(impl_->testbed);
    impl_->shared->root = root;
    g_free(root);
    impl_->shared->testbed = impl_->testbed;
    detail::registerRoot(impl_->shared->root);
    const std::string nodes = impl_->shared->root + "/dev/bus/usb";
    if (g_mkdir_with_parents(nodes.c_str(), 0755) != 0)
        failSystem("cannot create " + nodes);
    std::shared_ptr<Shared> shared = impl_->shared;
    impl_->scanPoint = std::make_unique<detail::ScanPoint>(impl_->shared->root + "/" + kScanSocket,
                                                           [shared] { countScan(*shared); });
    if (withRootHub) {
        DeviceSpec hub;
        hub.vendor = 0x1D6B; // Linux Foundation
        hub.product = 0x0002;
        hub.manufacturer = u"Linux";
        hub.productName = u"EHCI Host Controller";
        hub.iManufacturer = 3;
        hub.iProduct = 2;
        constexpr std::uint8_t kHubClass = 0x09;
        impl_->add(hub, true, kHubClass);
    }
}

// Defined here because unique_ptr must see the whole Impl to delete it.
Testbed::~Testbed() = default;

Device& Testbed::addBoard(const DeviceSpec& spec)
{
    constexpr std::uint8_t kVendorClass = 0xFF;
    return impl_->add(spec, false, kVendorClass);
}

Device& Testbed::addOther(std::uint16_t vendor, std::uint16_t product, int bus)
{
    DeviceSpec spec;
    spec.bus = bus;
    spec.vendor = vendor;
    spec.product = product;
    spec.manufacturer = u"Other";
    spec.productName = u"Other device";
    return impl_->add(spec, false, 0);
}

Device& Testbed::addMalformed(Malformed kind, int bus)
{
    DeviceSpec spec;
    spec.bus = bus;
    spec.vendor = 0x1209; // pid.codes, a test device
    spec.product = impl_->nextOtherProduct++;
    spec.descriptors = malformedDescriptorSet(kind, spec.vendor, spec.product);
    return impl_->add(spec, false, 0);
}

std::vector<Request> Testbed::requests() const
{
    std::lock_guard<std::mutex> lock(impl_->shared->mutex);
    return impl_->shared->requests;
}

std::vector<Request> Testbed::vendorRequests() const
{
    std::lock_guard<std::mutex> lock(impl_->shared->mutex);
    std::vector<Request> vendor;
    for (const Request& request : impl_->shared->requests) {
        if (request.isVendor())
            vendor.push_back(request);
    }
    return vendor;
}

// Serials go on from where they were; waitForRequests() and waitForVendorRequests() look at the
// log itself, so they count from zero again.
void Testbed::clearRequests()
{
    std::lock_guard<std::mutex> lock(impl_->shared->mutex);
    impl_->shared->requests.clear();
}

bool Testbed::waitForVendorRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    Shared& shared = *impl_->shared;
    std::unique_lock<std::mutex> lock(shared.mutex);
    return shared.changed.wait_for(lock, timeout, [&] {
        return static_cast<std::size_t>(std::count_if(
                   shared.requests.begin(), shared.requests.end(),
                   [](const Request& request) { return request.isVendor(); })) >= count;
    });
}

bool Testbed::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    Shared& shared = *impl_->shared;
    std::unique_lock<std::mutex> lock(shared.mutex);
    return shared.changed.wait_for(lock, timeout, [&] { return shared.requests.size() >= count; });
}

int Testbed::scans() const
{
    std::lock_guard<std::mutex> lock(impl_->shared->mutex);
    return impl_->shared->scans;
}

bool Testbed::waitForScans(int count, std::chrono::milliseconds timeout) const
{
    Shared& shared = *impl_->shared;
    std::unique_lock<std::mutex> lock(shared.mutex);
    return shared.changed.wait_for(lock, timeout, [&] { return shared.scans >= count; });
}

// The number is a running total: with scans() at 2, holding the next one takes 3. Set it before
// that scan begins, as countScan() compares it on arrival.
void Testbed::holdScan(int scan)
{
    std::lock_guard<std::mutex> lock(impl_->shared->mutex);
    impl_->shared->heldScan = scan;
}

void Testbed::releaseScans()
{
    {
        std::lock_guard<std::mutex> lock(impl_->shared->mutex);
        impl_->shared->heldScan = 0;
    }
    impl_->shared->changed.notify_all();
}

// Blocks until a running listener call is over, so what the old listener refers to may go once
// this returns. An empty function turns listening off.
void Testbed::setListener(std::function<void(const Request&)> listener)
{
    std::lock_guard<std::mutex> lock(impl_->shared->listenerMutex);
    impl_->shared->listener = std::move(listener);
}

std::string Testbed::rootDir() const
{
    return impl_->shared->root;
}

void Testbed::shareWithOtherUsers()
{
    impl_->shared->openToOthers = true;
    openToOthers(impl_->shared->root);
}

std::vector<std::string> Testbed::childEnvironment() const
{
    std::vector<std::string> environment{"UMOCKDEV_DIR=" + impl_->shared->root,
                                         "LD_PRELOAD=" + preloadLibraries()};
#ifdef SIMBOARD_SANITIZED
    // AddressSanitizer wants to be first in the list of libraries; the
    // preloaded ones come before it in a sanitized child.
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=verify_asan_link_order=0") +
                          (asan != nullptr && *asan ? std::string(":") + asan : std::string()));
#endif
    return environment;
}

// The dynamic linker searches in this order, so a function that both libraries define is found in
// simboard's own first.
std::string preloadLibraries()
{
    return std::string(SIMBOARD_PRELOAD_LIBRARY) + ":libumockdev-preload.so.0";
}

// Call it first thing in main(): the program starts over from the top, and whatever was done
// before is done twice. The second run finds preloaded() true and returns, which ends the cycle.
void runUnderPreload(char** argv)
{
    if (preloaded())
        return;
    const char* previous = std::getenv("LD_PRELOAD");
    std::string preload = preloadLibraries();
    if (previous != nullptr && *previous != '\0')
        preload += std::string(":") + previous;
    // The dynamic linker reads LD_PRELOAD only at program start, hence the new execution;
    // /proc/self/exe names this binary whatever argv[0] or the working directory say.
    setenv("LD_PRELOAD", preload.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "simboard: cannot run again under the preload libraries: %s\n",
                 std::strerror(errno));
    std::exit(127);
}

} // namespace simboard
