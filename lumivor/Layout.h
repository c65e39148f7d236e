// Where the output switch dialog's controls sit, in pixels of the dialog's
// client area, computed from the sizes the controls need in their fonts.
//
// The arrangement is that of the Windows original: the heading, then the
// boxes from the top "wyjście B-", "wyjście B+", "wyjście A-", "wyjście A+".
// The boxes move apart as far as they need, so that every text stays whole
// at any text size; where the controls need no more than the original sizes,
// they keep them. kReference is the geometry on a desktop at 96 dpi with
// GTK's Adwaita theme and DejaVu Sans, which the end-to-end tests and the
// benchmark click through.
#pragma once

#include <algorithm>

// By its path from here, so that the header serves wherever it is included
// from, with or without the common folder among the include paths.
#include "../common/Geometry.h"

namespace lumivor::layout {

using ui::Box;
using ui::Size;

// What the layout is computed from: each control's size as the toolkit
// measures it in the control's own font (the heading's is the size of its
// text).
struct Measures {
    Size heading; // "STEROWNIK AVR - USB"
    Size out4;    // "wyjście A+"
    Size out3;    // "wyjście A-"
    Size out2;    // "wyjście B+"
    Size out1;    // "wyjście B-"
};

// Every control's rectangle, in the order of creation, and the client area.
struct Geometry {
    Box heading;
    Box out4;
    Box out3;
    Box out2;
    Box out1;
    Size client;
};

namespace detail {

// The original's places and sizes, kept where the controls need no more.
constexpr int kHeadingX = 8;
constexpr int kHeadingY = 7;
constexpr int kBoxX = 16;
constexpr Size kMinBox{97, 17};
constexpr int kFirstBoxY = 32;
constexpr int kBoxPitch = 32;
constexpr Size kMinClient{176, 200};

// Room between neighbours.
constexpr int kGap = 12;   // the heading to the first box, and between boxes
constexpr int kMargin = 8; // the controls to the client area's right and bottom edges

} // namespace detail

// The geometry for controls of the measured sizes.
constexpr Geometry arrange(const Measures& m)
{
    using namespace detail;
    Geometry g{};
    g.heading = boxAt(kHeadingX, kHeadingY, m.heading);

    // Four boxes of one size, evenly spaced below the heading.
    const Size box{
        std::max({kMinBox.width, m.out1.width, m.out2.width, m.out3.width, m.out4.width}),
        std::max({kMinBox.height, m.out1.height, m.out2.height, m.out3.height, m.out4.height})};
    const int pitch = std::max(kBoxPitch, box.height + kGap);
    const int firstY = std::max(kFirstBoxY, g.heading.bottom() + kGap);
    g.out1 = boxAt(kBoxX, firstY, box);
    g.out2 = boxAt(kBoxX, firstY + pitch, box);
    g.out3 = boxAt(kBoxX, firstY + 2 * pitch, box);
    g.out4 = boxAt(kBoxX, firstY + 3 * pitch, box);

    g.client = {std::max({kMinClient.width, g.heading.right() + kMargin, g.out1.right() + kMargin}),
                std::max(kMinClient.height, g.out4.bottom() + kMargin)};
    return g;
}

// What the toolkit measures on a desktop at 96 dpi with the Adwaita theme
// and DejaVu Sans in place of Tahoma.
constexpr Measures kReferenceMeasures{
    {121, 13}, // heading
    {87, 20},  // "wyjście A+"
    {87, 20},  // "wyjście A-"
    {87, 20},  // "wyjście B+"
    {82, 20},  // "wyjście B-"
};

constexpr Geometry kReference = arrange(kReferenceMeasures);

// The reference geometry by control, for the tests that click the dialog.
using Rect = Box;
constexpr int kClientWidth = kReference.client.width;
constexpr int kClientHeight = kReference.client.height;
constexpr Box kHeading = kReference.heading;
constexpr Box kOut1Box = kReference.out1; // "wyjście B-"
constexpr Box kOut2Box = kReference.out2; // "wyjście B+"
constexpr Box kOut3Box = kReference.out3; // "wyjście A-"
constexpr Box kOut4Box = kReference.out4; // "wyjście A+"

// A point inside a box where a click toggles it.
constexpr int clickX(const Box& box)
{
    return box.centreX();
}
constexpr int clickY(const Box& box)
{
    return box.centreY();
}

} // namespace lumivor::layout
