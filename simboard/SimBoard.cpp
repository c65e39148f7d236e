/*
 * Simulates USB devices on a umockdev testbed: node files that a program can list and open, and
 * ioctl handlers that answer its usbfs requests. A Testbed creates DeviceState objects through
 * Impl::add(), and umockdev's signals then lead from onClientConnected() through handleIoctl() to
 * the answer functions. Requests are recorded before they are answered. Test threads and the
 * worker thread meet in Shared, whose mutex guards the changing state and whose condition variable
 * wakes the waitFor functions. Device is a thin handle on the same state.
 */
#include "SimBoard.h"

#include <dirent.h>
#include <ftw.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include "Descriptors.h"

#ifndef SIMBOARD_OPEN_FAULT_LIBRARY
#error "SIMBOARD_OPEN_FAULT_LIBRARY must name the built usb_open stand-in"
#endif

namespace simboard {

namespace detail {

// What every device of one testbed shares. The ioctl handlers run on the
// testbed's worker thread and may outlive the Testbed object by a little, so
// they hold this (through their device) by shared pointer.
struct DeviceState;

// Shared and its devices point at each other through shared pointers. That cycle lasts until
// ~Impl() clears `devices`; without that step neither side would be freed.
struct Shared {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::string root;
    std::vector<Request> requests;
    // Raised by countScan() and compared with each pending device's appearOnScan.
    int scans = 0;
    std::vector<std::shared_ptr<DeviceState>> devices;

    // Held while the listener runs, so that replacing it waits for a call in
    // progress.
    std::mutex listenerMutex;
    // Guarded by listenerMutex, not by mutex, so a listener can call functions that lock the
    // latter, such as requests() or setVendorBehaviour().
    std::function<void(const Request&)> listener;
};

// A request that gets no answer until its time-out.
struct Hang {
    UMockdevIoctlClient* client = nullptr; // owned reference
    GSource* source = nullptr;             // owned reference
    // Guarded by the shared mutex. The time-out and an unplug may both reach finishHang(), and the
    // first to set this flag completes the client.
    bool finished = false;

    Hang() = default;
    Hang(const Hang&) = delete;
    Hang& operator=(const Hang&) = delete;
    // Only drops references. Completing the client and destroying the source are the work of
    // finishHang().
    ~Hang()
    {
        if (source != nullptr)
            g_source_unref(source);
        if (client != nullptr)
            g_object_unref(client);
    }
};

// One simulated device. The fields above the guard note are filled in by Impl::add() before the
// signal handlers are connected and do not change afterwards, which is why the handlers read them
// without a lock.
struct DeviceState {
    std::shared_ptr<Shared> shared;
    DeviceSpec spec;
    bool rootHub = false;
    int number = 0;
    std::string node;     // "001/002"
    std::string busDir;   // the bus directory under the testbed root
    std::string nodeFile; // the node under the testbed root
    // The node's bytes: an 18-byte device descriptor followed by the configuration.
    // answerControl() cuts it at that offset.
    std::vector<std::uint8_t> content;
    UMockdevIoctlBase* handler = nullptr;

