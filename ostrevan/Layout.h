// Where the controller dialog's controls sit, in pixels of the dialog's client
// area, computed from the sizes the controls need in their fonts.
//
// The arrangement is that of the Windows original: the picture and the mode
// choice on top, the brace rows with the speed, the steps per revolution,
// the three buttons, and the servo slider at the bottom. The rows and the
// columns move apart as far as their controls need, so that every text stays
// whole at any text size; where the controls need no more than the original
// sizes, they keep them. kReference is the geometry on a desktop at 96 dpi
// with GTK's Adwaita theme and DejaVu Sans, which the end-to-end tests and the
// benchmark click through.
#pragma once

#include <algorithm>

// By its path from here, so that the header serves wherever it is included
// from, with or without the common folder among the include paths.
#include "../common/Geometry.h"

namespace ostrevan::layout {

using ui::Box;
using ui::Size;

// What the layout is computed from: each control's size as the toolkit
// measures it in the control's own font (a label's is the size of its text).
struct Measures {
    Size servoLabel;  // "Serwomechanizm:"
    Size servo;       // the slider
    Size stop;        // "stop"
    Size prawo;       // ">>"
    Size lewo;        // "<<"
    Size modeLabel;   // "tryb pracy:"
    Size stepsLabel;  // "liczba kroków na pełny obrót:"
    Size actualLabel; // "rzeczywiste"
    Size setLabel;    // "ustawione"
    Size brace;       // "{", 20 points
    Size rpmLabel;    // "RPM"
    Size mode;        // the mode choice
    Size speed;       // the achievable-speed field
    Size steps;       // the steps control
    Size rpm;         // the RPM control
};

// Every control's rectangle, in the order of creation, and the client area.
struct Geometry {
    Box servoLabel;
    Box servo;
    Box stop;
    Box prawo;
    Box lewo;
    Box picture;
    Box modeLabel;
    Box stepsLabel;
    Box actualLabel;
    Box setLabel;
    Box brace;
    Box rpmLabel;
    Box mode;
    Box speed;
    Box steps;
    Box rpm;
    Size client;
};

namespace detail {

// The original's sizes, kept where the controls need no more.
constexpr Size kPicture{84, 84};
constexpr int kMinRowHeight = 22; // the spin controls' height
constexpr int kMinModeWidth = 145;
constexpr Size kMinButton{75, 25};
constexpr int kMinServoHeight = 45;
// The original's right edge of the choice and the slider.
constexpr int kMinRight = 306;

// The original's places of what stands at the left of its row.
constexpr int kTop = 8;
constexpr int kModeLabelX = 97;
constexpr int kModeX = 161;
constexpr int kRpmLabelX = 71;
constexpr int kStepsLabelX = 20;
constexpr int kLewoX = 31;
constexpr int kServoLabelX = 14;
constexpr int kServoX = 7;

// Room between neighbours.
constexpr int kRowGap = 6;        // between the four rows of fields
constexpr int kLabelGap = 6;      // "tryb pracy:" to its choice, "RPM" to "{"
constexpr int kBraceGap = 3;      // "{" to the labels it joins
constexpr int kSetIndent = 2;     // "ustawione" starts a little right of "rzeczywiste"
constexpr int kFieldGap = 5;      // the widest label of the brace rows to the fields
constexpr int kButtonsGap = 10;   // the steps row to the buttons
constexpr int kButtonGap = 5;     // between the buttons
constexpr int kServoLabelGap = 8; // the buttons to "Serwomechanizm:"
constexpr int kServoGap = 3;      // "Serwomechanizm:" to the slider
constexpr int kRightMargin = 8;   // the rightmost controls to the client area's edge
constexpr int kBottomMargin = 9;  // the slider to the client area's edge

} // namespace detail

// The geometry for controls of the measured sizes.
constexpr Geometry arrange(const Measures& m)
{
    using namespace detail;
    Geometry g{};
    g.picture = boxAt(0, 0, kPicture);

    // Four rows of equal height: the mode, the RPM, the achievable speed and
    // the steps. The brace spans the two middle rows, which move apart when
    // it is taller than they are.
    const int rowHeight = std::max({kMinRowHeight, m.mode.height, m.rpm.height, m.speed.height,
                                    m.steps.height, m.modeLabel.height, m.actualLabel.height,
                                    m.setLabel.height, m.stepsLabel.height, m.rpmLabel.height});
    const int rowGap = std::max(kRowGap, m.brace.height - 2 * rowHeight);
    const int modeY = kTop;
    const int rpmY = modeY + rowHeight + rowGap;
    const int speedY = rpmY + rowHeight + rowGap;
    const int stepsY = speedY + rowHeight + rowGap;
    // A label centred on its row.
    auto inRow = [rowHeight](const Size& label, int x, int rowY) {
        return boxAt(x, rowY + (rowHeight - label.height) / 2, label);
    };

    // Left to right: "RPM", "{", then the labels of the two rows it joins.
    const int braceMiddle = (rpmY + speedY + rowHeight) / 2;
    g.rpmLabel = boxAt(kRpmLabelX, braceMiddle - m.rpmLabel.height / 2, m.rpmLabel);
    g.brace = boxAt(g.rpmLabel.right() + kLabelGap, braceMiddle - m.brace.height / 2, m.brace);
    g.actualLabel = inRow(m.actualLabel, g.brace.right() + kBraceGap, rpmY);
    g.setLabel = inRow(m.setLabel, g.actualLabel.x + kSetIndent, speedY);
    g.stepsLabel = inRow(m.stepsLabel, kStepsLabelX, stepsY);
    g.modeLabel = inRow(m.modeLabel, kModeLabelX, modeY);

    // The fields start right of the widest of their labels; the mode choice
    // right of its own label. Both reach the right edge, as does the slider.
    const int fieldX =
        std::max({g.actualLabel.right(), g.setLabel.right(), g.stepsLabel.right()}) + kFieldGap;
    const int fieldWidth = std::max({m.rpm.width, m.speed.width, m.steps.width});
    const int modeX = std::max(kModeX, g.modeLabel.right() + kLabelGap);
    const int modeWidth = std::max(kMinModeWidth, m.mode.width);

    // Three buttons of one size: "<<", "stop", ">>".
    const Size button{std::max({kMinButton.width, m.lewo.width, m.stop.width, m.prawo.width}),
                      std::max({kMinButton.height, m.lewo.height, m.stop.height, m.prawo.height})};
    const int buttonsY = stepsY + rowHeight + kButtonsGap;
    g.lewo = boxAt(kLewoX, buttonsY, button);
    g.stop = boxAt(g.lewo.right() + kButtonGap, buttonsY, button);
    g.prawo = boxAt(g.stop.right() + kButtonGap, buttonsY, button);

    g.servoLabel = boxAt(kServoLabelX, g.lewo.bottom() + kServoLabelGap, m.servoLabel);

    const int right = std::max({kMinRight, modeX + modeWidth, fieldX + fieldWidth, g.prawo.right(),
                                g.servoLabel.right(), kServoX + m.servo.width});
    g.mode = {modeX, modeY, right - modeX, rowHeight};
    g.rpm = {fieldX, rpmY, right - fieldX, rowHeight};
    g.speed = {fieldX, speedY, right - fieldX, rowHeight};
    g.steps = {fieldX, stepsY, right - fieldX, rowHeight};
    g.servo = {kServoX, g.servoLabel.bottom() + kServoGap, right - kServoX,
               std::max(kMinServoHeight, m.servo.height)};

    g.client = {right + kRightMargin, g.servo.bottom() + kBottomMargin};
    return g;
}

// What the toolkit measures on a desktop at 96 dpi with the Adwaita theme
// and DejaVu Sans in place of Tahoma.
constexpr Measures kReferenceMeasures{
    {101, 13}, // "Serwomechanizm:"
    {34, 34},  // slider
    {58, 34},  // "stop"
    {52, 34},  // ">>"
    {52, 34},  // "<<"
    {58, 13},  // "tryb pracy:"
    {160, 13}, // "liczba kroków na pełny obrót:"
    {64, 13},  // "rzeczywiste"
    {57, 13},  // "ustawione"
    {17, 32},  // "{"
    {22, 13},  // "RPM"
    {131, 34}, // mode choice
    {25, 34},  // achievable-speed field
    {116, 34}, // steps control
    {116, 34}, // RPM control
};

constexpr Geometry kReference = arrange(kReferenceMeasures);

// The reference geometry by control, for the tests that click the dialog.
constexpr int kClientWidth = kReference.client.width;
constexpr int kClientHeight = kReference.client.height;
constexpr Box kPicture = kReference.picture;
constexpr Box kMode = kReference.mode;
constexpr Box kRpm = kReference.rpm;
constexpr Box kSpeed = kReference.speed;
constexpr Box kSteps = kReference.steps;
constexpr Box kLewo = kReference.lewo;
constexpr Box kStop = kReference.stop;
constexpr Box kPrawo = kReference.prawo;
constexpr Box kServo = kReference.servo;

} // namespace ostrevan::layout

// The tests and the benchmark know the layout under this shorter name.
namespace layout = ostrevan::layout;
