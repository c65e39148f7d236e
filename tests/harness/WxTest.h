// What the in-process dialog tests of both programs share: pumping the
// toolkit's events, expected texts from UTF-8, and a fixture that owns the
// dialog under test. WxTestMain.cpp (the harness_wx_main library) is their
// main().
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/string.h>
#include <wx/toplevel.h>

#include <chrono>
#include <string>
#include <vector>

#include "XSession.h"

namespace harness {

// Sleeps until the toolkit's main loop has something to do (an X event, a
// timer, an idle handler, wx's own pending events) or `limit` has passed,
// and does it.
void waitForToolkit(milliseconds limit);

// Lets the toolkit handle what has arrived until `condition` holds, looking
// again each time it had something to do.
template <typename Condition> bool pumpUntil(Condition condition, milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        wxYield();
        wxTheApp->ProcessIdle();
        if (condition())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        waitForToolkit(std::chrono::ceil<milliseconds>(deadline - now));
    }
}

// Expected texts are built from their UTF-8 bytes, independently of how the
// program spells its literals.
inline wxString utf8(const char* text)
{
    return wxString::FromUTF8(text);
}

// A fixture for a dialog of type `Dialog` built in this process; the derived
// fixture's SetUp builds it into `dialog`. TearDown destroys what is left of
// it and lets the toolkit finish.
template <typename Dialog> class DialogTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (dialog != nullptr)
            dialog->Destroy();
        pumpUntil([] { return wxTopLevelWindows.empty(); }, milliseconds(5000));
    }

    // Closes the dialog as its close box does and expects the toolkit to
    // destroy it.
    void expectCloseDestroysTheDialog()
    {
        EXPECT_TRUE(dialog->Close());
        const bool gone = pumpUntil([] { return wxTopLevelWindows.empty(); }, milliseconds(5000));
        EXPECT_TRUE(gone) << "the dialog is still there after its close";
        if (gone)
            dialog = nullptr;
    }

    // Shows the dialog and waits until the X server has it mapped at its
    // final client size; the mapped window, or one with id 0 (and a
    // failure) when it never got there.
    Window show()
    {
        dialog->Show(true);
        const std::string title = dialog->GetTitle().utf8_string();
        std::vector<Window> mapped;
        const bool shown = pumpUntil(
            [&] {
                mapped = x.windows(title);
                // The X server counts device pixels: twice the toolkit's
                // under GDK_SCALE=2.
                const wxSize client = dialog->GetClientSize() * dialog->GetContentScaleFactor();
                return !mapped.empty() && mapped.front().width == client.x &&
                       mapped.front().height == client.y;
            },
            milliseconds(10000));
        EXPECT_TRUE(shown) << "the dialog was not mapped at its size";
        return shown ? mapped.front() : Window{};
    }

    Dialog* dialog = nullptr;
    XSession x;
};

} // namespace harness
