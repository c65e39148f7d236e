#include "ReaderTest.h"

#include <chrono>
#include <map>
#include <set>

#include "XServer.h"

namespace harness {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartTimeout = 60s;
constexpr auto kTimeout = 30s;
const std::string kBoxTitle = u8"Błąd!";

// labelFaults() compares objects by this text, so the strings it builds from the table must keep
// the same form, as in label 'Port'.
std::string named(const AccessibleNode& node)
{
    return node.role + " '" + node.name + "'";
}

} // namespace

std::vector<ReaderCase> readerCases(const std::string& polishLocales)
{
    return {
        {"WithBoard", true, false, {}},
        {"WithoutBoard", false, false, {}},
        {"WithoutBoardOnAPolishDesktop",
         false,
         true,
         {"LANG=pl_PL.UTF-8", "LC_ALL=pl_PL.UTF-8", "LOCPATH=" + polishLocales,
          "GDK_DPI_SCALE=1.5"},
         "pl_PL.UTF-8"},
    };
}

std::unique_ptr<AccessibilityBus> ReaderFixture::bus;

void ReaderFixture::SetUpTestSuite()
{
    sharedXServer();
    bus = std::make_unique<AccessibilityBus>();
}

void ReaderFixture::TearDownTestSuite()
{
    bus.reset();
}

AccessibleTree ReaderTest::settledDialog(const std::string& binary, const std::string& title)
{
    const ReaderCase& how = GetParam();
    if (how.windowManager)
        windowManager = std::make_unique<WindowManager>();
    if (how.board)
        testbed.addBoard();
    program = std::make_unique<ProgramUnderTest>(binary, testbed.childEnvironment(),
                                                 bus->programWrapper(how.programEnvironment));

    const Window dialog = waitForDialog(title, kStartTimeout);
    if (dialog.id == 0)
        return {};
    if (how.board) {
        if (!waitForClaim(testbed, kStartTimeout)) {
            ADD_FAILURE() << "the board was never claimed:" << describe(testbed.requests());
            return {};
        }
    } else {
        const std::optional<Window> box = x->waitForWindow(kBoxTitle, kStartTimeout);
        if (!box) {
            ADD_FAILURE() << "no no-device box";
            return {};
        }
        // A reader announces the box by its caption, whatever the locale
        // (GTK would name it after its kind of message: "Error", "Błąd").
        const std::optional<AccessibleTree> boxReading = waitForReading(
            program->process().pid(), kBoxTitle,
            [](const AccessibleTree& reading) { return !reading.nodes.empty(); }, kTimeout);
        if (!boxReading) {
            std::string names;
            for (const std::string& name : windowNames(program->process().pid()))
                names += " '" + name + "'";
            ADD_FAILURE() << "a reader finds no window named '" << kBoxTitle
                          << "'; the program's windows:" << names;
        } else {
            EXPECT_EQ(boxReading->nodes.front().role, "alert") << boxReading->dump();
        }
        x->close(*box);
        if (!x->waitForWindowGone(*box, kStartTimeout)) {
            ADD_FAILURE() << "the no-device box stays";
            return {};
        }
    }
    if (!how.windowManager)
        x->focus(dialog);

    const std::optional<AccessibleTree> tree = waitForReading(
        program->process().pid(), title,
        [](const AccessibleTree& reading) { return !reading.focused().empty(); }, kStartTimeout);
    if (!tree) {
        ADD_FAILURE() << "the dialog \"" << title << "\" is not on the accessibility bus";
        return {};
    }
    if (tree->focused().empty())
        ADD_FAILURE() << "nothing in the dialog has the keyboard focus:" << tree->dump();
    EXPECT_EQ(tree->locale, how.locale) << "the program runs in another locale";
    return *tree;
}

