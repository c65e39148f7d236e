// Sizes and rectangles in pixels for the dialogs' layouts, free of the
// toolkit so that the layouts are plain computations with direct tests.
#pragma once

namespace ui {

struct Size {
    int width = 0;
    int height = 0;
};

struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    constexpr int centreX() const { return x + width / 2; }
    constexpr int centreY() const { return y + height / 2; }
    constexpr int right() const { return x + width; }
    constexpr int bottom() const { return y + height; }
    constexpr Size size() const { return {width, height}; }
};

constexpr bool operator==(const Size& a, const Size& b)
{
    return a.width == b.width && a.height == b.height;
}

constexpr bool operator==(const Box& a, const Box& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// A box of `size` with its top left corner at x, y.
constexpr Box boxAt(int x, int y, const Size& size)
{
    return {x, y, size.width, size.height};
}

// Whether the two boxes share at least one pixel.
constexpr bool overlap(const Box& a, const Box& b)
{
    return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

// Whether `inner` lies wholly within `outer`.
constexpr bool within(const Box& inner, const Box& outer)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.right() <= outer.right() &&
           inner.bottom() <= outer.bottom();
}

} // namespace ui
