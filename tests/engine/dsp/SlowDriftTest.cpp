/*
 * Checks a drift that follows the song position: the position is divided into long periods for the
 * amounts and shorter ones for the EQ, and the period's index picks the drift value. An update
 * reports which of the two entered a new period. After a reset the values depend on the position
 * alone.
 */
#include "engine/dsp/SlowDrift.h"

#include "engine/dsp/AnalogDrift.h"

#include <gtest/gtest.h>

TEST (SlowDrift, PeriodsAreWholeFramesOfAtLeastTheirLength)
{
    struct Case { double rate; int64_t amountPeriod, eqPeriod; };
    // The amount period is 1.5 seconds rounded up to frames of 1024: 48000 x 1.5 is 72000 samples,
    // or 70.3 frames, so 71.
    const Case cases[] = {
        { 44100.0, 65 * 1024, 2 * 1024 },   { 48000.0, 71 * 1024, 2 * 1024 }, { 96000.0, 141 * 1024, 3 * 1024 },
        { 192000.0, 282 * 1024, 6 * 1024 }, { 65536.0, 96 * 1024, 2 * 1024 }, // 65536 x 1.5 is exactly 96 frames
        { 1000.0, 2 * 1024, 1024 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (SlowDrift::amountPeriod (c.rate), c.amountPeriod) << c.rate;
        EXPECT_EQ (SlowDrift::eqPeriod (c.rate), c.eqPeriod) << c.rate;
    }
}

TEST (SlowDrift, StepsWhenTheSongPositionEntersANewFrame)
{
    const double rate = 48000.0;
    const int64_t L1 = 71 * 1024, L2 = 2048;
    struct Case { int64_t position; bool amounts, eq; int64_t k1, k2; };
    const Case cases[] = {
        { 0, true, true, 0, 0 },           { 1000, false, false, 0, 0 },         { L2, false, true, 0, 1 },
        { L2 + 500, false, false, 0, 1 },  { L1 + 3, true, true, 1, L1 / L2 },   { -1, true, true, -1, -1 },
        { -L2, false, false, -1, -1 },     { -L2 - 1, false, true, -1, -2 },
    };
    SlowDrift drift;
    // One object runs through the rows in order, so each flag is relative to the row before.
    // Indices round down: -1 and -2048 are both in EQ period -1, and -2049 is in -2.
    for (const auto& c : cases)
    {
        const auto step = drift.update (c.position, rate);
        EXPECT_EQ (step.amountsChanged, c.amounts) << c.position;
        EXPECT_EQ (step.eqChanged, c.eq) << c.position;
        EXPECT_EQ (drift.amountDrift(), (float) analogDrift (0, 0, c.k1) * 0.0034f) << c.position;
        EXPECT_EQ (drift.eqDrift(), (float) analogDrift (1, 0, c.k2) * 0.01f * 0.15f) << c.position;
    }
}

TEST (SlowDrift, RepeatsForTheSamePositionAfterReset)
{
    SlowDrift a, b;
    for (int64_t p = 0; p < 500000; p += 777)
        a.update (p, 44100.0);
    a.reset();
    const auto step = a.update (123456, 44100.0);
    b.update (123456, 44100.0);
    EXPECT_TRUE (step.amountsChanged && step.eqChanged);
    EXPECT_EQ (a.amountDrift(), b.amountDrift());
    EXPECT_EQ (a.eqDrift(), b.eqDrift());
    EXPECT_EQ (a.amountFactor(), 1.0f + 0.15f * b.amountDrift());
    EXPECT_EQ (a.thresholdFactor(), 1.0f + 0.5f * b.amountDrift());
}
