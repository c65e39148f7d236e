// Reading what the X server shows, kept apart from Xlib's macros.
#pragma once

#include <vector>

namespace lumivor::test {

// The pixel values of a rectangle of a mapped window (relative to its
// origin), row by row; empty when the server could not give them.
class ScreenPixels {
public:
    ScreenPixels(); // connects to the X server of DISPLAY
    ~ScreenPixels();
    ScreenPixels(const ScreenPixels&) = delete;
    ScreenPixels& operator=(const ScreenPixels&) = delete;

    std::vector<unsigned long> read(unsigned long window, int x, int y, int width, int height);

private:
    void* display_ = nullptr;
};

} // namespace lumivor::test
