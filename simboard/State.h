// The state that the parts of the simulated board share: the testbed's
// request log and devices (Testbed.cpp), their usbfs handlers (Usbfs.cpp)
// and their sysfs entries (Sysfs.cpp).
#pragma once

#include <umockdev.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SimBoard.h"

namespace simboard::detail {

struct DeviceState;
struct Connection;

// What every device of one testbed shares. The usbfs handlers run on
// umockdev's worker thread and may outlive the Testbed object by a little,
// so they hold this (through their device) by shared pointer.
struct Shared {
    mutable std::mutex mutex; // guards everything below and the devices' state
    mutable std::condition_variable changed;
    std::string root;
    UMockdevTestbed* testbed = nullptr; // its sysfs and uevents: under `mutex`
    std::vector<Request> requests;
    std::uint64_t nextSerial = 1;
    int scans = 0;
    int heldScan = 0; // the scan that waits for Testbed::releaseScans(), 0 none
    std::vector<std::shared_ptr<DeviceState>> devices;
    bool openToOthers = false; // Testbed::shareWithOtherUsers()

    // Held while the listener runs, so that replacing it waits for a call in
    // progress.
    std::mutex listenerMutex;
    std::function<void(const Request&)> listener;
};

struct DeviceState {
    std::shared_ptr<Shared> shared;
    DeviceSpec spec;
    bool rootHub = false;
    int number = 0;                        // device number on its bus
    std::string node;                      // "001/002"
    std::string sysName;                   // "usb1", "1-1"
    std::string sysPath;                   // "/sys/devices/usb1/1-1"
    std::string speed;                     // in Mbit/s, as sysfs gives it
    std::vector<std::uint8_t> descriptors; // device and configuration
    UMockdevIoctlBase* handler = nullptr;

    // Guarded by shared->mutex.
    VendorBehaviour vendor;
    std::map<std::uint8_t, StringFault> stringFaults;
    bool openable = true;
    unsigned nodeMode = 0;
    int nodeGroup = -1;
    int openError = 0;
    int libraryTransferError = 0;
    int configuration = 1; // 0: none selected
    bool present = false;
    bool pending = false;    // waits for the scan it appears in
    unsigned generation = 0; // counts unplugs; older connections are dead
    int programOpens = 0;
    int programCloses = 0;
    int vendorAnswered = 0;
    std::vector<std::weak_ptr<Connection>> connections;
};

using StatePtr = std::shared_ptr<DeviceState>;

// Appends a request to the log (stamped with its serial), wakes the waiters
// and tells the listener. Returns the serial.
std::uint64_t record(DeviceState& state, Request request);

// Notes on a logged request that the host gave up on it after `ms`.
void noteDiscarded(Shared& shared, std::uint64_t serial, std::uint32_t ms);

void notifyChanged(Shared& shared);

// Pulls the device (Device::unplug()); safe from any thread.
void unplugState(const StatePtr& state);

} // namespace simboard::detail
