/*
 * Checks a gain ramp that moves evenly in decibels: its length, the size of its steps, the exact
 * landing on the target, and finite output when an end is silent.
 */
#include "engine/dsp/ExpGainRamp.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (ExpGainRamp, MovesLinearlyInDbAndLandsOnTheTargetIn20ms)
{
    ExpGainRamp ramp;
    ramp.rate = 48000.0;
    ramp.jumpTo (0.5);
    ramp.setTarget (2.0);
    // 20 ms at 48 kHz is 0.02 * 48000 = 960 samples.
    EXPECT_EQ (ramp.remaining, 960);

    const auto stepDb = 20.0 * std::log10 (4.0) / 960.0;
    auto previousDb = 20.0 * std::log10 (ramp.current);
    for (int i = 0; i < 959; ++i)
    {
        const auto db = 20.0 * std::log10 (ramp.next());
        ASSERT_NEAR (db - previousDb, stepDb, 1e-9) << i;
        previousDb = db;
    }
    EXPECT_EQ (ramp.next(), 2.0);
    EXPECT_FALSE (ramp.isRamping());
    EXPECT_EQ (ramp.next(), 2.0);
}

TEST (ExpGainRamp, StartingOrEndingAtSilenceStaysFinite)
{
    struct Case
    {
        double from, to;
    };
    for (const auto& c : { Case { 0.0, 1.0 }, Case { 1.0, 0.0 }, Case { 0.0, 0.0 } })
    {
        ExpGainRamp ramp;
        ramp.rate = 44100.0;
        ramp.jumpTo (c.from);
        ramp.setTarget (c.to);
        // Going from 0 to 0 may never ramp; value then keeps this 0.0, which is the target.
        double value = 0.0;
        while (ramp.isRamping())
        {
            value = ramp.next();
            ASSERT_TRUE (std::isfinite (value));
            ASSERT_GE (value, 0.0);
        }
        EXPECT_EQ (value, c.to);
    }
}
