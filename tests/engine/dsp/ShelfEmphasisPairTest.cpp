/*
 * Checks a pair of shelving filters, emphasis and its exact inverse, de-emphasis. The coefficients
 * are first judged by the magnitude response computed from them, then the round trip is run on
 * noise, and last the two-lane block calls are held to the per-sample calls. Filter state is kept
 * per channel and per direction, so two instances agree only if both receive the same sequence of
 * calls.
 */
#include "engine/dsp/ShelfEmphasisPair.h"

#include "engine/ToneTestSignals.h"

#include <gtest/gtest.h>

#include <complex>
#include <random>

namespace
{
double magnitude (const ShelfEmphasisPair::Biquad& f, double frequencyHz, double rate)
{
    // This is the inverse of the usual z on the unit circle, a delay of one sample, so the b and a
    // coefficients multiply its rising powers. The leading denominator coefficient is taken as 1.
    const auto z = std::polar (1.0, -2.0 * tonetest::pi * frequencyHz / rate);
    return std::abs ((f.b0 + f.b1 * z + f.b2 * z * z) / (1.0 + f.a1 * z + f.a2 * z * z));
}
} // namespace

TEST (ShelfEmphasisPair, EmphasisCutsTwelveDecibelsBelow150Hz)
{
    for (double rate : { 88200.0, 192000.0 })
    {
        ShelfEmphasisPair pair;
        pair.prepare (rate, 150.0, -12.0);
        EXPECT_NEAR (tonetest::toDb (magnitude (pair.emphasisFilter(), 5.0, rate)), -12.0, 0.05);
        // At the shelf's corner the gain is half the shelf in decibels: -12 / 2 = -6.
        EXPECT_NEAR (tonetest::toDb (magnitude (pair.emphasisFilter(), 150.0, rate)), -6.0, 0.05);
        EXPECT_NEAR (tonetest::toDb (magnitude (pair.emphasisFilter(), 8000.0, rate)), 0.0, 0.05);
        // The responses are reciprocal, so their product is 1 at any frequency, for example 0.25
        // times 4.
        for (double f : { 5.0, 150.0, 8000.0 })
            EXPECT_NEAR (magnitude (pair.emphasisFilter(), f, rate) * magnitude (pair.deEmphasisFilter(), f, rate), 1.0, 1e-10);
    }
}

TEST (ShelfEmphasisPair, DeEmphasisUndoesEmphasisSampleBySample)
{
    ShelfEmphasisPair pair;
    pair.prepare (192000.0, 150.0, -12.0);
    std::mt19937 random (3);
    std::uniform_real_distribution<double> sample (-1.0, 1.0);
    for (int i = 0; i < 200000; ++i)
    {
        const double x = sample (random), x2 = 0.5 * x;
        // The inner call must run first, and both must use the same channel index. The other
        // channel gets half the level, so mixed-up state would show as an error.
        ASSERT_NEAR (pair.deEmphasis (pair.emphasis (x, 0), 0), x, 1e-10) << i;
        ASSERT_NEAR (pair.deEmphasis (pair.emphasis (x2, 1), 1), x2, 1e-10) << i;
    }
}

TEST (ShelfEmphasisPair, BothChannelsAtOnceGiveTheSameSamplesAsOneAtATime)
{
    ShelfEmphasisPair single, paired;
    single.prepare (192000.0, 150.0, -12.0);
    paired.prepare (192000.0, 150.0, -12.0);
    std::mt19937 random (9);
    std::uniform_real_distribution<double> sample (-2.0, 2.0);
    // The second stereo pass follows a mono one, so it would fail if mono processing had disturbed
    // the right channel's state.
    for (bool stereo : { true, false, true })
    {
        for (int block = 0; block < 50; ++block)
        {
            __m128d data[67];
            double left[67], right[67];
            for (int i = 0; i < 67; ++i)
            {
                left[i] = sample (random);
                right[i] = sample (random);
                // The left sample goes in the low lane; for mono it fills both lanes.
                data[i] = _mm_set_pd (stereo ? right[i] : left[i], left[i]);
            }
            if (block % 2 == 0)
                paired.emphasisPairs (data, 67, stereo);
            else
                paired.deEmphasisPairs (data, 67, stereo);
            for (int i = 0; i < 67; ++i)
            {
                // The single instance must advance through the same samples in the same direction
                // as the paired one, or the states drift apart. Right is stepped just for stereo
                // blocks, for the same reason.
                const double expectedLeft = block % 2 == 0 ? single.emphasis (left[i], 0) : single.deEmphasis (left[i], 0);
                alignas (16) double lanes[2];
                _mm_store_pd (lanes, data[i]);
                ASSERT_EQ (lanes[0], expectedLeft) << block << " " << i;
                if (stereo)
                {
                    const double expectedRight = block % 2 == 0 ? single.emphasis (right[i], 1) : single.deEmphasis (right[i], 1);
                    ASSERT_EQ (lanes[1], expectedRight) << block << " " << i;
                }
            }
        }
        // Mono leaves the right channel's state as it was.
        EXPECT_EQ (paired.emphasisFilter().s1, single.emphasisFilter().s1);
        EXPECT_EQ (paired.deEmphasisFilter().s2, single.deEmphasisFilter().s2);
    }
}
