/*
 * Feeds a gain reduction meter readings by hand and checks the frame and text it settles on,
 * including the return to frame 0 and "0.0" once it is set idle.
 */
#include "gui/controls/BrickwallLimiterGRMeter.h"

#include <gtest/gtest.h>

namespace
{
TEST (BrickwallLimiterGRMeter, TwelveDbOrMoreShowsTheLastFrameAndTheValue)
{
    float gr = 0.0f;
    int othersCalled = 0;
    meters::BrickwallLimiterGRMeter meter ([&] { return gr; }, [&] { ++othersCalled; return 0.0f; },
                                           [&] { ++othersCalled; return 0.0f; });
    EXPECT_EQ (meter.getNumFrames(), 99);
    meter.timerCallback (0);
    EXPECT_EQ (meter.getFrame(), 0);
    EXPECT_EQ (meter.getReadout(), "0.0");

    gr = 14.0f;
    // The new reading is checked only after three ticks, which leaves the meter time to settle on
    // it.
    for (int i = 0; i < 3; ++i)
        meter.timerCallback (0);
    EXPECT_EQ (meter.getFrame(), 98);
    EXPECT_EQ (meter.getReadout(), "14.0");
    EXPECT_EQ (othersCalled, 0);

    gr = 3.2f;
    for (int i = 0; i < 3; ++i)
        meter.timerCallback (0);
    EXPECT_EQ (meter.getReadout(), "3.2");
    EXPECT_EQ (meter.getFrame(), meter.frameForGainReduction (3.2f));

    meter.idle = 1;
    meter.timerCallback (0);
    EXPECT_EQ (meter.getFrame(), 0);
    EXPECT_EQ (meter.getReadout(), "0.0");
}
} // namespace