std::vector<std::string> ReaderTest::labelFaults(const AccessibleTree& tree,
                                                 const std::vector<ExpectedControl>& expected)
{
    std::vector<std::string> faults;
    for (const AccessibleNode& node : tree.nodes) {
        if (node.focusable && node.name.empty())
            faults.push_back("a focusable " + node.role + " has no name");
        if (node.relationsOutside != 0)
            faults.push_back(named(node) + " has relations to objects outside its window");
    }

    // A multiset, because two objects with the same role and name must count as two.
    auto names = [&](const std::vector<std::size_t>& indices) {
        std::multiset<std::string> result;
        for (std::size_t index : indices)
            result.insert(named(tree.nodes[index]));
        return result;
    };
    std::set<const AccessibleNode*> controls;
    std::map<std::string, std::multiset<std::string>> labelFor; // label's text -> controls
    for (const ExpectedControl& control : expected) {
        const std::string who = control.role + " '" + control.name + "'";
        std::multiset<std::string> labels;
        // Entered before the control is looked up, so that a label whose control is missing is
        // reported as well.
        for (const std::string& label : control.labels) {
            labels.insert("label '" + label + "'");
            labelFor[label].insert(who);
        }
        const std::vector<const AccessibleNode*> found = tree.find(control.role, control.name);
        // Nodes of a doubled control stay out of `controls`, so the last loop treats them as
        // unexpected objects, for which a label relation is a fault.
        if (found.size() != 1) {
            faults.push_back(who + " is there " + std::to_string(found.size()) + " times");
            continue;
        }
        const AccessibleNode& node = *found.front();
        controls.insert(&node);
        if (node.description != control.description)
            faults.push_back(who + " is described as '" + node.description + "', not '" +
                             control.description + "'");
        if (names(node.labelledBy) != labels)
            faults.push_back(who + " is labelled by " + tree.describe(node.labelledBy));
        if (!node.labelFor.empty())
            faults.push_back(who + " is the label for " + tree.describe(node.labelFor));
    }

    for (const AccessibleNode& node : tree.nodes) {
        if (controls.count(&node) != 0)
            continue;
        if (node.role == "label") {
            // For a label the table does not name, operator[] yields an empty set, so that label
            // must point at nothing. If the table gives 'Port' to two controls, the label's
            // targets must be exactly those two.
            if (names(node.labelFor) != labelFor[node.name])
                faults.push_back(named(node) + " is the label for " + tree.describe(node.labelFor));
        } else if (!node.labelFor.empty()) {
            faults.push_back(named(node) + " is the label for " + tree.describe(node.labelFor));
        }
        if (!node.labelledBy.empty())
            faults.push_back(named(node) + " is labelled by " + tree.describe(node.labelledBy));
    }
    return faults;
}

std::vector<FirstKeyCase> firstKeyCases()
{
    return {
        {"TabWithAReader", true, "Tab", true},
        {"ShiftTabWithAReader", true, "Shift_L+Tab", false},
        {"TabWithoutAReader", false, "Tab", true},
        {"ShiftTabWithoutAReader", false, "Shift_L+Tab", false},
    };
}

Window FirstKeyTest::settledForFirstKey(const std::string& binary, const std::string& title)
{
    const FirstKeyCase& how = GetParam();
    // Where the dialog opens (the middle of the screen) no pointer is to
    // cross it.
    pointerAway();
    windowManager = std::make_unique<WindowManager>();
    testbed.addBoard();
    program = std::make_unique<ProgramUnderTest>(binary, testbed.childEnvironment(),
                                                 how.bridge ? bus->programWrapper()
                                                            : std::vector<std::string>{});

    const Window dialog = waitForDialog(title, kStartTimeout);
    if (dialog.id == 0)
        return {};
    if (!waitForClaim(testbed, kStartTimeout)) {
        ADD_FAILURE() << "the board was never claimed:" << describe(testbed.requests());
        return {};
    }
    if (!x->waitForFocus(dialog, kStartTimeout)) {
        ADD_FAILURE() << "openbox never gave the dialog the keyboard";
        return {};
    }
    if (how.bridge) {
        const std::optional<AccessibleTree> tree = waitForReading(
            program->process().pid(), title,
            [](const AccessibleTree& reading) { return reading.focused().size() == 1; },
            kStartTimeout);
        if (!tree || tree->focused().size() != 1) {
            ADD_FAILURE() << "a reader finds no control with the keyboard focus:"
                          << (tree ? tree->dump() : " the dialog is not on the bus");
            return {};
        }
    }
    if (!x->waitForIdle(dialog)) {
        ADD_FAILURE() << "the program never became idle";
        return {};
    }
    return dialog;
}

std::string FirstKeyTest::focusedControl(const Window& dialog, const std::string& title)
{
    x->waitForIdle(dialog);
    const std::optional<AccessibleTree> tree = readWindow(program->process().pid(), title);
    if (!tree)
        return "(the dialog is not on the bus)";
    const std::vector<const AccessibleNode*> focused = tree->focused();
    if (focused.size() != 1)
        return std::to_string(focused.size()) + " focused objects in" + tree->dump();
    return named(*focused.front());
}

std::vector<std::string> FirstKeyTest::vendorRequestsAfter(const Window& dialog, std::size_t count)
{
    waitForLog(
        testbed, [&] { return testbed.vendorRequests().size() >= count; }, kTimeout);
    x->waitForIdle(dialog);
    std::vector<std::string> requests;
    for (const simboard::Request& request : testbed.vendorRequests())
        requests.push_back("request " + std::to_string(request.bRequest) + " value " +
                           std::to_string(request.wValue));
    return requests;
}

std::string lines(const std::vector<std::string>& faults)
{
    // Each fault brings its own leading line break, so an empty list gives an empty text.
    std::string text;
    for (const std::string& fault : faults)
        text += "\n  " + fault;
    return text;
}

} // namespace harness
