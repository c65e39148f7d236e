#include "Usbfs.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <list>
#include <set>
#include <stdexcept>

#include "Firmware.h"
#include "Sysfs.h"

namespace simboard::detail {

using Clock = std::chrono::steady_clock;

// A URB the host submitted and has not reaped yet.
struct Urb {
    // Kept from submit() until reap() has delivered the URB, or until the connection ends.
    UMockdevIoctlData* data = nullptr; // the URB as submitted (owned reference)
    gulong address = 0;                // where it lives in the host
    std::uint64_t serial = 0;          // of its request in the log
    Clock::time_point submitted;
    // Only a finished URB can be reaped. One left unanswered stays unfinished until the host
    // discards it or the device is pulled.
    bool finished = false;
    int status = 0; // 0, or a negative errno value
    std::vector<std::uint8_t> reply;
};

// One open of the node by a host, kept on umockdev's client object.
struct Connection {
    StatePtr state;
    unsigned generation = 0;
    std::list<Urb> urbs;
    std::set<unsigned> claimed;              // interfaces, as CLAIMINTERFACE took them
    UMockdevIoctlClient* heldReap = nullptr; // owned reference
    // Null for a blocking reap, which has no time limit.
    GSource* heldTimer = nullptr;            // owned reference

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection()
    {
        for (Urb& urb : urbs)
            g_object_unref(urb.data);
        if (heldTimer != nullptr) {
            g_source_destroy(heldTimer);
            g_source_unref(heldTimer);
        }
        if (heldReap != nullptr)
            g_object_unref(heldReap);
    }
};

// Moves both references to the caller, who must pass them to endHeldReap(). This also breaks a
// circle: the held client owns the connection, and the connection owns the client. shared->mutex
// held.
HeldReap takeHeldReap(Connection& connection)
{
    HeldReap held{connection.heldReap, connection.heldTimer};
    connection.heldReap = nullptr;
    connection.heldTimer = nullptr;
    return held;
}

// The timer is destroyed first, so that it does not go on running for a completed reap. An empty
// HeldReap is accepted and nothing happens; clearing it at the end makes a second call do nothing.
void endHeldReap(HeldReap& held, int error)
{
    if (held.timer != nullptr) {
        g_source_destroy(held.timer);
        g_source_unref(held.timer);
    }
    if (held.client != nullptr) {
        umockdev_ioctl_client_complete(held.client, -1, error);
        g_object_unref(held.client);
    }
    held = HeldReap{};
}

namespace {

using ConnectionPtr = std::shared_ptr<Connection>;

constexpr const char* kConnectionKey = "simboard-connection";

constexpr unsigned long ioctlNumber(unsigned long request)
{
    return static_cast<unsigned>(request);
}

constexpr unsigned long kSubmitUrb = ioctlNumber(USBDEVFS_SUBMITURB);
constexpr unsigned long kReapUrb = ioctlNumber(USBDEVFS_REAPURB);
constexpr unsigned long kReapUrbNoDelay = ioctlNumber(USBDEVFS_REAPURBNDELAY);
constexpr unsigned long kDiscardUrb = ioctlNumber(USBDEVFS_DISCARDURB);
constexpr unsigned long kGetCapabilities = ioctlNumber(USBDEVFS_GET_CAPABILITIES);
constexpr unsigned long kSetConfiguration = ioctlNumber(USBDEVFS_SETCONFIGURATION);
constexpr unsigned long kClaimInterface = ioctlNumber(USBDEVFS_CLAIMINTERFACE);
constexpr unsigned long kReleaseInterface = ioctlNumber(USBDEVFS_RELEASEINTERFACE);
constexpr unsigned long kGetDriver = ioctlNumber(USBDEVFS_GETDRIVER);

// What a current kernel's usbfs offers.
constexpr std::uint32_t kCapabilities =
    USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
    USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;

// A control URB's buffer starts with the setup packet; the data follows it.
constexpr std::size_t kSetupSize = 8;

void complete(UMockdevIoctlClient* client, long result, int error = 0)
{
    umockdev_ioctl_client_complete(client, result, error);
}

// The host's memory at `offset` of `data`, `length` bytes; null when it
// cannot be read. A new reference.
UMockdevIoctlData* resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t length)
{
    GError* error = nullptr;
    UMockdevIoctlData* resolved = umockdev_ioctl_data_resolve(data, offset, length, &error);
    if (error != nullptr) {
        g_error_free(error);
        if (resolved != nullptr)
            g_object_unref(resolved);
        return nullptr;
    }
    return resolved;
}

ConnectionPtr connectionOf(UMockdevIoctlClient* client)
{
    auto* connection =
        static_cast<ConnectionPtr*>(g_object_get_data(G_OBJECT(client), kConnectionKey));
    return connection != nullptr ? *connection : nullptr;
}

// A connection opened before the device was last pulled, or to a device
// that is not there. shared->mutex held.
bool dead(const Connection& connection)
{
    // The presence test alone would let an old connection work again after a replug.
    return !connection.state->present || connection.generation != connection.state->generation;
}

void writeCapabilities(UMockdevIoctlClient* client)
{
    UMockdevIoctlData* caps =
        resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(std::uint32_t));
    if (caps == nullptr) {
        complete(client, -1, EFAULT);
        return;
    }
    std::memcpy(caps->data, &kCapabilities, sizeof kCapabilities);
    g_object_unref(caps);
    complete(client, 0);
}

