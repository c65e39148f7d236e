#include "ScreenReader.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace harness {
namespace {

// Used for both waits of the start-up: for the daemon's address line and for the launcher's
// answer.
constexpr milliseconds kBusTimeout{30000};

// The session bus runs nothing but the accessibility bus's launcher, which it
// starts when it is first asked for (as a desktop's session bus does, from
// at-spi2-core's own service file); the launcher starts the accessibility
// bus, and that bus the registry.
std::string sessionConfiguration(const std::string& folder)
{
    // The daemon makes its socket in the folder. The one service directory is the folder's own, so
    // only the service file copied there can be started, whatever the machine has installed.
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir=" +
           folder +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <servicedir>" +
           folder +
           "/services</servicedir>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

// Asks the session bus at `session` for the accessibility bus's address;
// the first question starts the launcher, which answers once its bus runs.
std::string accessibilityBusAddress(const std::string& session)
{
    DBusError error;
    dbus_error_init(&error);
    // A private connection, because libdbus does not let its users close a shared one, and this
    // one is closed below.
    DBusConnection* connection = dbus_connection_open_private(session.c_str(), &error);
    std::string address;
    if (connection != nullptr && dbus_bus_register(connection, &error)) {
        DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus",
                                                         "org.a11y.Bus", "GetAddress");
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(
            connection, call, static_cast<int>(kBusTimeout.count()), &error);
        // `text` points into the reply, so it is copied to `address` before the reply is released.
        const char* text = nullptr;
        if (reply != nullptr &&
            dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID))
            address = text;
        if (reply != nullptr)
            dbus_message_unref(reply);
        dbus_message_unref(call);
    }
    // Copied out before dbus_error_free() releases the message. It stays empty if no step set an
    // error.
    const std::string why = dbus_error_is_set(&error) ? error.message : "";
    dbus_error_free(&error);
    if (connection != nullptr) {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
    if (address.empty())
        throw std::runtime_error("no accessibility bus: " + why);
    return address;
}

// Takes ownership of a string from libatspi and frees it; null, as a failed question returns it,
// becomes an empty string.
std::string text(gchar* owned)
{
    std::string result = owned != nullptr ? owned : "";
    g_free(owned);
    return result;
}

using Object = std::shared_ptr<AtspiAccessible>;

// Takes over the caller's reference. A shared_ptr built from a null pointer with a deleter still
// calls that deleter, hence the check in it; such an Object tests as false.
Object hold(AtspiAccessible* object)
{
    return Object(object, [](AtspiAccessible* held) {
        if (held != nullptr)
            g_object_unref(held);
    });
}

// The object attributes of `object`, asked for afresh (libatspi keeps none
// unless told to); false when it gives no answer.
bool readAttributes(AtspiAccessible* object, std::map<std::string, std::string>& into)
{
    GError* error = nullptr;
    GHashTable* attributes = atspi_accessible_get_attributes(object, &error);
    if (error != nullptr) {
        g_error_free(error);
        return false;
    }
    into.clear();
    if (attributes == nullptr)
        return true;
    GHashTableIter each;
    gpointer name = nullptr, value = nullptr;
    g_hash_table_iter_init(&each, attributes);
    while (g_hash_table_iter_next(&each, &name, &value))
        into[static_cast<const char*>(name)] =
            value != nullptr ? static_cast<const char*>(value) : "";
    g_hash_table_unref(attributes);
    return true;
}

// Reads `object` and everything under it into `tree`; false on the first
// question that gets no answer (the program busy or gone). An object's
// states are read before its children: libatspi, handling the program's
// events while it waits for an answer, asks for the states of an object
// whose children it keeps, and that question, asked from inside the
// handling, waits for ever.
bool readSubtree(const Object& object, AccessibleTree& tree,
                 std::vector<std::vector<Object>>& labelledBy,
                 std::vector<std::vector<Object>>& labelFor)
{
    AtspiAccessible* raw = object.get();
    GError* error = nullptr;
    AccessibleNode node;
    node.object = object;
    node.role = text(atspi_accessible_get_role_name(raw, &error));
    if (error == nullptr)
        node.name = text(atspi_accessible_get_name(raw, &error));
    if (error == nullptr)
        node.description = text(atspi_accessible_get_description(raw, &error));
    if (error != nullptr) {
        g_error_free(error);
        return false;
    }
    AtspiStateSet* states = atspi_accessible_get_state_set(raw);
    node.focused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
    node.focusable = atspi_state_set_contains(states, ATSPI_STATE_FOCUSABLE);
    node.showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    g_object_unref(states);
    if (AtspiValue* value = atspi_accessible_get_value_iface(raw)) {
        node.valueText = text(atspi_value_get_text(value, &error));
        g_object_unref(value);
        if (error != nullptr) {
            g_error_free(error);
            return false;
        }
    }

    if (!readAttributes(raw, node.attributes))
        return false;

    std::vector<Object> by, forTargets;
    GArray* relations = atspi_accessible_get_relation_set(raw, &error);
    if (error != nullptr) {
        g_error_free(error);
        return false;
    }
    for (guint i = 0; relations != nullptr && i < relations->len; ++i) {
        AtspiRelation* relation = g_array_index(relations, AtspiRelation*, i);
        const AtspiRelationType type = atspi_relation_get_relation_type(relation);
        for (gint t = 0; t < atspi_relation_get_n_targets(relation); ++t) {
            Object target = hold(atspi_relation_get_target(relation, t));
            if (type == ATSPI_RELATION_LABELLED_BY)
                by.push_back(target);
            else if (type == ATSPI_RELATION_LABEL_FOR)
                forTargets.push_back(target);
        }
        g_object_unref(relation);
    }
    if (relations != nullptr)
        g_array_free(relations, TRUE);
    tree.nodes.push_back(node);
    labelledBy.push_back(by);
    labelFor.push_back(forTargets);

    const gint children = atspi_accessible_get_child_count(raw, &error);
    if (error != nullptr) {
        g_error_free(error);
        return false;
    }
    for (gint i = 0; i < children; ++i) {
        Object child = hold(atspi_accessible_get_child_at_index(raw, i, &error));
        if (error != nullptr) {
            g_error_free(error);
            return false;
        }
        if (child && !readSubtree(child, tree, labelledBy, labelFor))
            return false;
    }
    return true;
}

// The application of process `pid` on the bus.
Object application(pid_t pid)
{
    Object desktop = hold(atspi_get_desktop(0));
    // Whatever libatspi keeps from the last reading is asked for again. (Not
    // keeping anything at all makes it ask for states while it handles
    // events, as above.)
    atspi_accessible_clear_cache(desktop.get());
    // An application that can't be fetched ends the search, while one that can't tell its process
    // id is passed over: its error is cleared so that the loop goes on.
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop.get(), &error);
    for (gint i = 0; error == nullptr && i < count; ++i) {
        Object app = hold(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
        if (error != nullptr || !app)
            break;
        if (atspi_accessible_get_process_id(app.get(), &error) == static_cast<guint>(pid))
            return app;
        if (error != nullptr) { // an application that has just gone
            g_error_free(error);
            error = nullptr;
        }
    }
    if (error != nullptr)
        g_error_free(error);
    return nullptr;
}

} // namespace

