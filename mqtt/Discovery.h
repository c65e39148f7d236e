// Home Assistant's device-based discovery: one retained JSON object on
// <discovery prefix>/device/<id>/config that describes the board as one
// device with all its entities (Home Assistant 2024.11 and later).
#pragma once

#include <string>

#include "Topics.h"

namespace mqtt {

struct DeviceInfo {
    std::string name;         // the board's name as given, or its serial number or port
    std::string manufacturer; // the board's strings when they were read; empty: unknown
    std::string model;
    std::string serialNumber;
    std::string version; // the bridge's
};

// The discovery payload: the device, the origin (this bridge), both
// availability topics with availability_mode "all", QoS 1, and a component
// for each entity, each with a unique_id made of the device's id and the
// thing's key.
std::string discoveryPayload(const Topics& topics, const DeviceInfo& device);

// The entity's unique_id: "avrusb_kitchen_servo".
std::string uniqueId(const Topics& topics, const std::string& key);

} // namespace mqtt