    // Guarded by shared->mutex.
    VendorBehaviour vendor;
    std::map<std::uint8_t, StringFault> stringFaults;
    // Affects only the list file that writeUnopenableList() produces; the ioctl handlers do not
    // look at it.
    bool openable = true;
    // Set together with creating the node and cleared together with unlinking it, in both cases
    // under the mutex.
    bool present = false;
    bool pending = false;    // waits for the scan it appears in
    unsigned generation = 0; // counts unplugs; older connections are dead
    // Opens are counted once the first request shows that the connection is a program's and not a
    // scan's, or at the close if no request came.
    int programOpens = 0;
    int programCloses = 0;
    // Counts from the device's creation and is not reset by setVendorBehaviour() or replug().
    // Hanging requests are not counted.
    int vendorAnswered = 0;
    // Requests still waiting. A timed one forms a cycle: this list holds the Hang, its source
    // holds a HangTimer, and that holds the state. finishHang() breaks it.
    std::list<std::shared_ptr<Hang>> hangs;
};

} // namespace detail

using detail::DeviceState;
using detail::Hang;
using detail::Shared;

namespace {

using StatePtr = std::shared_ptr<DeviceState>;

// The cast through unsigned keeps the low 32 bits and widens them without sign extension, so
// handleIoctl() can compare these with the client's request number directly.
constexpr unsigned long kControl = static_cast<unsigned>(USBDEVFS_CONTROL);
constexpr unsigned long kSetConfiguration = static_cast<unsigned>(USBDEVFS_SETCONFIGURATION);
constexpr unsigned long kClaimInterface = static_cast<unsigned>(USBDEVFS_CLAIMINTERFACE);
constexpr unsigned long kReleaseInterface = static_cast<unsigned>(USBDEVFS_RELEASEINTERFACE);
constexpr unsigned long kConnectInfo = static_cast<unsigned>(USBDEVFS_CONNECTINFO);
constexpr unsigned long kHubIoctl = static_cast<unsigned>(USBDEVFS_IOCTL);

constexpr std::uint8_t kStandardIn = 0x80;
constexpr std::uint8_t kVendorIn = 0xC0;
constexpr std::uint8_t kVendorOut = 0x40;
constexpr std::uint8_t kGetDescriptor = 6;

// Names the slot on umockdev's client object where onClientConnected() leaves the Connection and
// handleIoctl() finds it again.
constexpr const char* kConnectionKey = "simboard-connection";

// The form of usbfs directory and node names: 2 becomes "002". Bus and device numbers stay within
// three digits because Impl::add() checks their ranges.
std::string threeDigits(int n)
{
    char text[8];
    std::snprintf(text, sizeof text, "%03d", n);
    return text;
}

// Reads errno for the message, so call it right after the call that failed, before anything else
// can overwrite errno.
[[noreturn]] void failSystem(const std::string& what)
{
    throw std::runtime_error("simboard: " + what + ": " + std::strerror(errno));
}

// Directory entries in the order readdir() gives them, without dot entries.
std::vector<std::string> listDirectory(const std::string& path)
{
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    // A directory that cannot be opened counts as empty, so ensureOrder() goes on to its renames
    // and reports the trouble from there.
    if (dir == nullptr)
        return names;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return names;
}

// Writes a file in one step (through a temporary file and rename), so that a
// scan never reads it half written.
void writeFile(const std::string& root, const std::string& path,
               const std::vector<std::uint8_t>& bytes)
{
    // The temporary file lies under the testbed root, on the same filesystem as the target, as
    // rename() requires. The name is fixed, so two writers must not overlap; the callers here hold
    // the shared mutex.
    std::string temporary = root + "/.simboard-write";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr)
        failSystem("cannot create " + temporary);
    bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose() flushes the buffer and can be the first call to report a full disk, so its result
    // counts as much as that of fwrite().
    if (std::fclose(file) != 0 || !written)
        failSystem("cannot write " + temporary);
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        failSystem("cannot create " + path);
}

void makeDirectory(const std::string& path)
{
    if (g_mkdir_with_parents(path.c_str(), 0755) != 0)
        failSystem("cannot create " + path);
}

// libusb 0.1 walks a directory's entries, at a program's first scan, in the
// order readdir() gives them (it reverses the list twice). Where that order
// differs from the wanted one, the entries are taken out and put back in
// order; on a filesystem that keeps entries in creation order (tmpfs) or in
// reverse creation order this settles it, on one that sorts them by hash
// nothing can.
void ensureOrder(const std::string& root, const std::string& dir,
                 const std::vector<std::string>& wanted)
{
    if (listDirectory(dir) == wanted)
        return;
    std::string aside = root + "/.simboard-reorder";
    // Two attempts cover both kinds of filesystem. Where the newest entry is listed first and 001,
    // 002 is wanted, the forward pass ends as 002, 001; the reversed pass puts 002 back first and
    // 001 last, which lists as 001, 002.
    for (bool reversed : {false, true}) {
        std::vector<std::string> order = wanted;
        if (reversed)
            std::reverse(order.begin(), order.end());
        for (const std::string& name : order) {
            std::string path = dir + "/" + name;
            // Moving an entry out of the directory and back makes it the newest one there while
            // its contents stay the same.
            if (std::rename(path.c_str(), aside.c_str()) != 0 ||
                std::rename(aside.c_str(), path.c_str()) != 0)
                failSystem("cannot reorder " + path);
        }
        if (listDirectory(dir) == wanted)
            return;
    }
    throw std::runtime_error("simboard: the filesystem of " + root +
                             " does not keep directory entries in a settable order, so "
                             "libusb's walk order cannot be arranged; use a tmpfs testbed");
}

// Makes the node exist (shared->mutex held).
void createNode(DeviceState& state)
{
    // The bus directory comes first: it may not exist yet for the first device of a bus, and the
    // rename in writeFile() needs it.
    makeDirectory(state.busDir);
    writeFile(state.shared->root, state.nodeFile, state.content);
}

// The list that the usb_open() stand-in reads (shared.mutex held).
void writeUnopenableList(Shared& shared)
{
    // One node per line, such as "001/002". The whole list is rewritten each time, so a device
    // made openable again disappears from it, and with none left the file is empty.
    std::string list;
    for (const StatePtr& state : shared.devices) {
        if (!state->openable)
            list += state->node + "\n";
    }
    writeFile(shared.root, shared.root + "/" + kUnopenableList,
              std::vector<std::uint8_t>(list.begin(), list.end()));
}

// Wakes the waitFor functions to test their conditions again. Call it after changing anything they
// look at, or a waiter may sleep until its time-out; the callers release the mutex first so that a
// woken thread need not block on it.
void notifyChanged(Shared& shared)
{
    shared.changed.notify_all();
}

void callListener(Shared& shared, const Request& request)
{
    // Held for the whole call, so setListener() and ~Impl() return only when no listener is
    // running. A listener must therefore not call setListener() itself, as the mutex is not
    // recursive.
    std::lock_guard<std::mutex> lock(shared.listenerMutex);
    try {
        if (shared.listener)
            shared.listener(request);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "simboard: request listener failed: %s\n", e.what());
    }
}

// Stores the request, wakes waiting tests and runs the listener, in that order and before the
// request is answered. A listener can thus change the vendor behaviour or a string fault and have
// it apply to the very request it was told about.
void record(const StatePtr& state, const Request& request)
{
    {
        std::lock_guard<std::mutex> lock(state->shared->mutex);
        state->shared->requests.push_back(request);
    }
    notifyChanged(*state->shared);
    callListener(*state->shared, request);
}

