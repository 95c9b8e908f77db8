/*
 * Drives the lamp by hand: each tick reads the captured flag through the lambda, so a test sets
 * the flag, ticks and reads the opacity.
 */
#include "gui/controls/GRLimitLEDComponent.h"

#include <gtest/gtest.h>

namespace
{
TEST (GRLimitLED, LightsAtOnceAndFadesOverFiveTicks)
{
    float flag = 0.0f;
    GRLimitLEDComponent lamp ([&] { return flag; });
    EXPECT_EQ (lamp.getNumFrames(), 2);
    lamp.timerCallback (0);
    EXPECT_EQ (lamp.getPaintedOpacity(), 0);

    flag = 1.0f;
    lamp.timerCallback (0);
    EXPECT_EQ (lamp.getPaintedOpacity(), 255);

    flag = 0.0f;
    // Four ticks must leave some light and the fifth must reach exactly 0, so a shorter or longer
    // fade fails.
    for (int i = 0; i < 4; ++i)
        lamp.timerCallback (0);
    EXPECT_GT (lamp.getPaintedOpacity(), 0);
    lamp.timerCallback (0);
    EXPECT_EQ (lamp.getPaintedOpacity(), 0);
}

TEST (GRLimitLED, IdleDarkensAndThemesReloadOneStrip)
{
    float flag = 1.0f;
    GRLimitLEDComponent lamp ([&] { return flag; });
    lamp.timerCallback (0);
    lamp.idle = 1;
    lamp.timerCallback (0);
    EXPECT_EQ (lamp.getPaintedOpacity(), 0);

    lamp.setTheme (0);
    lamp.setTheme (2);
    EXPECT_EQ (lamp.getNumFrames(), 2);
}
} // namespace
