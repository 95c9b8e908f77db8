/*
 * Checks the engine's scalar shaping functions by properties such as symmetry, saturation, slope
 * and clamping, with the sine shaper's memory held in a state variable that the caller owns and
 * passes back on every call.
 */
#include "engine/Shapers.h"

#include <gtest/gtest.h>

TEST (Shapers, SoftClipCubicIsOddSaturatesAtOneAndStartsWithSlope3375)
{
    EXPECT_EQ (softClipCubic (0.0), 0.0);
    for (double v : { 1.0, 1.5, 40.0 })
    {
        EXPECT_DOUBLE_EQ (softClipCubic (v), 1.0);
        EXPECT_DOUBLE_EQ (softClipCubic (-v), -1.0);
    }
    EXPECT_NEAR (softClipCubic (1e-6) / 1e-6, 3.375, 1e-6);
    double previous = -1.0;
    // Starting previous at -1, the saturated value, lets the first step of the sweep pass the
    // check that the curve never falls.
    for (double v = -1.0; v <= 1.0; v += 0.01)
    {
        EXPECT_DOUBLE_EQ (softClipCubic (-v), -softClipCubic (v));
        EXPECT_GE (softClipCubic (v), previous);
        previous = softClipCubic (v);
    }
}

TEST (Shapers, DcBlockedSineSeededAtRestIsSilentAndRemovesAConstant)
{
    const double pole = dcBlockerPole (3.0, 48000.0);
    double state = sineShaperRest;
    for (int i = 0; i < 100; ++i)
        ASSERT_NEAR (dcBlockedSine (0.0, state, pole, sineMixGain), 0.0, 1e-15);

    // A constant input settles to no output (the one-pole follows the shaper's value).
    double last = 1.0;
    // Four seconds are about 75 time constants of a 3 Hz one-pole (48000 / (2 pi 3) is some 2546
    // samples), so the remainder is far below 1e-9.
    for (int i = 0; i < 48000 * 4; ++i)
        last = dcBlockedSine (0.3, state, pole, sineMixGain);
    EXPECT_NEAR (last, 0.0, 1e-9);
}

TEST (Shapers, TransformerHpfCornersRiseFromTheStartingCornerAndStayFarBelowNyquist)
{
    EXPECT_EQ (transformerHpfCutoff (0.0f), defaultDcCutoffHz);
    for (int setting = 1; setting <= 4; ++setting)
        EXPECT_GT (transformerHpfCutoff ((float) setting), transformerHpfCutoff ((float) setting - 1.0f));
    EXPECT_LT (transformerHpfCutoff (4.0f), 0.5 * 88200.0);
    // Settings outside 0 to 4 are clamped to the nearer end.
    EXPECT_EQ (transformerHpfCutoff (-3.0f), transformerHpfCutoff (0.0f));
    EXPECT_EQ (transformerHpfCutoff (9.0f), transformerHpfCutoff (4.0f));
}
