/*
 * Feeds an input/output meter with made-up levels and steps its timer by hand, checking how the
 * bar and the peak marker rise at once and fall gradually.
 */
#include "gui/controls/IOMeter.h"

#include <gtest/gtest.h>

namespace
{
// The meter pulls its values through these two lambdas on a tick, so a changed field has no effect
// until tick is called.
struct IOMeterFixture : ::testing::Test
{
    float level = -100.0f, peak = -100.0f;
    meters::IOMeter meter { [this] { return level; }, [this] { return peak; } };

    void tick (int times = 1)
    {
        for (int i = 0; i < times; ++i)
            meter.timerCallback (0);
    }
};

TEST (IOMeterFrames, LevelsMapOntoBarAndMarkerFrames)
{
    struct Case
    {
        float db;
        int bar, marker;
    };
    // The numbers fit ((db + 60) / 60) ^ exponent times the span, cut to a whole frame: -30 gives
    // 0.5 ^ 2.2 * 65 = 14.1, so 14. At 0 dB that would be 65, which is held at the last frame, 64.
    const Case cases[] = { { 0.0f, 64, 32 }, { 6.0f, 64, 32 }, { -60.0f, 0, 0 }, { -100.0f, 0, 0 },
                           { -30.0f, 14, 9 }, { -10.0f, 43, 23 } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (meters::IOMeter::frameForLevel (c.db, 65.0f, 2.2f), c.bar) << c.db;
        EXPECT_EQ (meters::IOMeter::frameForLevel (c.db, 32.5f, 1.8f), c.marker) << c.db;
    }
}

TEST_F (IOMeterFixture, StripsAreCutIntoTheirFrames)
{
    EXPECT_EQ (meter.getNumBarFrames(), 65);
    EXPECT_EQ (meter.getNumPeakFrames(), 33);
}

TEST_F (IOMeterFixture, RisingLevelShowsOnTheNextTick)
{
    tick();
    EXPECT_EQ (meter.getBarFrame(), 0);
    level = -10.0f;
    tick();
    EXPECT_FLOAT_EQ (meter.getShownLevel(), -10.0f);
    EXPECT_EQ (meter.getBarFrame(), meters::IOMeter::frameForLevel (-10.0f, 65.0f, 2.2f));
}

TEST_F (IOMeterFixture, FallingBarTakes220TicksWhileThePeakHolds)
{
    level = peak = -10.0f;
    tick();
    level = -60.0f;
    tick (219);
    EXPECT_GT (meter.getShownLevel(), -60.0f);
    tick();
    EXPECT_FLOAT_EQ (meter.getShownLevel(), -60.0f);
    EXPECT_EQ (meter.getBarFrame(), 0);
}

// peak stays at -100, so the marker is already down and the bar takes two steps per tick: 220
// steps in 110 ticks.
TEST_F (IOMeterFixture, FallingBarMovesTwiceAsFastOnceTheMarkerIsDown)
{
    level = -10.0f;
    tick();
    level = -60.0f;
    tick (109);
    EXPECT_GT (meter.getShownLevel(), -60.0f);
    tick();
    EXPECT_FLOAT_EQ (meter.getShownLevel(), -60.0f);
}

TEST_F (IOMeterFixture, PeakMarkerFallsTwoStepsPerTick)
{
    peak = 0.0f;
    tick();
    EXPECT_EQ (meter.getPeakFrame(), 32);
    peak = -100.0f;
    // One step on the tick the peak drops, two on every later one.
    tick (110);
    // After 110 ticks that makes 1 + 109 * 2 = 219 of 220 steps, so one more tick is needed.
    EXPECT_GT (meter.getShownPeak(), -60.0f);
    tick();
    EXPECT_FLOAT_EQ (meter.getShownPeak(), -60.0f);
    EXPECT_EQ (meter.getPeakFrame(), 0);
}

TEST_F (IOMeterFixture, IdleDropsBothAtOnce)
{
    level = peak = 0.0f;
    tick();
    // The level is still 0 here, so idle overrides the input and skips the gradual fall.
    meter.idle = 1;
    tick();
    EXPECT_FLOAT_EQ (meter.getShownLevel(), -60.0f);
    EXPECT_FLOAT_EQ (meter.getShownPeak(), -60.0f);
    EXPECT_EQ (meter.getBarFrame(), 0);
    EXPECT_EQ (meter.getPeakFrame(), 0);
}
} // namespace
