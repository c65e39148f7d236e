/*
 * Keeps one Xlib connection open for the object's lifetime and copies window rectangles out of the
 * server over it.
 */
#include "ScreenPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdexcept>

namespace lumivor::test {

ScreenPixels::ScreenPixels() : display_(XOpenDisplay(nullptr))
{
    // Throwing here means the destructor never runs, so XCloseDisplay is not handed a null
    // display.
    if (display_ == nullptr)
        throw std::runtime_error("cannot open X display");
}

ScreenPixels::~ScreenPixels()
{
    XCloseDisplay(static_cast<Display*>(display_));
}

std::vector<unsigned long> ScreenPixels::read(unsigned long window, int x, int y, int width,
                                              int height)
{
    std::vector<unsigned long> values;
    XImage* image =
        XGetImage(static_cast<Display*>(display_), window, x, y, width, height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return values;
    // Pixel (column, row) lands at index row * width + column: with width 10, (3, 2) is element
    // 23.
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            values.push_back(XGetPixel(image, column, row));
    // The image is the caller's to free, pixel data included.
    XDestroyImage(image);
    return values;
}

} // namespace lumivor::test