// Ends a hanging request once, either at its time-out or when the device is
// pulled.
void finishHang(const StatePtr& state, const std::shared_ptr<Hang>& hang, int error)
{
    {
        std::lock_guard<std::mutex> lock(state->shared->mutex);
        if (hang->finished)
            return;
        // The flag and the removal from the list happen under one lock, so a second caller finds
        // the request finished and leaves.
        hang->finished = true;
        state->hangs.remove(hang);
    }
    // Done without the mutex, since it calls into umockdev. The caller's shared pointer keeps the
    // Hang alive although the list has dropped it.
    umockdev_ioctl_client_complete(hang->client, -1, error);
    if (hang->source != nullptr)
        g_source_destroy(hang->source);
}

// Data of a time-out source. Its shared pointers keep the device and the request alive for as long
// as GLib may still call back.
struct HangTimer {
    StatePtr state;
    std::shared_ptr<Hang> hang;
};

gboolean onHangTimeout(gpointer data)
{
    auto* timer = static_cast<HangTimer*>(data);
    // finishHang() destroys the source as well, so returning G_SOURCE_REMOVE agrees with what has
    // already happened.
    finishHang(timer->state, timer->hang, ETIMEDOUT);
    return G_SOURCE_REMOVE;
}

// GLib calls this when it lets go of the source's callback, whether the time-out fired or
// finishHang() destroyed the source early.
void deleteHangTimer(gpointer data)
{
    delete static_cast<HangTimer*>(data);
}

// Leaves the request unanswered until `timeoutMs` has passed (0: until the
// device is pulled), then fails it with ETIMEDOUT. The worker thread is not
// blocked meanwhile.
void hang(const StatePtr& state, UMockdevIoctlClient* client, std::uint32_t timeoutMs)
{
    auto pending = std::make_shared<Hang>();
    // The answer comes after the signal handler has returned, so the client needs a reference of
    // its own; ~Hang() gives it back.
    pending->client = UMOCKDEV_IOCTL_CLIENT(g_object_ref(client));
    if (timeoutMs > 0)
        pending->source = g_timeout_source_new(timeoutMs);
    {
        std::lock_guard<std::mutex> lock(state->shared->mutex);
        // Listed under the mutex, so that unplugState() and ~Impl() can find the request and end
        // it with ENODEV.
        state->hangs.push_back(pending);
    }
    if (pending->source == nullptr)
        return; // no time-out: only unplug() ends it
    g_source_set_callback(pending->source, onHangTimeout, new HangTimer{state, pending},
                          deleteHangTimer);
    // The handler runs on the testbed's worker thread, so the thread's default context is the one
    // that thread serves, and the time-out fires there too.
    g_source_attach(pending->source, g_main_context_get_thread_default());
}

// The state of one opened node, kept on umockdev's client object.
struct Connection {
    // Unknown until the first ioctl, which settles the role for the rest of the connection.
    enum class Role { Unknown, Scan, Program };
    StatePtr state;
    unsigned generation = 0;
    Role role = Role::Unknown;
};

// Pulls the device: removes its node, makes the open connections stale and fails its hanging
// requests with ENODEV. For a device that still waits for its scan it only cancels the appearance,
// and a second call does nothing more.
void unplugState(const StatePtr& state)
{
    std::list<std::shared_ptr<Hang>> hangs;
    {
        std::lock_guard<std::mutex> lock(state->shared->mutex);
        state->pending = false;
        if (!state->present)
            return;
        state->present = false;
        // A connection remembers the generation it was opened in. One opened at 0 stays dead after
        // a pull and a replug, because the device is then at 1, while a new open starts at 1 and
        // works.
        ++state->generation;
        unlink(state->nodeFile.c_str());
        // Copied because finishHang() takes the mutex itself and removes entries from the original
        // list.
        hangs = state->hangs;
    }
    for (const auto& pending : hangs)
        finishHang(state, pending, ENODEV);
    notifyChanged(*state->shared);
}

// The root hub's hub-port query comes once per scan, after the scan has read
// bus 1 and before it reads any bus that did not exist when it started: the
// moment at which a device meant for the next scan appears.
void countScan(Shared& shared)
{
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        ++shared.scans;
        for (const StatePtr& state : shared.devices) {
            // With appearOnScan 3, the query of the second scan raises `scans` to 2, and 2 + 1
            // matches: the node is created during the second scan for the third one to find.
            if (state->pending && state->spec.appearOnScan == shared.scans + 1) {
                state->pending = false;
                state->present = true;
                // A failure is only printed, so the remaining devices still get their turn and the
                // scan goes on.
                try {
                    createNode(*state);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "%s\n", e.what());
                }
            }
        }
    }
    notifyChanged(shared);
}

// Ends an ioctl: `result` is what the program's call returns, and a failure is given as -1 with an
// errno. A client gets one completion per request, so each path through the answer functions leads
// to one call of this or to hang().
void complete(UMockdevIoctlClient* client, long result, int error = 0)
{
    umockdev_ioctl_client_complete(client, result, error);
}

// Makes the program's memory behind a pointer available here. The result is a new reference that
// the caller must release, or null when the memory cannot be reached, which the callers report as
// EFAULT.
UMockdevIoctlData* resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t length)
{
    GError* error = nullptr;
    UMockdevIoctlData* resolved = umockdev_ioctl_data_resolve(data, offset, length, &error);
    if (error != nullptr) {
        g_error_free(error);
        return nullptr;
    }
    return resolved;
}

