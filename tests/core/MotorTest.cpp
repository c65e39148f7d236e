// The controller's arithmetic: step period, achievable-speed text and the
// spin controls' steps.
#include <gtest/gtest.h>

#include <algorithm>

#include "Motor.h"
#include "TurnCases.h"

namespace {

using motortest::kTurnCases;
using motortest::TurnCase;

TEST(Motor, StepPeriodAndAchievableSpeed)
{
    for (const TurnCase& c : kTurnCases) {
        SCOPED_TRACE(testing::Message()
                     << "rpm " << c.rpm << ", steps " << c.steps << ", mode " << c.mode);
        EXPECT_EQ(motor::stepPeriod(c.rpm, c.steps, c.mode), c.period);
        EXPECT_EQ(motor::achievableSpeedText(c.rpm, c.steps, c.mode), c.speed);
    }
}

// The period before its limit, which tells how far a limited one was cut.
TEST(Motor, UnlimitedPeriodIsTheFormulaWithoutTheLimit)
{
    EXPECT_EQ(motor::unlimitedStepPeriod(1, 1, 0), 600000);
    EXPECT_EQ(motor::unlimitedStepPeriod(1, 9, 0), 66666);
    EXPECT_EQ(motor::unlimitedStepPeriod(1, 4, 2), 75000);
    EXPECT_EQ(motor::unlimitedStepPeriod(7, 48, 0), 1785);
    EXPECT_EQ(motor::unlimitedStepPeriod(0, 48, 0), 0);
    EXPECT_EQ(motor::unlimitedStepPeriod(7, 0, 0), 0);
    EXPECT_EQ(motor::unlimitedStepPeriod(-1, 48, 0), 0);
    for (const TurnCase& c : kTurnCases)
        EXPECT_EQ(std::min(motor::unlimitedStepPeriod(c.rpm, c.steps, c.mode), 65535), c.period);
}

TEST(Motor, PeriodBaseHalvesOnlyInWaveMode)
{
    EXPECT_EQ(motor::periodBase(0), 600000);
    EXPECT_EQ(motor::periodBase(1), 600000);
    EXPECT_EQ(motor::periodBase(2), 300000);
}

// A step at an end of the range leaves the control where it is, and the
// display follows the control: "0" at the bottom, the speed of 100 at the top,
// never the -1 or 101 that lie outside the range.
TEST(Motor, StepsStopAtTheEndsOfTheRange)
{
    EXPECT_EQ(motor::valueAfterStep(59, +1, 0, 100), 60);
    EXPECT_EQ(motor::valueAfterStep(1, -1, 0, 100), 0);
    EXPECT_EQ(motor::valueAfterStep(0, -1, 0, 100), 0);
    EXPECT_EQ(motor::valueAfterStep(100, +1, 0, 100), 100);

    EXPECT_EQ(motor::achievableSpeedText(motor::valueAfterStep(0, -1, 0, 100), 48, 0), "0");
    EXPECT_EQ(motor::achievableSpeedText(motor::valueAfterStep(100, +1, 0, 100), 48, 0), "100");
    EXPECT_EQ(motor::achievableSpeedText(motor::valueAfterStep(100, +1, 0, 100), 7, 0), "100.017");
}

} // namespace
