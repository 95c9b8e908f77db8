/*
 * Pins down the shaping functions: the cubic soft clipper, the sine shaper with its DC blocker,
 * and the high-pass corner per transformer setting. The scalar functions are checked first by
 * their properties, such as symmetry, limits and rest value. The vector forms are then compared
 * lane by lane with those scalar functions, so a change to a scalar curve moves the expectation
 * for its vector form too.
 */
#include "engine/dsp/Shapers.h"
#include "engine/simd/InstructionSets.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

TEST (Shapers, SoftClipCubicIsOddSaturatesAtOneAndStartsWithSlope3375)
{
    EXPECT_EQ (softClipCubic (0.0), 0.0);
    for (double v : { 1.0, 1.5, 40.0 })
    {
        EXPECT_DOUBLE_EQ (softClipCubic (v), 1.0);
        EXPECT_DOUBLE_EQ (softClipCubic (-v), -1.0);
    }
    // The secant from 0 to 1e-6 stands in for the slope at the origin.
    EXPECT_NEAR (softClipCubic (1e-6) / 1e-6, 3.375, 1e-6);
    double previous = -1.0;
    // Sweeping upwards checks odd symmetry and that the curve never falls; previous starts at -1,
    // the lower limit.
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
    // The state starts at the shaper's value for input 0, so there is no offset to remove. Any
    // other start would be heard as a decaying offset.
    double state = sineShaperRest;
    for (int i = 0; i < 100; ++i)
        ASSERT_NEAR (dcBlockedSine (0.0, state, pole, sineMixGain), 0.0, 1e-15);

    // A constant input settles to no output (the one-pole follows the shaper's value).
    double last = 1.0;
    // Four seconds at 48 kHz give the one-pole time to settle.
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
    // Settings outside 0 to 4 are held at the nearer end.
    EXPECT_EQ (transformerHpfCutoff (-3.0f), transformerHpfCutoff (0.0f));
    EXPECT_EQ (transformerHpfCutoff (9.0f), transformerHpfCutoff (4.0f));
}

// The block forms of the sine chain (both where the processor has AVX2) against sineShaper:
// rounding-level differences, the rest value exactly at 0, NaN where sineShaper gives NaN.
TEST (Shapers, SineShapeBlocksMatchTheSineChain)
{
    // The widest form goes in last, because forms.back() is taken as the one the picker must
    // return.
    std::vector<shapers::SineShapeBlock> forms { shapers::sineShapeBlockSse2 };
#if Z47_X86
    if (simd::has (simd::Width::avx2))
        forms.push_back (shapers::sineShapeBlockAvx2);
#endif
    EXPECT_EQ (shapers::pickSineShapeBlock(), forms.back());

    std::vector<double> inputs;
    // An integer counter makes the middle input exactly 0.0, which the test for the exact rest
    // value depends on.
    for (int i = -40000; i <= 40000; ++i)
        inputs.push_back (i * 1e-4); // -4 .. 4, zero included
    for (double x : { 1e-300, -1e-12, 2.0, -2.0, 2.0000001, 7.5, -130.0, 1e6 })
        inputs.push_back (x);
    inputs.push_back (std::numeric_limits<double>::quiet_NaN());
    inputs.push_back (std::numeric_limits<double>::infinity());
    inputs.push_back (0.5); // makes the count odd: the last pair stands alone

    for (auto form : forms)
    {
        std::vector<__m128d> v;
        // _mm_set_pd takes the high lane first: pair i has input i in the low lane and the
        // mirrored input in the high lane. Each input thus passes through both lanes, next to a
        // different partner.
        for (size_t i = 0; i < inputs.size(); ++i)
            v.push_back (_mm_set_pd (inputs[inputs.size() - 1 - i], inputs[i]));
        form (v.data(), (int) v.size());
        for (size_t i = 0; i < inputs.size(); ++i)
        {
            alignas (16) double lanes[2];
            _mm_store_pd (lanes, v[i]);
            const std::pair<double, double> checks[] = { { inputs[i], lanes[0] }, { inputs[inputs.size() - 1 - i], lanes[1] } };
            for (const auto& [x, y] : checks)
            {
                // NaN has to be handled first, since it compares unequal to everything and would
                // fail a tolerance check.
                const double expected = sineShaper (x);
                if (std::isnan (expected))
                    ASSERT_TRUE (std::isnan (y)) << x;
                else if (x == 0.0)
                    ASSERT_EQ (y, sineShaperRest);
                else
                    ASSERT_NEAR (y, expected, 4e-15) << x;
            }
        }
    }
    for (double x : inputs)
        if (! std::isnan (sineShaper (x)))
            ASSERT_NEAR (shapers::sineShaper (x), sineShaper (x), 4e-15) << x;
    EXPECT_EQ (shapers::sineShaper (0.0), sineShaperRest);
}

TEST (Shapers, TwoLaneSoftClipMatchesTheScalarOne)
{
    for (double v = -3.0; v <= 3.0; v += 0.001)
    {
        alignas (16) double lanes[2];
        _mm_store_pd (lanes, shapers::softClipCubic (_mm_set_pd (-v, v)));
        ASSERT_NEAR (lanes[0], softClipCubic (v), 1e-15) << v;
        ASSERT_NEAR (lanes[1], softClipCubic (-v), 1e-15) << v;
    }
    alignas (16) double lanes[2];
    // The NaN sits beside an ordinary value, which shows that it does not spread to the other
    // lane.
    _mm_store_pd (lanes, shapers::softClipCubic (_mm_set_pd (std::numeric_limits<double>::quiet_NaN(), 40.0)));
    EXPECT_EQ (lanes[0], 1.0);
    EXPECT_TRUE (std::isnan (lanes[1])) << "NaN passes as with std::clamp";
}
