/*
 * Drives a ramp that moves in a straight line to a target over a prepared number of samples, and
 * reads both its value and its internal position as it is started, interrupted, overrun and reset.
 */
#include "engine/dsp/LinearRamp.h"

#include <gtest/gtest.h>

TEST (LinearRamp, RampsOverItsLengthAndRestartsFromTheValueReached)
{
    LinearRamp ramp;
    ramp.prepare (100);
    EXPECT_FALSE (ramp.isRunning());
    EXPECT_EQ (ramp.current(), 0.0);

    ramp.setTarget (1.0);
    EXPECT_TRUE (ramp.isRunning());
    const auto [before, after] = ramp.advance (25);
    EXPECT_EQ (before, 0.0);
    EXPECT_DOUBLE_EQ (after, 0.25);
    EXPECT_EQ (ramp.positionBefore, 0);

    // The same target again changes nothing.
    ramp.setTarget (1.0);
    EXPECT_EQ (ramp.position, 25);

    // A new target starts from the value reached, over the full length.
    ramp.setTarget (0.0);
    EXPECT_DOUBLE_EQ (ramp.start, 0.25);
    EXPECT_EQ (ramp.position, 0);
    EXPECT_DOUBLE_EQ (ramp.valueAt (50), 0.125);

    // Asking for 1000 samples stops at the length of 100, so the ramp lands exactly on its target
    // and stays there.
    const auto end = ramp.advance (1000);
    EXPECT_EQ (ramp.position, 100);
    EXPECT_EQ (end.second, 0.0);
    EXPECT_EQ (ramp.valueAt (5000), 0.0);
    EXPECT_FALSE (ramp.isRunning());
}

TEST (LinearRamp, PrepareAndJumpLeaveItAtRestOnTheTarget)
{
    LinearRamp ramp;
    ramp.prepare (0);
    // A length of 0 is raised to 1, so the shortest ramp lasts one sample.
    EXPECT_EQ (ramp.length, 1);

    ramp.prepare (10);
    ramp.setTarget (1.0);
    ramp.advance (3);
    ramp.jumpTo (0.5);
    EXPECT_EQ (ramp.current(), 0.5);
    EXPECT_FALSE (ramp.isRunning());

    ramp.setTarget (1.0);
    ramp.advance (4);
    ramp.prepare (20); // a new length snaps to the target
    EXPECT_EQ (ramp.current(), 1.0);
    EXPECT_EQ (ramp.length, 20);
}
