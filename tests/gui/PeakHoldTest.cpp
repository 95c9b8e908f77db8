/*
 * Feeds readings and millisecond times to a peak meter's update and checks the level it returns.
 * The meter keeps the shown level and the time of its last peak between calls, so readings must
 * arrive in time order. Three tests pass the time in; the last sets a test clock and lets update
 * read it.
 */
#include "gui/controls/PeakHold.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST (PeakHold, HoldsANewPeakForASecondThenFallsByThirtyPercent)
{
    PeakHold hold;
    hold.floor = -100.0f;
    struct Step
    {
        float input;
        uint32_t now;
        float shown;
    };
    // The hold includes its last millisecond: 6000 is 1000 ms after the peak and still shows -10.
    // At 6001 the fall starts with -10 + 0.3 * (-20 + 10) = -13.
    const Step steps[] = { { -10.0f, 5000, -10.0f }, { -20.0f, 5500, -10.0f }, { -20.0f, 6000, -10.0f },
                           { -20.0f, 6001, -13.0f }, { -20.0f, 6031, -15.1f }, { -20.0f, 6061, -16.57f } };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.now);
        EXPECT_NEAR (hold.update (s.input, s.now), s.shown, 1e-4f);
    }

    // It approaches the input by 30 % of the gap and snaps once within 0.05.
    float shown = hold.shown;
    // The calls are 1 ms apart, so each call takes a full 30 % step. From -16.57 the snap comes
    // after about 12 steps; 40 is only a stop.
    for (int i = 0; i < 40 && shown != -20.0f; ++i)
    {
        const auto gapBefore = shown + 20.0f;
        shown = hold.update (-20.0f, 7000 + (uint32_t) i);
        if (shown != -20.0f)
            EXPECT_NEAR (shown + 20.0f, 0.7f * gapBefore, 1e-4f);
        else
            EXPECT_LT (0.7f * gapBefore, 0.05f);
    }
    EXPECT_EQ (shown, -20.0f);
}

TEST (PeakHold, AnInputAtOrBelowTheFloorShowsTheFloorAtOnce)
{
    struct Case
    {
        float input;
        float shown;
    };
    // The floor cuts a running hold short, but -99, just above it, does not.
    const Case cases[] = { { -100.0f, -100.0f }, { -140.0f, -100.0f }, { -99.0f, -10.0f } };
    for (const auto& c : cases)
    {
        PeakHold hold;
        hold.floor = -100.0f;
        hold.update (-10.0f, 1000);
        EXPECT_EQ (hold.update (c.input, 1100), c.shown) << c.input; // during the hold
    }
}

TEST (PeakHold, TheHoldSurvivesTheMillisecondCounterWrapping)
{
    struct Case
    {
        uint32_t peakAt, later;
        bool held;
    };
    // Elapsed time must come from unsigned subtraction: 0x10 - 0xffffff00 wraps to 0x110, which is
    // 272.
    const Case cases[] = { { 0xffffff00u, 0x00000010u, true },   // 272 ms across the wrap
                           { 0xffffff00u, 0x000002f0u, false },  // 1008 ms across the wrap
                           { 0x7fffff00u, 0x80000100u, true },   // across the sign bit
                           { 0x7ffffc00u, 0x80000100u, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.later);
        PeakHold hold;
        hold.update (-6.0f, c.peakAt);
        EXPECT_NEAR (hold.update (-30.0f, c.later), c.held ? -6.0f : -13.2f, 1e-4f);
    }
}

TEST (PeakHold, ReadsTheMillisecondCounter)
{
    platform::TestClock clock;
    platform::ScopedTestClock scoped (clock);
    clock.milliseconds = 0xfffffff0u;
    PeakHold hold;
    hold.update (-3.0f);
    clock.milliseconds = 0x00000100u;
    EXPECT_EQ (hold.update (-40.0f), -3.0f);
    clock.milliseconds = 0x00000400u;
    EXPECT_NEAR (hold.update (-40.0f), -3.0f + 0.3f * (-37.0f), 1e-4f);
}
