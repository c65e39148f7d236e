// What the screen-reader tests of both programs share: the real program
// against the simulated board, its dialog read through AT-SPI once it has
// settled, before any key is pressed, and the dialog's label relations held
// against a table of what a reader is to find.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "EndToEnd.h"
#include "ProgramUnderTest.h"
#include "ScreenReader.h"
#include "SimBoard.h"
#include "WindowManager.h"

namespace harness {

// How the program is started.
struct ReaderCase {
    const char* name; // of the test
    // With a board; without one the no-device box comes up, and is closed
    // as a window manager's close button closes it.
    bool board = true;
    // Under openbox, which activates the windows as they come and go;
    // without it the test gives the dialog the focus, as one would.
    bool windowManager = false;
    // For the program: larger text, a locale.
    std::vector<std::string> programEnvironment;
    // The locale its toolkit is to report for the dialog.
    std::string locale = "C";
};

// The starts every program's reader test covers: with a board, without one,
// and without one on a Polish desktop (the locales made in `polishLocales`)
// with larger text under a window manager.
std::vector<ReaderCase> readerCases(const std::string& polishLocales);

// GoogleTest names a case by its name.
inline void PrintTo(const ReaderCase& how, std::ostream* out)
{
    *out << how.name;
}

// A control as a reader is to find it.
struct ExpectedControl {
    std::string role; // AT-SPI's role name
    std::string name;
    std::string description;
    // The names of its labels (their texts).
    std::vector<std::string> labels;
};

// The X server and the accessibility bus of the screen-reader tests, and
// the program under test.
class ReaderFixture : public EndToEndTest {
protected:
    // The X server and the accessibility bus, before any testbed runs.
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    simboard::Testbed testbed;
    std::unique_ptr<WindowManager> windowManager;
    std::unique_ptr<ProgramUnderTest> program;
    static std::unique_ptr<AccessibilityBus> bus;
};

class ReaderTest : public ReaderFixture, public ::testing::WithParamInterface<ReaderCase> {
protected:
    // Starts `binary` as the case says and reads its dialog titled `title`
    // once the start-up is over (the claim, or the no-device box closed) and
    // an object of the dialog holds the keyboard focus; a failure and an
    // empty tree when that does not come. The dialog's locale is the case's.
    AccessibleTree settledDialog(const std::string& binary, const std::string& title);

    // What `tree` says otherwise than `expected`: a focusable object without
    // a name; an expected control missing or there twice, with another
    // description or other labels; a label that is not the label of exactly
    // the controls that name it; any other label relation.
    static std::vector<std::string> labelFaults(const AccessibleTree& tree,
                                                const std::vector<ExpectedControl>& expected);
};

// The first key after start-up, pressed as an operator does once the dialog
// is up: with or without a screen reader.
struct FirstKeyCase {
    const char* name; // of the test
    bool bridge;      // the toolkit's accessibility bridge on (a reader runs)
    const char* key;  // XSession::key()'s name of it
    bool forward;     // Tab rather than Shift+Tab
};

// Tab and Shift+Tab, each with and without the bridge.
std::vector<FirstKeyCase> firstKeyCases();

inline void PrintTo(const FirstKeyCase& how, std::ostream* out)
{
    *out << how.name;
}

class FirstKeyTest : public ReaderFixture, public ::testing::WithParamInterface<FirstKeyCase> {
protected:
    // Starts `binary` with a board under openbox, as from a desktop's menu,
    // with the pointer away from the dialog, and returns its dialog titled
    // `title` once the board is claimed, the dialog has the keyboard (with
    // the bridge: a reader finds the focus on one of its controls) and the
    // program is idle, no key or pointer event having reached it; a failure
    // and a window with id 0 when that does not come.
    Window settledForFirstKey(const std::string& binary, const std::string& title);

    // "role 'name'" of the one control that has the keyboard focus once the
    // program is idle after the keys so far, as a reader finds it; a
    // description of the tree otherwise. Only with the bridge.
    std::string focusedControl(const Window& dialog, const std::string& title);

    // The vendor requests ("request value") once `count` of them have come
    // (or the time for them has passed) and the program is idle again.
    std::vector<std::string> vendorRequestsAfter(const Window& dialog, std::size_t count);
};

// One fault a line, for a failure message.
std::string lines(const std::vector<std::string>& faults);

} // namespace harness
