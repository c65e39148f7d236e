// Geometry of the Lumivor dialog, in pixels. Control positions are relative
// to the dialog's client area. Kept free of the toolkit so that tests which
// drive the running program can aim at the boxes.
#pragma once

namespace lumivor::layout {

struct Rect {
    int x;
    int y;
    int width;  // -1: the control's own best size
    int height; // -1: the control's own best size
};

// Where the dialog is placed before it is centred on the screen, and its
// outer size (title bar and borders included, where the window manager
// reports them).
constexpr int kDialogX = 15;
constexpr int kDialogY = 6;
constexpr int kDialogWidth = 176;
constexpr int kDialogHeight = 200;

// Point size of every control's font.
constexpr int kFontPoints = 8;

// The heading, then the boxes from the top: B-, B+, A-, A+, 32 pixels apart.
constexpr Rect kHeading{8, 7, -1, -1};
constexpr Rect kOut1Box{16, 32, 97, 17};  // "wyjście B-"
constexpr Rect kOut2Box{16, 64, 97, 17};  // "wyjście B+"
constexpr Rect kOut3Box{16, 96, 97, 17};  // "wyjście A-"
constexpr Rect kOut4Box{16, 128, 97, 17}; // "wyjście A+"

// Free space kept between the controls and the right and bottom edges of
// the client area when the toolkit's controls need more room than the
// sizes above.
constexpr int kMargin = 8;

// A point inside a box where a click toggles it, relative to the client
// area. Boxes only ever grow to the right and downwards, so the middle of
// the nominal rectangle always lies on the box.
constexpr int clickX(const Rect& box)
{
    return box.x + box.width / 2;
}
constexpr int clickY(const Rect& box)
{
    return box.y + box.height / 2;
}

} // namespace lumivor::layout