// Whether another live connection of the device holds `interface`.
// shared->mutex held.
bool claimedElsewhere(const Connection& connection, unsigned interface)
{
    // An expired entry is a closed connection, and a dead one no longer counts: after a replug a
    // new open can claim the interface while an old one still lists it.
    for (const auto& weak : connection.state->connections) {
        ConnectionPtr other = weak.lock();
        if (other != nullptr && other.get() != &connection && !dead(*other) &&
            other->claimed.count(interface) != 0)
            return true;
    }
    return false;
}

// Whether any live connection of the device holds an interface.
// shared->mutex held.
bool anyClaimed(const DeviceState& state)
{
    for (const auto& weak : state.connections) {
        ConnectionPtr other = weak.lock();
        if (other != nullptr && !dead(*other) && !other->claimed.empty())
            return true;
    }
    return false;
}

// SETCONFIGURATION, CLAIMINTERFACE, RELEASEINTERFACE: an unsigned int. As in
// the kernel, an interface belongs to one open of the node at a time: a
// claim of one that another open holds fails with EBUSY until that open
// releases it or is closed; the configuration cannot change (EBUSY) while
// any open holds an interface; and without a configuration there is no
// interface to claim (ENOENT). The board has configuration 1 only.
void answerNumbered(Connection& connection, UMockdevIoctlClient* client, Request::Kind kind)
{
    UMockdevIoctlData* argument =
        resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(unsigned));
    if (argument == nullptr) {
        complete(client, -1, EFAULT);
        return;
    }
    DeviceState& state = *connection.state;
    Request request;
    request.kind = kind;
    request.node = state.node;
    std::memcpy(&request.number, argument->data, sizeof(unsigned));
    g_object_unref(argument);
    // record() takes shared->mutex, so it runs before the lock below. The request is logged even
    // if it is then refused.
    record(state, request);
    int error = 0;
    {
        std::lock_guard<std::mutex> lock(state.shared->mutex);
        // Checked after record(), because the listener it calls may have pulled the device.
        if (dead(connection)) {
            error = ENODEV;
        } else if (kind == Request::Kind::SetConfiguration) {
            // Claims are checked before the number, so even setting the active configuration again
            // fails with EBUSY while an interface is claimed. 0 is accepted and leaves the device
            // unconfigured; 2 gives EINVAL.
            if (anyClaimed(state))
                error = EBUSY;
            else if (request.number > 1)
                error = EINVAL;
            else if (state.configuration != static_cast<int>(request.number)) {
                state.configuration = static_cast<int>(request.number);
                applyConfiguration(state);
            }
        } else if (kind == Request::Kind::ClaimInterface) {
            if (state.configuration == 0)
                error = ENOENT;
            else if (claimedElsewhere(connection, request.number))
                error = EBUSY;
            else
                connection.claimed.insert(request.number);
        } else if (kind == Request::Kind::ReleaseInterface) {
            connection.claimed.erase(request.number);
        }
    }
    if (error != 0)
        complete(client, -1, error);
    else
        complete(client, 0);
}