// Copies `bytes` (at most the requested length) into the transfer's data
// stage and completes it with the number of bytes delivered.
void deliver(UMockdevIoctlClient* client, UMockdevIoctlData* transfer, std::uint16_t wLength,
             const std::vector<std::uint8_t>& bytes)
{
    std::size_t count = std::min<std::size_t>(bytes.size(), wLength);
    // An empty reply leaves the program's buffer untouched and completes with 0. Otherwise the
    // buffer is resolved at its full wLength, but only `count` bytes are written: a 4-byte reply
    // to a request for 12 changes 4 bytes and returns 4.
    if (count > 0) {
        UMockdevIoctlData* buffer =
            resolve(transfer, offsetof(usbdevfs_ctrltransfer, data), wLength);
        if (buffer == nullptr) {
            complete(client, -1, EFAULT);
            return;
        }
        std::memcpy(buffer->data, bytes.data(), count);
        g_object_unref(buffer);
    }
    complete(client, static_cast<long>(count));
}

std::vector<std::uint8_t> echoReply(const VendorBehaviour& behaviour, std::uint16_t value)
{
    std::uint8_t low = value & 0xFF;
    std::uint8_t high = value >> 8;
    // At most 12 bytes, zero after the second. For 0x1234 the first two are 34 12, or 12 34 with
    // swapEcho, and a length of 0 or 1 leaves out what does not fit.
    std::vector<std::uint8_t> reply(std::min<std::size_t>(behaviour.echoLength, 12), 0);
    if (!reply.empty())
        reply[0] = behaviour.swapEcho ? high : low;
    if (reply.size() > 1)
        reply[1] = behaviour.swapEcho ? low : high;
    return reply;
}

void answerVendor(const StatePtr& state, UMockdevIoctlClient* client, UMockdevIoctlData* transfer,
                  const Request& request)
{
    // Works on a copy, so the mutex is free while the answer is delivered and a test that changes
    // the behaviour meanwhile cannot mix old and new settings in one answer.
    VendorBehaviour behaviour;
    {
        std::lock_guard<std::mutex> lock(state->shared->mutex);
        behaviour = state->vendor;
    }
    switch (behaviour.kind) {
    case VendorBehaviour::Kind::Hang:
        // Returns without counting: a request left hanging is not an answered one, so it does not
        // bring unplugAfter nearer.
        hang(state, client, request.timeoutMs);
        return;
    case VendorBehaviour::Kind::Fail:
        complete(client, -1, EPIPE);
        break;
    case VendorBehaviour::Kind::Reply:
        if (request.bRequest == 0 && behaviour.echo)
            deliver(client, transfer, request.wLength, echoReply(behaviour, request.wValue));
        else
            deliver(client, transfer, request.wLength, behaviour.reply);
        break;
    }
    bool pull = false;
    {
        std::lock_guard<std::mutex> lock(state->shared->mutex);
        ++state->vendorAnswered;
        // A failed request counts as answered too. With unplugAfter 2 the program still receives
        // its second answer, and the device is pulled right after it. The test is for equality, so
        // a replugged device is not pulled again at the third.
        pull = behaviour.unplugAfter > 0 && state->vendorAnswered == behaviour.unplugAfter;
    }
    if (pull)
        unplugState(state);
}

void answerString(const StatePtr& state, UMockdevIoctlClient* client, UMockdevIoctlData* transfer,
                  const Request& request)
{
    std::uint8_t index = request.wValue & 0xFF;
    // Starts out as no fault and is replaced by a copy if the test set one for this index. The
    // copy lets the answer be sent without holding the mutex.
    StringFault fault;
    {
        std::lock_guard<std::mutex> lock(state->shared->mutex);
        auto found = state->stringFaults.find(index);
        if (found != state->stringFaults.end())
            fault = found->second;
    }
    switch (fault.kind) {
    case StringFault::Kind::Fail:
        complete(client, -1, EPIPE);
        return;
    case StringFault::Kind::Timeout:
        hang(state, client, request.timeoutMs);
        return;
    case StringFault::Kind::Raw:
        deliver(client, transfer, request.wLength, fault.raw);
        return;
    case StringFault::Kind::None:
        break;
    }
    const DeviceSpec& spec = state->spec;
    // Index 0 is tested before the spec's own indexes because a descriptor uses 0 to say that it
    // has no such string; a spec with iProduct 0 therefore still answers with the language list.
    if (index == 0)
        deliver(client, transfer, request.wLength, languageList());
    else if (index == spec.iManufacturer)
        deliver(client, transfer, request.wLength, stringDescriptor(spec.manufacturer));
    else if (index == spec.iProduct)
        deliver(client, transfer, request.wLength, stringDescriptor(spec.productName));
    else
        complete(client, -1, EPIPE);
}