AccessibilityBus::AccessibilityBus()
{
    std::filesystem::create_directory(folder_.path() + "/services");
    std::filesystem::copy_file("/usr/share/dbus-1/services/org.a11y.Bus.service",
                               folder_.path() + "/services/org.a11y.Bus.service");
    std::ofstream(folder_.path() + "/session.conf") << sessionConfiguration(folder_.path());

    // The buses keep their sockets in the folder (XDG_RUNTIME_DIR); they are
    // no part of the simulated board, whose preload libraries this process
    // may run under. dbus-daemon writes its address on a pipe once it
    // listens; what it says otherwise goes to a log in the folder.
    int address[2];
    if (pipe2(address, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const std::string logPath = folder_.path() + "/dbus-daemon.log";
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    spawn::ChildSpec spec;
    spec.argv = {"dbus-daemon", "--config-file=" + folder_.path() + "/session.conf", "--nofork",
                 "--print-address=" + std::to_string(address[1])};
    spec.environment = spawn::environmentWith({"XDG_RUNTIME_DIR=" + folder_.path()},
                                              {"LD_PRELOAD", "UMOCKDEV_DIR"});
    spec.keepFds = {address[1]};
    spec.stdoutFd = log >= 0 ? log : spawn::kDevNull;
    spec.stderrFd = spec.stdoutFd;
    try {
        daemon_ = std::make_unique<Process>(spec);
    } catch (...) {
        close(address[0]);
        close(address[1]);
        if (log >= 0)
            close(log);
        throw;
    }
    close(address[1]);
    if (log >= 0)
        close(log);
    sessionAddress_ = readLine(address[0], daemon_->pidfd(), kBusTimeout).value_or("");
    close(address[0]);
    if (sessionAddress_.rfind("unix:", 0) != 0) {
        std::ifstream said(logPath);
        std::stringstream text;
        text << said.rdbuf();
        throw std::runtime_error("dbus-daemon did not start: " + text.str());
    }
    accessibilityAddress_ = accessibilityBusAddress(sessionAddress_);

    setEnvironment("DBUS_SESSION_BUS_ADDRESS", sessionAddress_);
    setEnvironment("AT_SPI_BUS_ADDRESS", accessibilityAddress_);
    atspi_init();
}

AccessibilityBus::~AccessibilityBus()
{
    atspi_exit();
    // The launcher ends with the session bus, and takes its bus and the
    // registry with it.
    daemon_.reset();
}

std::vector<std::string>
AccessibilityBus::programWrapper(const std::vector<std::string>& extraEnv) const
{
    // `env` runs inside the child, so it has the last word over programEnvironment(): it drops
    // NO_AT_BRIDGE, which would keep GTK off the accessibility bus, and an LC_ALL in `extraEnv`
    // replaces LC_ALL=C. Each entry must be NAME=value, because env takes the first other word as
    // the command; the binary follows as that word.
    std::vector<std::string> wrapper{"env", "-u", "NO_AT_BRIDGE",
                                     "DBUS_SESSION_BUS_ADDRESS=" + sessionAddress_,
                                     "AT_SPI_BUS_ADDRESS=" + accessibilityAddress_};
    wrapper.insert(wrapper.end(), extraEnv.begin(), extraEnv.end());
    return wrapper;
}

// Without a name, every node of the role matches. The pointers lead into `nodes`, so they hold
// only while this tree lives and its nodes are not moved.
std::vector<const AccessibleNode*>
AccessibleTree::find(const std::string& role, const std::optional<std::string>& name) const
{
    std::vector<const AccessibleNode*> found;
    for (const AccessibleNode& node : nodes) {
        if (node.role == role && (!name || node.name == *name))
            found.push_back(&node);
    }
    return found;
}

std::vector<const AccessibleNode*> AccessibleTree::focused() const
{
    std::vector<const AccessibleNode*> found;
    for (const AccessibleNode& node : nodes) {
        if (node.focused)
            found.push_back(&node);
    }
    return found;
}

// Nodes 1 and 4 might give {label 'Port', label 'Speed'}, and an empty list gives {}. The indices
// must come from this tree, as they are not checked.
std::string AccessibleTree::describe(const std::vector<std::size_t>& indices) const
{
    std::string result;
    for (std::size_t index : indices)
        result += (result.empty() ? "" : ", ") + nodes[index].role + " '" + nodes[index].name + "'";
    return "{" + result + "}";
}

std::string AccessibleTree::dump() const
{
    std::ostringstream out;
    for (const AccessibleNode& node : nodes) {
        out << "\n  " << node.role << " '" << node.name << "'";
        if (!node.description.empty())
            out << " description '" << node.description << "'";
        if (node.focused)
            out << " focused";
        if (node.valueText)
            out << " value '" << *node.valueText << "'";
        for (const auto& [name, value] : node.attributes) {
            if (name != "toolkit")
                out << " " << name << " '" << value << "'";
        }
        if (!node.labelledBy.empty())
            out << " labelled by " << describe(node.labelledBy);
        if (!node.labelFor.empty())
            out << " label for " << describe(node.labelFor);
        if (node.relationsOutside != 0)
            out << " and " << node.relationsOutside << " relations outside the window";
    }
    return out.str();
}

std::vector<std::string> windowNames(pid_t pid)
{
    std::vector<std::string> names;
    const Object app = application(pid);
    if (!app)
        return names;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(app.get(), &error);
    for (gint i = 0; error == nullptr && i < count; ++i) {
        Object window = hold(atspi_accessible_get_child_at_index(app.get(), i, &error));
        if (error == nullptr && window)
            names.push_back(text(atspi_accessible_get_name(window.get(), &error)));
    }
    if (error != nullptr)
        g_error_free(error);
    return names;
}

// Gives nothing when the application or the window is not there yet, and also when a question
// fails midway, so a caller can simply ask again. Of several windows with the title, the first is
// read.
std::optional<AccessibleTree> readWindow(pid_t pid, const std::string& title)
{
    const Object app = application(pid);
    if (!app)
        return std::nullopt;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(app.get(), &error);
    for (gint i = 0; error == nullptr && i < count; ++i) {
        Object window = hold(atspi_accessible_get_child_at_index(app.get(), i, &error));
        if (error != nullptr || !window)
            break;
        // If the question fails, the name comes back empty and normally differs from the title;
        // the loop condition then ends the search because the error is set.
        if (text(atspi_accessible_get_name(window.get(), &error)) != title)
            continue;
        AccessibleTree tree;
        const gchar* locale = atspi_accessible_get_object_locale(window.get(), &error);
        if (error != nullptr)
            break;
        tree.locale = locale != nullptr ? locale : "";
        std::vector<std::vector<Object>> labelledBy, labelFor;
        if (!readSubtree(window, tree, labelledBy, labelFor))
            return std::nullopt;
        // The same object comes back as the same AtspiAccessible.
        std::map<AtspiAccessible*, std::size_t> index;
        // Comparing addresses is sound here because the nodes hold references, so no address can
        // be reused for another object in the meantime.
        for (std::size_t n = 0; n < tree.nodes.size(); ++n)
            index[tree.nodes[n].object.get()] = n;
        // Runs after the whole window is read, so that targets in either direction are found: a
        // label at 3 may name an entry at 4, and the entry the label. A target that is not in the
        // map, a null one included, is only counted.
        auto resolve = [&](AccessibleNode& node, const std::vector<Object>& targets,
                           std::vector<std::size_t>& into) {
            for (const Object& target : targets) {
                auto found = index.find(target.get());
                if (found == index.end())
                    ++node.relationsOutside;
                else
                    into.push_back(found->second);
            }
        };
        for (std::size_t n = 0; n < tree.nodes.size(); ++n) {
            resolve(tree.nodes[n], labelledBy[n], tree.nodes[n].labelledBy);
            resolve(tree.nodes[n], labelFor[n], tree.nodes[n].labelFor);
        }
        return tree;
    }
    if (error != nullptr)
        g_error_free(error);
    return std::nullopt;
}

// False if the object has no value interface or the call reports an error, even where the call
// itself returned true.
bool setValue(const AccessibleNode& node, double value)
{
    AtspiValue* iface = atspi_accessible_get_value_iface(node.object.get());
    if (iface == nullptr)
        return false;
    GError* error = nullptr;
    bool set = atspi_value_set_current_value(iface, value, &error);
    if (error != nullptr) {
        g_error_free(error);
        set = false;
    }
    g_object_unref(iface);
    return set;
}

// Asks the program again, unlike the node's `valueText`, which stays as it was when the tree was
// read. An empty text is a valid answer; nullopt means no value interface or a failed question.
std::optional<std::string> valueTextNow(const AccessibleNode& node)
{
    AtspiValue* iface = atspi_accessible_get_value_iface(node.object.get());
    if (iface == nullptr)
        return std::nullopt;
    GError* error = nullptr;
    std::string result = text(atspi_value_get_text(iface, &error));
    g_object_unref(iface);
    if (error != nullptr) {
        g_error_free(error);
        return std::nullopt;
    }
    return result;
}

std::optional<std::string> attributeNow(const AccessibleNode& node, const std::string& name)
{
    std::map<std::string, std::string> attributes;
    if (!readAttributes(node.object.get(), attributes))
        return std::nullopt;
    const auto found = attributes.find(name);
    if (found == attributes.end())
        return std::nullopt;
    return found->second;
}

} // namespace harness