// The URB that umockdev copied from the program. Its buffer is g_malloc()ed,
// aligned for any type (on 32-bit ARM, too).
usbdevfs_urb* urbAt(UMockdevIoctlData* data)
{
    return static_cast<usbdevfs_urb*>(static_cast<void*>(data->data));
}

void submit(const ConnectionPtr& connection, UMockdevIoctlClient* client)
{
    DeviceState& state = *connection->state;
    UMockdevIoctlData* data =
        resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(usbdevfs_urb));
    if (data == nullptr) {
        complete(client, -1, EFAULT);
        return;
    }
    const auto* urb = urbAt(data);
    if (urb->type != USBDEVFS_URB_TYPE_CONTROL || urb->buffer_length < int{kSetupSize} ||
        (urb->endpoint & 0x7F) != 0) {
        // The device has nothing but its control endpoint.
        g_object_unref(data);
        complete(client, -1, EINVAL);
        return;
    }
    UMockdevIoctlData* buffer =
        resolve(data, offsetof(usbdevfs_urb, buffer), static_cast<std::size_t>(urb->buffer_length));
    if (buffer == nullptr) {
        g_object_unref(data);
        complete(client, -1, EFAULT);
        return;
    }
    const Setup setup = parseSetup(buffer->data);
    g_object_unref(buffer);

    Request request;
    request.kind = Request::Kind::Control;
    request.node = state.node;
    request.bmRequestType = setup.bmRequestType;
    request.bRequest = setup.bRequest;
    request.wValue = setup.wValue;
    request.wIndex = setup.wIndex;
    request.wLength = setup.wLength;
    const std::uint64_t serial = record(state, request);

    Urb pendingUrb;
    pendingUrb.data = data;
    pendingUrb.address = data->client_addr;
    pendingUrb.serial = serial;
    pendingUrb.submitted = Clock::now();
    bool pull = false;
    {
        std::unique_lock<std::mutex> lock(state.shared->mutex);
        if (dead(*connection)) {
            lock.unlock();
            g_object_unref(data);
            complete(client, -1, ENODEV);
            return;
        }
        const Answer reply = answer(
            DeviceModel{state.spec, state.descriptors, state.vendor, state.stringFaults}, setup);
        const std::size_t room = static_cast<std::size_t>(urb->buffer_length) - kSetupSize;
        switch (reply.kind) {
        case Answer::Kind::Data:
            pendingUrb.finished = true;
            pendingUrb.reply.assign(reply.bytes.begin(),
                                    reply.bytes.begin() + static_cast<std::ptrdiff_t>(
                                                              std::min(room, reply.bytes.size())));
            break;
        case Answer::Kind::Stall:
            pendingUrb.finished = true;
            pendingUrb.status = -EPIPE;
            break;
        case Answer::Kind::NoAnswer:
            break;
        }
        if (pendingUrb.finished && isVendorRequest(setup)) {
            ++state.vendorAnswered;
            pull = state.vendor.unplugAfter > 0 && state.vendorAnswered == state.vendor.unplugAfter;
        }
        connection->urbs.push_back(std::move(pendingUrb));
    }
    complete(client, 0);
    if (pull)
        unplugState(connection->state);
}

// Hands a finished URB back to the host: its status, length and data, and
// the host's pointer set to it.
void deliver(UMockdevIoctlClient* client, Urb& urb)
{
    auto* fields = urbAt(urb.data);
    fields->status = urb.status;
    fields->actual_length = static_cast<int>(urb.reply.size());
    if (!urb.reply.empty()) {
        UMockdevIoctlData* buffer = resolve(urb.data, offsetof(usbdevfs_urb, buffer),
                                            static_cast<std::size_t>(fields->buffer_length));
        if (buffer != nullptr) {
            std::memcpy(buffer->data + kSetupSize, urb.reply.data(), urb.reply.size());
            g_object_unref(buffer);
        }
    }
    UMockdevIoctlData* slot = resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(void*));
    if (slot == nullptr) {
        complete(client, -1, EFAULT);
        return;
    }
    umockdev_ioctl_data_set_ptr(slot, 0, urb.data);
    g_object_unref(slot);
    complete(client, 0);
}

struct HeldReapTimer {
    ConnectionPtr connection;
};