// Reads the setup fields from the program's transfer structure, records them and picks the answer.
// Requests on a dead connection are recorded as well, and then fail with ENODEV.
void answerControl(const StatePtr& state, UMockdevIoctlClient* client, bool dead)
{
    UMockdevIoctlData* transfer =
        resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(usbdevfs_ctrltransfer));
    if (transfer == nullptr) {
        complete(client, -1, EFAULT);
        return;
    }
    const auto* setup = reinterpret_cast<const usbdevfs_ctrltransfer*>(transfer->data);
    Request request;
    request.kind = Request::Kind::Control;
    request.node = state->node;
    request.bmRequestType = setup->bRequestType;
    request.bRequest = setup->bRequest;
    request.wValue = setup->wValue;
    request.wIndex = setup->wIndex;
    request.wLength = setup->wLength;
    request.timeoutMs = setup->timeout;
    // `dead` was settled before this call. An unplug made by the listener therefore does not turn
    // this request into a dead one, only those that follow.
    record(state, request);

    // The high byte of wValue is the descriptor type and the low byte its index: 0x0302 asks for
    // string 2. An OUT vendor request, by contrast, is reported as fully accepted without its data
    // being read.
    std::uint8_t descriptorType = request.wValue >> 8;
    if (dead)
        complete(client, -1, ENODEV);
    else if (request.bmRequestType == kVendorIn)
        answerVendor(state, client, transfer, request);
    else if (request.bmRequestType == kVendorOut)
        complete(client, request.wLength);
    else if (request.bmRequestType == kStandardIn && request.bRequest == kGetDescriptor &&
             descriptorType == 3)
        answerString(state, client, transfer, request);
    else if (request.bmRequestType == kStandardIn && request.bRequest == kGetDescriptor &&
             descriptorType == 1)
        deliver(client, transfer, request.wLength,
                std::vector<std::uint8_t>(state->content.begin(), state->content.begin() + 18));
    else if (request.bmRequestType == kStandardIn && request.bRequest == kGetDescriptor &&
             descriptorType == 2)
        deliver(client, transfer, request.wLength,
                std::vector<std::uint8_t>(state->content.begin() + 18, state->content.end()));
    else
        complete(client, -1, EPIPE);
    // Released last because the answer functions above still use `transfer` to reach the data
    // buffer.
    g_object_unref(transfer);
}

// SET_CONFIGURATION, CLAIM_INTERFACE, RELEASE_INTERFACE: an unsigned int.
void answerNumbered(const StatePtr& state, UMockdevIoctlClient* client, Request::Kind kind,
                    bool dead)
{
    UMockdevIoctlData* argument =
        resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(unsigned));
    if (argument == nullptr) {
        complete(client, -1, EFAULT);
        return;
    }
    Request request;
    request.kind = kind;
    request.node = state->node;
    // Copied out before the argument is released. The number is only recorded: any configuration
    // or interface succeeds on a live connection.
    std::memcpy(&request.number, argument->data, sizeof(unsigned));
    g_object_unref(argument);
    record(state, request);
    if (dead)
        complete(client, -1, ENODEV);
    else
        complete(client, 0);
}

// Called for live connections only, as handleIoctl() fails dead ones first. The structure is
// filled in whole and then copied into the program's memory.
void answerConnectInfo(const StatePtr& state, UMockdevIoctlClient* client)
{
    UMockdevIoctlData* argument =
        resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(usbdevfs_connectinfo));
    if (argument == nullptr) {
        complete(client, -1, EFAULT);
        return;
    }
    usbdevfs_connectinfo info{};
    info.devnum = static_cast<unsigned>(state->number);
    info.slow = state->rootHub ? 0 : 1; // the board is a low-speed device
    std::memcpy(argument->data, &info, sizeof info);
    g_object_unref(argument);
    complete(client, 0);
}

// Entry point for each ioctl on a node: works out what kind of connection it is, whether the
// device behind it is still there, and who answers.
void handleIoctl(const StatePtr& state, UMockdevIoctlClient* client)
{
    auto* connection =
        static_cast<Connection*>(g_object_get_data(G_OBJECT(client), kConnectionKey));
    unsigned long request = umockdev_ioctl_client_get_request(client);

    bool dead = true;
    {
        std::lock_guard<std::mutex> lock(state->shared->mutex);
        if (connection != nullptr) {
            // libusb's scan opens a node and begins with one of these two requests, so a
            // connection that begins with another one is counted as a program's open. Later
            // requests do not change the role.
            if (connection->role == Connection::Role::Unknown) {
                bool scan = request == kConnectInfo || request == kHubIoctl;
                connection->role = scan ? Connection::Role::Scan : Connection::Role::Program;
                if (!scan)
                    ++state->programOpens;
            }
            // Being present is not enough: a device pulled and plugged in again is present, but a
            // connection from before the pull must stay dead. A client without a Connection keeps
            // the initial true.
            dead = !state->present || connection->generation != state->generation;
        }
    }
    if (!dead)
        notifyChanged(*state->shared);

    // These four come before the test for `dead`, so that requests to a pulled device are still
    // recorded; their answer functions return ENODEV themselves.
    if (request == kControl) {
        answerControl(state, client, dead);
    } else if (request == kSetConfiguration) {
        answerNumbered(state, client, Request::Kind::SetConfiguration, dead);
    } else if (request == kClaimInterface) {
        answerNumbered(state, client, Request::Kind::ClaimInterface, dead);
    } else if (request == kReleaseInterface) {
        answerNumbered(state, client, Request::Kind::ReleaseInterface, dead);
    } else if (dead) {
        complete(client, -1, ENODEV);
    } else if (request == kConnectInfo) {
        answerConnectInfo(state, client);
    } else if (request == kHubIoctl) {
        // Not a hub as far as libusb can tell; the root hub counts the scan.
        if (state->rootHub)
            countScan(*state->shared);
        complete(client, -1, ENOSYS);
    } else {
        complete(client, -1, ENOTTY);
    }
}

