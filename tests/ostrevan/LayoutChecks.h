// What every controller dialog layout must satisfy, whatever the fonts: each
// control at least as large as it needs, inside the client area, none over
// another (the label "RPM" over the picture's transparent corner aside), and
// the arrangement of the original. Shared by the layout's unit test and the
// dialog test, which checks the real dialog with GTK's own measures.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Layout.h"
#include "PlacementFaults.h"

namespace ostrevan::test {

// A description of each fault found; empty when the layout is sound.
inline std::vector<std::string> layoutFaults(const layout::Geometry& g, const layout::Measures& m)
{
    using layout::Box;
    std::vector<std::string> faults;
    auto fault = [&](const std::string& what) { faults.push_back(what); };

    const std::vector<harness::Placed> controls = {
        {"Serwomechanizm:", g.servoLabel, m.servoLabel},
        {"Serwo", g.servo, m.servo},
        {"stop", g.stop, m.stop},
        {">>", g.prawo, m.prawo},
        {"<<", g.lewo, m.lewo},
        {"picture", g.picture, {84, 84}},
        {"tryb pracy:", g.modeLabel, m.modeLabel},
        {"liczba kroków na pełny obrót:", g.stepsLabel, m.stepsLabel},
        {"rzeczywiste", g.actualLabel, m.actualLabel},
        {"ustawione", g.setLabel, m.setLabel},
        {"{", g.brace, m.brace},
        {"RPM", g.rpmLabel, m.rpmLabel},
        {"tryb_pracy", g.mode, m.mode},
        {"oblicz_rpm", g.speed, m.speed},
        {"liczba_krokow", g.steps, m.steps},
        {"rpm", g.rpm, m.rpm},
    };
    // "RPM" may reach into the picture's transparent corner.
    faults = harness::placementFaults(
        controls, g.client, [](std::size_t i, std::size_t j) { return i == 5 && j == 11; });

    // The arrangement: rows from the top, and in each row from the left.
    auto leftOf = [](const Box& a, const Box& b) { return a.right() <= b.x; };
    auto above = [](const Box& a, const Box& b) { return a.bottom() <= b.y; };
    auto level = [](const Box& a, const Box& b) {
        const int d = a.centreY() - b.centreY();
        return d >= -3 && d <= 3;
    };
    const std::pair<bool, const char*> rules[] = {
        {g.picture.x == 0 && g.picture.y == 0, "the picture at the top left"},
        {leftOf(g.picture, g.modeLabel), "the picture left of \"tryb pracy:\""},
        {leftOf(g.modeLabel, g.mode) && level(g.modeLabel, g.mode),
         "\"tryb pracy:\" beside its choice"},
        {leftOf(g.rpmLabel, g.brace), "\"RPM\" left of \"{\""},
        {leftOf(g.brace, g.actualLabel) && leftOf(g.brace, g.setLabel), "\"{\" left of its rows"},
        {leftOf(g.actualLabel, g.rpm) && level(g.actualLabel, g.rpm),
         "\"rzeczywiste\" beside the RPM control"},
        {leftOf(g.setLabel, g.speed) && level(g.setLabel, g.speed),
         "\"ustawione\" beside the speed field"},
        {g.brace.centreY() > g.rpm.centreY() && g.brace.centreY() < g.speed.centreY(),
         "\"{\" between its rows"},
        {level(g.rpmLabel, g.brace), "\"RPM\" level with \"{\""},
        {above(g.mode, g.rpm) && above(g.rpm, g.speed) && above(g.speed, g.steps),
         "the field rows in order"},
        {leftOf(g.stepsLabel, g.steps) && level(g.stepsLabel, g.steps),
         "the steps label beside its control"},
        {g.rpm.x == g.speed.x && g.speed.x == g.steps.x, "the fields in one column"},
        {above(g.steps, g.stop) && above(g.picture, g.stepsLabel),
         "the steps row below the picture and above the buttons"},
        {leftOf(g.lewo, g.stop) && leftOf(g.stop, g.prawo), "the buttons \"<<\", \"stop\", \">>\""},
        {g.lewo.size() == g.stop.size() && g.prawo.size() == g.stop.size() &&
             g.lewo.y == g.stop.y && g.prawo.y == g.stop.y,
         "the buttons of one size in one row"},
        {above(g.stop, g.servoLabel) && above(g.servoLabel, g.servo),
         "\"Serwomechanizm:\" between the buttons and the slider"},
        {g.servo.width * 10 >= g.client.width * 9, "the slider across the dialog"},
        {g.mode.right() == g.servo.right() && g.rpm.right() == g.servo.right(),
         "the choice, the fields and the slider end together"},
    };
    for (const auto& [holds, what] : rules) {
        if (!holds)
            fault(std::string("not so: ") + what);
    }
    return faults;
}

} // namespace ostrevan::test