// Ends a held non-blocking reap with EAGAIN, on which the host can try again. If unplugState()
// took the reap first, there is nothing left to complete.
gboolean onHeldReapTimeout(gpointer data)
{
    Connection& connection = *static_cast<HeldReapTimer*>(data)->connection;
    HeldReap held;
    {
        std::lock_guard<std::mutex> lock(connection.state->shared->mutex);
        held = takeHeldReap(connection);
    }
    endHeldReap(held, EAGAIN);
    return G_SOURCE_REMOVE;
}

void deleteHeldReapTimer(gpointer data)
{
    delete static_cast<HeldReapTimer*>(data);
}

// A finished URB is handed over at once. Otherwise the call is held while URBs are in flight:
// without `wait` for kReapHoldMs, with it for no set time.
void reap(const ConnectionPtr& connection, UMockdevIoctlClient* client, bool wait)
{
    Urb finished;
    int error = 0;
    {
        std::lock_guard<std::mutex> lock(connection->state->shared->mutex);
        auto found = std::find_if(connection->urbs.begin(), connection->urbs.end(),
                                  [](const Urb& urb) { return urb.finished; });
        if (found != connection->urbs.end()) {
            // Urb releases nothing when destroyed, so erasing the moved-from entry leaves the
            // reference with `finished`, to be given up after delivery.
            finished = std::move(*found);
            connection->urbs.erase(found);
        } else if (dead(*connection)) {
            // Comes after the search for finished URBs, so a host can collect those after the pull
            // and gets ENODEV once they are gone; kCapabilities promises this.
            error = ENODEV;
        } else if (connection->urbs.empty() || connection->heldReap != nullptr) {
            // With no URB in flight there is nothing to wait for, and a connection holds only one
            // reap at a time.
            error = EAGAIN;
        } else {
            connection->heldReap = UMOCKDEV_IOCTL_CLIENT(g_object_ref(client));
            if (!wait) {
                connection->heldTimer = g_timeout_source_new(kReapHoldMs);
                g_source_set_callback(connection->heldTimer, onHeldReapTimeout,
                                      new HeldReapTimer{connection}, deleteHeldReapTimer);
                g_source_attach(connection->heldTimer, g_main_context_get_thread_default());
            }
            return;
        }
    }
    if (error != 0) {
        complete(client, -1, error);
        return;
    }
    deliver(client, finished);
    g_object_unref(finished.data);
}

void discard(const ConnectionPtr& connection, UMockdevIoctlClient* client)
{
    gulong address = 0;
    UMockdevIoctlData* argument = umockdev_ioctl_client_get_arg(client);
    // The argument itself is the URB's address, not a pointer to it, so its bytes are copied, not
    // resolved. min() keeps the copy within the data given.
    std::memcpy(&address, argument->data,
                std::min<std::size_t>(sizeof address, argument->data_len));
    Shared& shared = *connection->state->shared;
    std::unique_lock<std::mutex> lock(shared.mutex);
    auto found = std::find_if(connection->urbs.begin(), connection->urbs.end(),
                              [&](const Urb& urb) { return urb.address == address; });
    // A finished URB cannot be discarded any more; the host gets EINVAL and can still reap it.
    if (found == connection->urbs.end() || found->finished) {
        lock.unlock();
        complete(client, -1, EINVAL);
        return;
    }
    found->finished = true;
    // A discarded URB is not removed: the host reaps it and finds ENOENT as its status.
    found->status = -ENOENT;
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - found->submitted);
    // Copied while locked, since the entry may be reaped and erased afterwards; noteDiscarded()
    // takes the mutex itself.
    const std::uint64_t serial = found->serial;
    lock.unlock();
    noteDiscarded(shared, serial, static_cast<std::uint32_t>(waited.count()));
    complete(client, 0);
}

void handleIoctl(const ConnectionPtr& connection, UMockdevIoctlClient* client)
{
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    if (request == kSubmitUrb) {
        submit(connection, client);
    } else if (request == kReapUrbNoDelay || request == kReapUrb) {
        reap(connection, client, request == kReapUrb);
    } else if (request == kDiscardUrb) {
        discard(connection, client);
    } else if (request == kSetConfiguration) {
        answerNumbered(*connection, client, Request::Kind::SetConfiguration);
    } else if (request == kClaimInterface) {
        answerNumbered(*connection, client, Request::Kind::ClaimInterface);
    } else if (request == kReleaseInterface) {
        answerNumbered(*connection, client, Request::Kind::ReleaseInterface);
    } else if (request == kGetCapabilities) {
        writeCapabilities(client);
    } else if (request == kGetDriver) {
        complete(client, -1, ENODATA); // no kernel driver holds the interface
    } else {
        complete(client, -1, ENOTTY);
    }
}

