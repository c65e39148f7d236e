// The fixture of the end-to-end tests of both programs: a connection to the
// harness's X server, the message boxes' texts, and the screenshot for the
// documentation. The tests
// read the simulated board's log through BoardLog.h, which comes with it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "BoardLog.h"
#include "Selection.h"
#include "XSession.h"

namespace harness {

class EndToEndTest : public ::testing::Test {
protected:
    // Starts the shared X server before the first fixture, and so before any
    // testbed a fixture holds, exists.
    static void SetUpTestSuite();
    // Connects to the shared X server.
    void SetUp() override;

    // The dialog titled `title` once it is mapped; a failure and a window
    // with id 0 when it does not appear within `timeout`.
    Window waitForDialog(const std::string& title, milliseconds timeout);

    // Moves the pointer off the dialog, so that nothing is drawn hovered.
    void pointerAway();

    // Waits for a window titled `title`, gives it the keyboard focus and
    // presses `keysymName` in it. The window, or nothing when none came up.
    std::optional<Window> pressKeyIn(const std::string& title, const std::string& keysymName,
                                     milliseconds timeout);

    // The text of the message box titled `title` once it is up: Tab moves
    // the focus onto its label, which selects the whole text into the
    // PRIMARY selection.
    std::string boxText(const std::string& title, milliseconds timeout);

    // Presses Return in the box titled `title`, waits until that box is gone
    // (the next one may already be up) and gives the focus back to `dialog`.
    bool dismissBox(const std::string& title, const Window& dialog, milliseconds timeout);

    // Takes the picture of `window` for the documentation, to the path in
    // the environment variable `variable` or else to `fallback`, and expects
    // a PNG of the window's size there, once the program's drawing has
    // settled. It is written under a name of its own first, so that a reader
    // never sees half a picture.
    void expectScreenshot(const Window& window, const char* variable, const std::string& fallback);

    // The PRIMARY selection, connected on first use.
    PrimarySelection& selection();

    std::unique_ptr<XSession> x;

private:
    std::unique_ptr<PrimarySelection> selection_;
};

} // namespace harness
