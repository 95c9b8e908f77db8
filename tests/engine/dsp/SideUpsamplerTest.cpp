#include "engine/dsp/SideUpsampler.h"

#include "engine/dsp/DspReference.h"
#include "engine/dsp/HalfbandPhaseFilter.h"
#include "engine/ReferencePathSignals.h"
#include "engine/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

TEST (SideUpsampler, AtFactor1TheOutputsAreTheInputsAndAMonoBlockFeedsBoth)
{
    SideUpsampler side;
    side.prepare (32, 1);
    std::vector<double> a (32, 1.0), b (32, 2.0);
    const double* stereo[2] = { a.data(), b.data() };
    side.process (stereo, 2, 32);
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

// With the SSE2 or AVX2 kernel the same sums in the same order as the per-sample reference, so the
// outputs agree bit for bit; with a fused kernel (where the processor has FMA) within rounding,
// below -250 dB of the signal. The two paths share the rings, so they can alternate block by block.
TEST (SideUpsampler, OptimisedPathMatchesTheReferenceAndCanSwitchAtAnyBlock)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    std::vector<double> a (1500), b (1500);
    for (size_t i = 0; i < a.size(); ++i)
    {
        const double level = (i / 250) % 2 == 0 ? 2.0 : 1.0e-6;
        a[i] = level * dist (rng) - 0.1;
        b[i] = level * dist (rng) + 0.2;
    }

    const int sizes[] = { 48, 1, 31, 48, 2, 47, 9 };
    for (int factor : { 2, 4 })
        for (int channels : { 2, 1 })
        {
            SCOPED_TRACE (testing::Message() << "factor " << factor << " channels " << channels);
            // 0: optimised, 1: reference, 2: alternating
            std::vector<double> out[3][2];
            for (int variant = 0; variant < 3; ++variant)
            {
                SideUpsampler side;
                side.prepare (48, factor);
                {
                    std::optional<dspReference::Scope> reference;
                    if (variant == 1)
                        reference.emplace();
                    side.warmUp (a[0], b[0]);
                }
                size_t start = 0;
                for (int block = 0; start < a.size(); ++block)
                {
                    const int n = (int) std::min<size_t> ((size_t) sizes[block % 7], a.size() - start);
                    std::optional<dspReference::Scope> reference;
                    if (variant == 1 || (variant == 2 && block % 2 == 0))
                        reference.emplace();
                    const double* in[2] = { a.data() + start, b.data() + start };
                    side.process (in, channels, n);
                    for (int ch = 0; ch < 2; ++ch)
                        out[variant][ch].insert (out[variant][ch].end(), side.getOutput (ch),
                                                 side.getOutput (ch) + (size_t) n * (size_t) factor);
                    start += (size_t) n;
                }
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int variant : { 0, 2 })
                {
                    ASSERT_EQ (out[variant][ch].size(), out[1][ch].size());
                    if (! HalfbandStereoBlock::fusedKernelAvailable())
                    {
                        EXPECT_EQ (std::memcmp (out[variant][ch].data(), out[1][ch].data(),
                                                sizeof (double) * out[1][ch].size()),
                                   0)
                            << "variant " << variant << " channel " << ch;
                    }
                    else
                    {
                        EXPECT_LT (referencepath::differenceDb (out[variant][ch], out[1][ch]), -250.0)
                            << "variant " << variant << " channel " << ch;
                    }
                }
        }
}