gboolean onHandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data)
{
    try {
        handleIoctl(*static_cast<StatePtr*>(data), client);
    } catch (const std::exception& e) {
        // Runs under GLib's signal emission: nothing may leave it.
        std::fprintf(stderr, "%s\n", e.what());
    }
    // TRUE tells umockdev that the request has been taken care of here, including one that is left
    // hanging and completed later.
    return TRUE;
}

// umockdev drops its client object once the program closed the node (the
// stream's "closed" is never notified, so its "connected" is not either):
// the connection's data goes with it.
void connectionEnded(gpointer data)
{
    // The reference stays valid until the delete at the end. That delete may drop the last shared
    // pointer to the state, and with it the mutex, so it must come after the lock is released and
    // the waiters are woken.
    auto* connection = static_cast<Connection*>(data);
    DeviceState& state = *connection->state;
    {
        std::lock_guard<std::mutex> lock(state.shared->mutex);
        if (connection->role == Connection::Role::Unknown) {
            // Opened and closed without a request: only a program does that.
            ++state.programOpens;
            ++state.programCloses;
        } else if (connection->role == Connection::Role::Program) {
            ++state.programCloses;
        }
    }
    notifyChanged(*state.shared);
    delete connection;
}

void onClientConnected(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data)
{
    const StatePtr& state = *static_cast<StatePtr*>(data);
    // Owned by the client object from g_object_set_data_full() on; connectionEnded() frees it when
    // the client goes away.
    auto* connection = new Connection;
    connection->state = state;
    {
        std::lock_guard<std::mutex> lock(state->shared->mutex);
        // Remembers which plugging-in this open belongs to, for the comparison in handleIoctl().
        connection->generation = state->generation;
    }
    g_object_set_data_full(G_OBJECT(client), kConnectionKey, connection, connectionEnded);
}

// Each signal connection owns a heap-allocated shared pointer to its device; GLib calls this to
// free it when the connection is dropped along with the handler.
void deleteStatePointer(gpointer data, GClosure*)
{
    delete static_cast<StatePtr*>(data);
}

// The directories of the testbeds alive in this process. A program under
// test that ends the process with exit() (the echo test does) skips the
// testbeds' destructors; their directories, in memory on tmpfs, are removed
// at exit instead.
struct LiveRoots {
    std::mutex mutex;
    std::set<std::string> roots;
};

LiveRoots& liveRoots()
{
    static LiveRoots live;
    return live;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    // The result is ignored and 0 returned, so one entry that cannot be removed does not stop the
    // rest of the walk.
    std::remove(path);
    return 0;
}

