/*
 * Connects each test to the one X server the process shares, and lets a test wait on the simulated
 * board's request log. SetUpTestSuite starts the server, SetUp opens a fresh XSession on it, and
 * the window helpers all work through that session. waitForClaim is waitForLog with a fixed
 * condition.
 */
#include "EndToEnd.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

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

std::string describe(const std::vector<simboard::Request>& requests)
{
    std::string text;
    for (const simboard::Request& request : requests)
        text += "\n  " + request.describe();
    return text.empty() ? " none" : text;
}

bool waitForLog(const simboard::Testbed& testbed, const std::function<bool()>& holds,
                milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Counted before the check: if 4 are seen and a fifth arrives while holds() runs, the wait
        // for 5 ends at once instead of sleeping past it.
        const std::size_t seen = testbed.requests().size();
        if (holds())
            return true;
        // Rounded up, so 0.4 ms left still waits 1 ms; after a timed-out wait the condition is
        // checked once more.
        const auto left =
            std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= milliseconds(0))
            return false;
        testbed.waitForRequests(seen + 1, left);
    }
}

bool waitForClaim(const simboard::Testbed& testbed, milliseconds timeout)
{
    return waitForLog(
        testbed,
        [&] {
            for (const simboard::Request& request : testbed.requests()) {
                if (request.kind == simboard::Request::Kind::ClaimInterface)
                    return true;
            }
            return false;
        },
        timeout);
}

} // namespace harness
