// Where the controller dialog's controls sit, in pixels of the dialog's client
// area. The arrangement is that of the Windows original; the rows are taller
// because GTK's Adwaita theme gives buttons, entries, choices and spin
// controls a height of 34 pixels, and the spin controls and labels sit a few
// pixels further right because a spin control needs 116 pixels and the labels
// follow the wider fallback face. The end-to-end tests click controls through
// these positions.
#pragma once

namespace layout {

struct Point {
    int x;
    int y;
};

struct Box {
    int x;
    int y;
    int width;
    int height;
    constexpr int centreX() const { return x + width / 2; }
    constexpr int centreY() const { return y + height / 2; }
    constexpr int right() const { return x + width; }
    constexpr int bottom() const { return y + height; }
};

// The fixed client area of the dialog.
constexpr int kClientWidth = 314;
constexpr int kClientHeight = 284;

// Top row: the picture, the label "tryb pracy:" and the mode choice.
constexpr Box kPicture{0, 0, 84, 84};
constexpr Point kModeLabel{97, 18};
constexpr Box kMode{161, 8, 145, 34};

// The brace rows: "RPM" and "{" to the left, then "rzeczywiste" with the RPM
// control above "ustawione" with the achievable-speed field. "RPM" reaches
// into the picture's rectangle, where the picture is transparent.
constexpr Point kRpmLabel{71, 79};
constexpr Point kBraceLabel{99, 69};
constexpr Point kActualLabel{119, 58};
constexpr Box kRpm{188, 48, 118, 34};
constexpr Point kSetLabel{121, 98};
constexpr Box kSpeed{188, 88, 118, 34};

// Steps per revolution.
constexpr Point kStepsLabel{20, 138};
constexpr Box kSteps{188, 128, 118, 34};

// The buttons, left to right "<<", "stop", ">>".
constexpr Box kLewo{31, 172, 75, 34};
constexpr Box kStop{111, 172, 75, 34};
constexpr Box kPrawo{191, 172, 75, 34};

// The servo slider and its label.
constexpr Point kServoLabel{14, 214};
constexpr Box kServo{7, 230, 299, 45};

} // namespace layout