void removeLiveRoots()
{
    LiveRoots& live = liveRoots();
    std::lock_guard<std::mutex> lock(live.mutex);
    // Children are visited before their directory, which must be empty to be removed, and symbolic
    // links are not followed.
    for (const std::string& root : live.roots)
        nftw(root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    live.roots.clear();
}

void registerRoot(const std::string& root)
{
    static std::once_flag registered;
    // Fetching the set before atexit() matters: objects and handlers are undone in reverse order,
    // so the set still exists when removeLiveRoots() runs.
    LiveRoots& live = liveRoots();
    std::call_once(registered, [] { std::atexit(removeLiveRoots); });
    std::lock_guard<std::mutex> lock(live.mutex);
    live.roots.insert(root);
}

void unregisterRoot(const std::string& root)
{
    LiveRoots& live = liveRoots();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.roots.erase(root);
}

// Whether a testbed's worker still listens on its fallback ioctl socket.
bool testbedAlive(const std::string& root)
{
    std::string socketPath = root + "/ioctl/_default";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // In doubt a testbed counts as alive, here because its path does not fit a socket address,
    // since the caller deletes what is dead.
    if (socketPath.size() >= sizeof address.sun_path)
        return true;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return true;
    // A socket file whose listener is gone refuses the connection. Other errors keep the
    // directory, and SOCK_NONBLOCK keeps a busy listener from holding up this process.
    bool refused = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
                   errno == ECONNREFUSED;
    close(fd);
    return !refused;
}

// A process killed by a signal leaves its testbeds behind, in memory on
// tmpfs. Each new testbed removes those of ours (with USB device nodes) next
// to it whose worker no longer listens.
void removeDeadTestbeds(const std::string& root)
{
    // For "/dev/shm/umockdev.AB" this is "/dev/shm", where other testbeds lie side by side.
    std::string parent = root.substr(0, root.rfind('/'));
    for (const std::string& name : listDirectory(parent)) {
        std::string path = parent + "/" + name;
        if (name.rfind("umockdev.", 0) != 0 || path == root ||
            access((path + "/dev/bus/usb").c_str(), F_OK) != 0 || testbedAlive(path))
            continue;
        nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
}

// umockdev puts its testbed under g_get_tmp_dir(). There it has to be on a
// filesystem that keeps directory entries in a settable order (see
// ensureOrder()): tmpfs. GLib reads TMPDIR once per process, so this only
// takes effect if nothing in the process asked GLib for it before.
UMockdevTestbed* newTestbedOnTmpfs()
{
    const char* previous = std::getenv("TMPDIR");
    // Copied, because the setenv() below may invalidate the string that getenv() returned. After
    // it, `previous` serves only to tell an unset TMPDIR from an empty one.
    std::string saved = previous != nullptr ? previous : "";
    bool shm = access("/dev/shm", W_OK | X_OK) == 0;
    if (shm)
        setenv("TMPDIR", "/dev/shm", 1);
    UMockdevTestbed* testbed = umockdev_testbed_new();
    if (shm) {
        if (previous != nullptr)
            setenv("TMPDIR", saved.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    return testbed;
}

} // namespace

// ---------------------------------------------------------------- Device

Device::Device(std::shared_ptr<DeviceState> state) : state_(std::move(state)) {}

std::string Device::node() const
{
    return state_->node;
}

// The path as the program sees it, without the testbed root in front; umockdev redirects it.
std::string Device::devicePath() const
{
    return "/dev/bus/usb/" + state_->node;
}

// Takes effect from the next vendor request that has not yet read its behaviour. Requests already
// hanging stay so until their time-out or a pull.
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
    // Rewritten under the same lock as the flag, so that two threads cannot leave an outdated list
    // behind.
    writeUnopenableList(*state_->shared);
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

bool Device::waitForProgramCloses(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(state_->shared->mutex);
    // Checks the condition before sleeping, so it returns at once if enough closes have already
    // happened; the result tells whether the count was reached in time. The mutex is free during
    // the wait, which lets connectionEnded() raise the counter.
    return state_->shared->changed.wait_for(lock, timeout,
                                            [&] { return state_->programCloses >= count; });
}

void Device::unplug()
{
    unplugState(state_);
}

// Puts the node back, or makes a device appear early that was waiting for its scan. The generation
// stays as unplug() left it, so only connections opened from now on are live.
void Device::replug()
{
    {
        std::lock_guard<std::mutex> lock(state_->shared->mutex);
        state_->pending = false;
        if (state_->present)
            return;
        state_->present = true;
        createNode(*state_);
    }
    notifyChanged(*state_->shared);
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
    // A deque because add() hands out references to its elements, and push_back() on a deque
    // leaves those valid where a vector would move them.
    std::deque<Device> devices;
    bool withRootHub = false;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl();
    Device& add(const DeviceSpec& spec, bool rootHub, std::uint8_t deviceClass);
    void arrangeWalkOrder(int bus);
};

// Takes things down in order: the listener, the hanging requests, the handlers and last the
// testbed itself.
Testbed::Impl::~Impl()
{
    {
        // Waits for a listener call in progress, so that nothing the listener refers to is used
        // after this block.
        std::lock_guard<std::mutex> lock(shared->listenerMutex);
        shared->listener = nullptr;
    }
    // The hanging requests are collected under the mutex but finished after it is released, since
    // finishHang() locks it again. Each entry also keeps its device alive after `devices` is
    // cleared.
    std::vector<std::pair<StatePtr, std::list<std::shared_ptr<Hang>>>> hangs;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        for (const StatePtr& state : shared->devices)
            hangs.emplace_back(state, state->hangs);
        shared->devices.clear();
    }
    for (const auto& [state, pending] : hangs) {
        for (const auto& one : pending)
            finishHang(state, one, ENODEV);
    }
    for (const Device& device : devices)
        g_object_unref(device.state_->handler);
    // Removes the testbed's directory, unsets UMOCKDEV_DIR and stops the
    // worker thread.
    unregisterRoot(shared->root);
    g_object_unref(testbed);
}

// Puts the bus directories in ascending order and the nodes of `bus` in the order they were added.
// Devices not present have no entry and are left out, because ensureOrder() compares the wanted
// list with the whole directory.
void Testbed::Impl::arrangeWalkOrder(int bus)
{
    std::lock_guard<std::mutex> lock(shared->mutex);
    std::vector<std::string> busses;
    std::vector<std::string> nodes;
    for (const Device& device : devices) {
        const DeviceState& state = *device.state_;
        if (!state.present)
            continue;
        std::string busName = threeDigits(state.spec.bus);
        if (std::find(busses.begin(), busses.end(), busName) == busses.end())
            busses.push_back(busName);
        if (state.spec.bus == bus)
            nodes.push_back(threeDigits(state.number));
    }
    std::sort(busses.begin(), busses.end());
    ensureOrder(shared->root, shared->root + "/dev/bus/usb", busses);
    ensureOrder(shared->root, shared->root + "/dev/bus/usb/" + threeDigits(bus), nodes);
}

// Checks the spec, builds the device's state, attaches its ioctl handler and only then creates the
// node, so that a program that finds the node also finds someone answering.
Device& Testbed::Impl::add(const DeviceSpec& spec, bool rootHub, std::uint8_t deviceClass)
{
    if (spec.bus < 1 || spec.bus > 255)
        throw std::invalid_argument("simboard: bus number out of range 1-255");
    bool later = spec.appearOnScan > 1;
    if (later && !withRootHub)
        throw std::invalid_argument("simboard: appearOnScan needs the root hub");
    // A device gets the next number on its bus. Pulled and pending devices keep theirs, so a node
    // name is not given out twice: with two devices already on bus 1, the third becomes "001/003".
    int number = 1;
    for (const Device& device : devices) {
        const DeviceSpec& other = device.state_->spec;
        if (other.bus != spec.bus)
            continue;
        ++number;
        if (spec.bus != 1 && (later || other.appearOnScan > 1))
            throw std::invalid_argument(
                "simboard: a device with appearOnScan must be on bus 1 or alone on its bus");
    }
    // USB addresses have seven bits and 0 is kept for devices without an address yet, which leaves
    // 1 to 127.
    if (number > 127)
        throw std::invalid_argument("simboard: too many devices on one bus");

    auto state = std::make_shared<DeviceState>();
    state->shared = shared;
    state->spec = spec;
    state->rootHub = rootHub;
    state->number = number;
    state->node = threeDigits(spec.bus) + "/" + threeDigits(number);
    state->busDir = shared->root + "/dev/bus/usb/" + threeDigits(spec.bus);
    state->nodeFile = shared->root + "/dev/bus/usb/" + state->node;
    DeviceIdentity identity;
    identity.vendor = spec.vendor;
    identity.product = spec.product;
    identity.deviceClass = deviceClass;
    // Binary-coded decimal: 0x0200 is USB 2.0 and 0x0110 is USB 1.1. The 8-byte packet size goes
    // with the low speed that answerConnectInfo() reports for devices other than the hub.
    identity.bcdUsb = rootHub ? 0x0200 : 0x0110;
    identity.maxPacketSize0 = rootHub ? 64 : 8;
    identity.iManufacturer = spec.iManufacturer;
    identity.iProduct = spec.iProduct;
    state->content = nodeContent(identity, deviceClass);

    state->handler = umockdev_ioctl_base_new();
    // Both signals are connected before the handler is attached, so no client can arrive
    // unnoticed.
    g_signal_connect_data(state->handler, "handle-ioctl", G_CALLBACK(onHandleIoctl),
                          new StatePtr(state), deleteStatePointer, GConnectFlags(0));
    g_signal_connect_data(state->handler, "client-connected", G_CALLBACK(onClientConnected),
                          new StatePtr(state), deleteStatePointer, GConnectFlags(0));
    GError* error = nullptr;
    std::string path = "/dev/bus/usb/" + state->node;
    if (!umockdev_testbed_attach_ioctl(testbed, path.c_str(), state->handler, &error)) {
        std::string message = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        // Releasing the handler also frees the two state pointers that its signal connections own.
        // The device is in neither list yet, so nothing else needs undoing.
        g_object_unref(state->handler);
        throw std::runtime_error("simboard: cannot attach to " + path + ": " + message);
    }

    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        state->openable = spec.openable;
        state->present = !later;
        state->pending = later;
        if (state->present)
            createNode(*state);
        // Must come before the list is written, since writeUnopenableList() goes through
        // shared->devices and would otherwise miss this device.
        shared->devices.push_back(state);
        if (!spec.openable)
            writeUnopenableList(*shared);
    }
    devices.push_back(Device(state));
    // A later device has no node yet, and its bus directory may be missing too, so there is
    // nothing to arrange.
    if (!later)
        arrangeWalkOrder(spec.bus);
    return devices.back();
}

Testbed::Testbed(bool withRootHub) : impl_(std::make_unique<Impl>())
{
    impl_->testbed = newTestbedOnTmpfs();
    gchar* root = umockdev_testbed_get_root_dir(impl_->testbed);
    impl_->shared->root = root;
    g_free(root);
    // Registered as soon as the path is known, so that an exit() during the remaining steps still
    // removes the directory.
    registerRoot(impl_->shared->root);
    removeDeadTestbeds(impl_->shared->root);
    makeDirectory(impl_->shared->root + "/dev/bus/usb");
    {
        std::lock_guard<std::mutex> lock(impl_->shared->mutex);
        // Writes an empty list, so that the file exists from the start.
        writeUnopenableList(*impl_->shared);
    }
    impl_->withRootHub = withRootHub;
    // Added before any other device, so the hub gets number 1 on its bus.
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

Testbed::~Testbed() = default;

Device& Testbed::addBoard(const DeviceSpec& spec)
{
    constexpr std::uint8_t kVendorClass = 0xFF;
    return impl_->add(spec, false, kVendorClass);
}

// For a device that is not the board: its class is 0 and its strings are fixed, while the rest of
// the spec keeps its defaults.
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

// Returns a copy, since the worker thread may add requests at any time.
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

// Starts the counts of waitForRequests() and waitForVendorRequests() afresh; the scan count and
// the devices' own counters stay.
void Testbed::clearRequests()
{
    std::lock_guard<std::mutex> lock(impl_->shared->mutex);
    impl_->shared->requests.clear();
}

// Counts all vendor requests recorded since the last clearRequests(), not those since this call.
// Being recorded does not mean answered: record() runs before the answer, so the program may still
// be waiting for it.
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

// Waits until a running listener has returned before replacing it. After that the old one is not
// called again; an empty function switches listening off.
void Testbed::setListener(std::function<void(const Request&)> listener)
{
    std::lock_guard<std::mutex> lock(impl_->shared->listenerMutex);
    impl_->shared->listener = std::move(listener);
}

std::string Testbed::rootDir() const
{
    return impl_->shared->root;
}

std::vector<std::string> Testbed::childEnvironment() const
{
    std::vector<std::string> environment{"UMOCKDEV_DIR=" + impl_->shared->root,
                                         "LD_PRELOAD=libumockdev-preload.so.0:" +
                                             openFaultLibrary()};
#ifdef SIMBOARD_SANITIZED
    // AddressSanitizer wants to be first in the list of libraries; the
    // preloaded ones come before it in a sanitized child.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Options already in the environment are kept and follow after a colon; an unset or empty
    // variable adds nothing.
    environment.push_back(std::string("ASAN_OPTIONS=verify_asan_link_order=0") +
                          (asan != nullptr && *asan ? std::string(":") + asan : std::string()));
#endif
    return environment;
}

std::string openFaultLibrary()
{
    return SIMBOARD_OPEN_FAULT_LIBRARY;
}

} // namespace simboard
