// What a screen reader learns of a program under test. A private D-Bus
// session carries the accessibility bus of Debian's at-spi2-core (its bus
// launcher and registry, started by D-Bus as on a desktop); the program's
// toolkit talks to it through the ATK bridge, and this process reads the
// program's windows through libatspi, as Orca does. A process cannot read its
// own tree from its main thread (the calls wait for answers that thread would
// give), so what is read is always another program.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Process.h"
#include "TemporaryFolder.h"
#include "Waiting.h"

struct _AtspiAccessible;

namespace harness {

// A D-Bus session of its own (dbus-daemon with its own configuration, in a
// folder of its own) and the accessibility bus on it. Points this process
// at both (DBUS_SESSION_BUS_ADDRESS, AT_SPI_BUS_ADDRESS) and connects
// libatspi; stops them on destruction. One per process.
class AccessibilityBus {
public:
    AccessibilityBus();
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // The wrapper (ProgramUnderTest's) under which a program talks to this
    // bus: programEnvironment() turns the toolkit's bridge off, this turns
    // it on again, with the two addresses and `extraEnv` ("NAME=value", for
    // settings that programEnvironment() would otherwise override).
    std::vector<std::string> programWrapper(const std::vector<std::string>& extraEnv = {}) const;

private:
    TemporaryFolder folder_{"harness-a11y"};
    std::unique_ptr<Process> daemon_;
    std::string sessionAddress_;
    std::string accessibilityAddress_;
};

// One object of a window's accessible tree as read at one moment.
struct AccessibleNode {
    std::string role; // AT-SPI's role name: "push button", "redundant object"
    std::string name;
    std::string description;
    bool focused = false;
    bool focusable = false;
    bool showing = false;
    std::optional<std::string> valueText; // objects with a value only
    // Its object attributes ("toolkit" "gtk", "valuetext" ...).
    std::map<std::string, std::string> attributes;
    // Indices into the tree's nodes.
    std::vector<std::size_t> labelledBy;
    std::vector<std::size_t> labelFor;
    // Relations to objects outside the window.
    std::size_t relationsOutside = 0;
    std::shared_ptr<_AtspiAccessible> object;
};

// A window's accessible tree, depth first, the window first.
struct AccessibleTree {
    std::vector<AccessibleNode> nodes;
    // The locale the window's texts are in, as its toolkit reports it.
    std::string locale;

    // The nodes with `role` (and `name`, when given).
    std::vector<const AccessibleNode*> find(const std::string& role,
                                            const std::optional<std::string>& name = {}) const;
    // The nodes that have the keyboard focus.
    std::vector<const AccessibleNode*> focused() const;
    // "role 'name'" of each of `indices`, for messages.
    std::string describe(const std::vector<std::size_t>& indices) const;
    // The whole tree, one node a line, for failure messages.
    std::string dump() const;
};

// The window titled `title` (UTF-8) of the program with process `pid`, read
// whole; nothing when the program or the window is not on the bus (yet).
std::optional<AccessibleTree> readWindow(pid_t pid, const std::string& title);

// The names of the windows of the program with process `pid`, as a reader
// finds them; none when the program is not on the bus.
std::vector<std::string> windowNames(pid_t pid);

// Reads the window again and again until `condition` holds for a reading
// or `timeout` passes; the last reading.
template <typename Condition>
std::optional<AccessibleTree> waitForReading(pid_t pid, const std::string& title,
                                             Condition condition, milliseconds timeout)
{
    std::optional<AccessibleTree> tree;
    waitUntil(
        [&] {
            tree = readWindow(pid, title);
            return tree && condition(*tree);
        },
        timeout);
    return tree;
}

// Sets the value of `node` (a slider, say) as a reader's user may.
bool setValue(const AccessibleNode& node, double value);

// The value text `node` reports now.
std::optional<std::string> valueTextNow(const AccessibleNode& node);

// The object attribute `name` of `node` now; nothing when it has none.
std::optional<std::string> attributeNow(const AccessibleNode& node, const std::string& name);

} // namespace harness
