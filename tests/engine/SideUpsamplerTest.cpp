/*
 * Checks that the side signal reaches both outputs at the oversampled rate, that factor 1 passes
 * the caller's own pointers through, and that a mono block serves both sides.
 */
#include "engine/SideUpsampler.h"

#include "engine/TestSignals.h"

#include <gtest/gtest.h>

#include <vector>

TEST (SideUpsampler, AtFactor1TheOutputsAreTheInputsAndAMonoBlockFeedsBoth)
{
    SideUpsampler side;
    side.prepare (32, 1);
    std::vector<double> a (32, 1.0), b (32, 2.0);
    const double* stereo[2] = { a.data(), b.data() };
    side.process (stereo, 2, 32);
    // Comparing addresses rather than samples proves that nothing is copied at factor 1, so the
    // input must stay alive while the outputs are read.
    EXPECT_EQ (side.getOutput (0), a.data());
    EXPECT_EQ (side.getOutput (1), b.data());

    side.process (stereo, 1, 32);
    EXPECT_EQ (side.getOutput (0), a.data());
    EXPECT_EQ (side.getOutput (1), a.data());
}

TEST (SideUpsampler, UpsamplesByTheFactorAndSettlesOnAConstantInWarmUp)
{
    for (int factor : { 2, 4 })
    {
        SCOPED_TRACE (factor);
        SideUpsampler side;
        side.prepare (64, factor);
        // Warming up on the very values that follow lets the comparison begin at output sample 0,
        // without skipping a filter start-up.
        side.warmUp (0.4, -0.2);
        std::vector<double> a (64, 0.4), b (64, -0.2);
        const double* channels[2] = { a.data(), b.data() };
        side.process (channels, 2, 64);
        for (int i = 0; i < 64 * factor; ++i)
        {
            ASSERT_NEAR (side.getOutput (0)[i], 0.4, 1e-5) << i;
            ASSERT_NEAR (side.getOutput (1)[i], -0.2, 1e-5) << i;
        }

        // a mono block: both outputs are the one upsampled channel
        side.process (channels, 1, 64);
        EXPECT_EQ (side.getOutput (0), side.getOutput (1));
    }
}