gboolean onHandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer)
{
    try {
        if (ConnectionPtr connection = connectionOf(client))
            handleIoctl(connection, client);
        else
            complete(client, -1, ENODEV);
    } catch (const std::exception& e) {
        // Runs under GLib's signal emission: nothing may leave it.
        std::fprintf(stderr, "simboard: %s\n", e.what());
    }
    // TRUE tells umockdev that the ioctl is dealt with here, even if a held reap is answered
    // later.
    return TRUE;
}

// umockdev drops its client object once the host has closed the node; the
// connection goes with it.
void connectionEnded(gpointer data)
{
    auto* connection = static_cast<ConnectionPtr*>(data);
    // Reached through the connection, which is therefore deleted last.
    DeviceState& state = *(*connection)->state;
    {
        std::lock_guard<std::mutex> lock(state.shared->mutex);
        ++state.programCloses;
    }
    notifyChanged(*state.shared);
    delete connection;
}

void onClientConnected(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data)
{
    const StatePtr& state = *static_cast<StatePtr*>(data);
    auto connection = std::make_shared<Connection>();
    connection->state = state;
    {
        std::lock_guard<std::mutex> lock(state->shared->mutex);
        // Read under the lock that unplugState() raises it under. An open of an absent device is
        // counted too, but its connection is dead from the start.
        connection->generation = state->generation;
        ++state->programOpens;
        auto& known = state->connections;
        // Connections are held weakly here, so closed ones leave expired entries, cleared at each
        // new open.
        known.erase(std::remove_if(known.begin(), known.end(),
                                   [](const auto& weak) { return weak.expired(); }),
                    known.end());
        known.push_back(connection);
    }
    notifyChanged(*state->shared);
    // The client owns this ConnectionPtr; GLib runs connectionEnded() on it when the client object
    // is finalized.
    g_object_set_data_full(G_OBJECT(client), kConnectionKey, new ConnectionPtr(connection),
                           connectionEnded);
}

void deleteStatePointer(gpointer data, GClosure*)
{
    delete static_cast<StatePtr*>(data);
}

} // namespace

void attachUsbfs(UMockdevTestbed* testbed, const StatePtr& state)
{
    // This reference is given up by the testbed's destructor, or below if attaching fails.
    state->handler = umockdev_ioctl_base_new();
    g_signal_connect(state->handler, "handle-ioctl", G_CALLBACK(onHandleIoctl), nullptr);
    // The signal gets a StatePtr of its own, freed by deleteStatePointer() when the connection to
    // the handler ends.
    g_signal_connect_data(state->handler, "client-connected", G_CALLBACK(onClientConnected),
                          new StatePtr(state), deleteStatePointer, GConnectFlags(0));
    GError* error = nullptr;
    const std::string path = "/dev/bus/usb/" + state->node;
    if (!umockdev_testbed_attach_ioctl(testbed, path.c_str(), state->handler, &error)) {
        std::string message = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        g_object_unref(state->handler);
        state->handler = nullptr;
        throw std::runtime_error("simboard: cannot attach to " + path + ": " + message);
    }
}

// Finished URBs keep their status and reply; those in flight become reapable with ESHUTDOWN.
// shared->mutex held.
void endUrbsInFlight(DeviceState& state)
{
    for (const auto& weak : state.connections) {
        ConnectionPtr connection = weak.lock();
        if (connection == nullptr)
            continue;
        for (Urb& urb : connection->urbs) {
            if (!urb.finished) {
                urb.finished = true;
                urb.status = -ESHUTDOWN;
            }
        }
    }
}

// One entry per open connection, empty where no reap is held; endHeldReap() passes over these.
// shared->mutex held.
std::vector<HeldReap> takeHeldReaps(DeviceState& state)
{
    std::vector<HeldReap> held;
    for (const auto& weak : state.connections) {
        if (ConnectionPtr connection = weak.lock())
            held.push_back(takeHeldReap(*connection));
    }
    return held;
}

} // namespace simboard::detail
