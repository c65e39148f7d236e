#include "EndToEnd.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "XServer.h"

namespace harness {
namespace {

// Width and height from a PNG file's header, or 0 x 0.
std::pair<unsigned, unsigned> pngSize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header) || header[1] != 'P')
        return {0, 0};
    // PNG stores numbers high byte first, with the width at byte 16 and the height at byte 20: the
    // bytes 0, 0, 5, 0 give 5 * 256 = 1280.
    auto word = [&](int at) {
        return unsigned(header[at]) << 24 | unsigned(header[at + 1]) << 16 |
               unsigned(header[at + 2]) << 8 | unsigned(header[at + 3]);
    };
    return {word(16), word(20)};
}

} // namespace

void EndToEndTest::SetUpTestSuite()
{
    // Starting the server sets DISPLAY, which setEnvironment refuses with an exception once a
    // second thread runs.
    sharedXServer();
}

void EndToEndTest::SetUp()
{
    sharedXServer();
    x = std::make_unique<XSession>();
}

PrimarySelection& EndToEndTest::selection()
{
    if (!selection_)
        selection_ = std::make_unique<PrimarySelection>();
    return *selection_;
}

Window EndToEndTest::waitForDialog(const std::string& title, milliseconds timeout)
{
    auto window = x->waitForWindow(title, timeout);
    if (!window)
        ADD_FAILURE() << "the dialog \"" << title << "\" never appeared";
    return window.value_or(Window{});
}

void EndToEndTest::pointerAway()
{
    x->moveTo(0, 0);
}

std::optional<Window> EndToEndTest::pressKeyIn(const std::string& title,
                                               const std::string& keysymName, milliseconds timeout)
{
    auto window = x->waitForWindow(title, timeout);
    if (window) {
        // XTest keys go to whichever window has the focus, so the focus has to be set first.
        x->focus(*window);
        x->key(keysymName);
    }
    return window;
}

std::string EndToEndTest::boxText(const std::string& title, milliseconds timeout)
{
    auto box = x->waitForWindow(title, timeout);
    if (!box)
        return "<no box>";
    x->focus(*box);
    selection().clear();
    x->key("Tab");
    return selection().read(timeout).value_or("<nothing selected>");
}

bool EndToEndTest::dismissBox(const std::string& title, const Window& dialog, milliseconds timeout)
{
    const auto box = pressKeyIn(title, "Return", timeout);
    const bool gone = box && x->waitForWindowGone(*box, timeout);
    x->focus(dialog);
    return gone;
}

void EndToEndTest::expectScreenshot(const Window& window, const char* variable,
                                    const std::string& fallback)
{
    const char* override = std::getenv(variable);
    const std::string path = override ? override : fallback;
    // The .png ending makes import write PNG, and staying in the same directory lets the rename
    // below replace the picture in one step.
    const std::string partial = path + "." + std::to_string(getpid()) + ".png";
    x->waitForDrawingToSettle(window);
    EXPECT_TRUE(x->screenshot(partial, window)) << partial;
    EXPECT_EQ(pngSize(partial), std::make_pair(unsigned(window.width), unsigned(window.height)));
    EXPECT_EQ(std::rename(partial.c_str(), path.c_str()), 0) << path;
}

} // namespace harness
