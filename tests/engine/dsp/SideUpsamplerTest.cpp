/*
 * Checks the upsampler that raises two side channels by a factor of 1, 2 or 4, and its option to
 * step the detector's filters during the same pass. The order of use is prepare, warmUp, then
 * process block by block, with the outputs read before the next block replaces them. Filter
 * history carries over between blocks, so the tests feed long signals in uneven block lengths and
 * join the results. Different processing paths run on fresh objects with identical input and are
 * then compared.
 */
#include "engine/dsp/SideUpsampler.h"

#include "engine/dsp/DspReference.h"
#include "engine/dsp/HalfbandPhaseFilter.h"
#include "engine/dsp/SidechainEq.h"
#include "engine/dsp/SidechainFilterRun.h"
#include "engine/dsp/SidechainHighPass.h"
#include "engine/simd/InstructionSets.h"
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
    // These are pointer comparisons: at factor 1 nothing is copied, so the outputs stay valid just
    // as long as the caller's buffers.
    EXPECT_EQ (side.getOutput (0), a.data());
    EXPECT_EQ (side.getOutput (1), b.data());

    // With a channel count of 1 the second pointer is ignored, even though it still points at b.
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
        // Warming up with the constants fills the filter history as if they had been playing
        // already. Without it the first outputs would show the filter's onset and miss the
        // tolerance.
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
        // The level jumps every 250 samples between 2 and one millionth, so a quiet stretch
        // follows a loud one while the filters still hold loud history. The constant offsets keep
        // a steady part in the signal.
        const double level = (i / 250) % 2 == 0 ? 2.0 : 1.0e-6;
        a[i] = level * dist (rng) - 0.1;
        b[i] = level * dist (rng) + 0.2;
    }

    // No length exceeds the 48 given to prepare. The seven lengths add up to 186, so 1500 samples
    // take eight rounds (1488) and a final block of 12.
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
                    // The reference path is in force while the Scope object lives. The inner
                    // braces end it after the warm-up, so that each block below chooses its own
                    // path.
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
                    // The alternating variant uses the reference on even blocks. As the list has
                    // seven lengths, an odd number, each length meets both paths in turn.
                    if (variant == 1 || (variant == 2 && block % 2 == 0))
                        reference.emplace();
                    const double* in[2] = { a.data() + start, b.data() + start };
                    side.process (in, channels, n);
                    // Both outputs are collected for mono input too, where they must carry the one
                    // upsampled channel.
                    for (int ch = 0; ch < 2; ++ch)
                        out[variant][ch].insert (out[variant][ch].end(), side.getOutput (ch),
                                                 side.getOutput (ch) + (size_t) n * (size_t) factor);
                    start += (size_t) n;
                }
            }
            // Variant 1, the pure reference, is the yardstick; the optimised and the alternating
            // runs are both held to it.
            for (int ch = 0; ch < 2; ++ch)
                for (int variant : { 0, 2 })
                {
                    ASSERT_EQ (out[variant][ch].size(), out[1][ch].size());
                    if (! HalfbandStereoBlock::fusedKernelAvailable())
                    {
                        // Comparing bytes is stricter than comparing values: even 0.0 and -0.0
                        // would count as different.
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

// The detector's filters stepped inside the kernels (where the width's kernel can take them: the
// fused 256-bit one) give the samples and the state of running them before the upsampling, bit for
// bit, and leave the upsampled signal as it is; elsewhere the run is left for the caller, untouched.
// Every filter count, both factors, block lengths around the kernel's blocks of six, mono and stereo.
TEST (SideUpsampler, StepsTheDetectorFiltersInItsKernelsWithTheSameSamples)
{
    constexpr int largest = 97;
    std::mt19937 rng (5);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    std::vector<double> dryA (1400), dryB (1400), detA (1400), detB (1400);
    for (size_t i = 0; i < dryA.size(); ++i)
    {
        // The level drops to 1e-9 every other 300 samples, so small rounding differences in the
        // filter state are not hidden under a loud signal.
        const double level = (i / 300) % 2 == 0 ? 1.0 : 1.0e-9;
        dryA[i] = level * dist (rng);
        dryB[i] = level * dist (rng);
        detA[i] = level * dist (rng);
        detB[i] = level * dist (rng);
    }
    struct Bands
    {
        bool on1, on2;
        int type1, type2; // 0 and 1: one filter each, 2: two
    };
    // The band filters in these sets number 0, 1, 2, 3 and 4: a band that is off adds none, and
    // type 2 adds two. The high-pass is passed along in each case.
    const Bands bandSets[] = { { false, false, 0, 0 }, { true, false, 1, 0 }, { true, true, 0, 0 },
                               { true, true, 2, 0 }, { true, true, 2, 2 } };
    // 5, 6 and 7 lie around one block of six, 12 is two, and 96 and 97 are sixteen blocks without
    // and with a remainder. The lengths add up to 301, so 1400 samples end in a cut-off block of
    // 4.
    const int sizes[] = { 97, 1, 5, 6, 7, 12, 64, 13, 96 };

    for (const auto width : simd::widths)
        for (int factor : { 2, 4 })
            for (int channels : { 2, 1 })
                for (const auto& bands : bandSets)
                {
                    SCOPED_TRACE (testing::Message() << simd::nameOf (width) << ", factor " << factor << ", "
                                                     << channels << " dry channels, types " << bands.type1 << " "
                                                     << bands.type2 << (bands.on2 ? "" : " (one band)"));
                    // The limit lasts for this pass of the loops. It has to be set before the line
                    // below asks for the widest set, and before the upsampler is built.
                    const simd::ScopedLimit limit (width);
                    // Stepping inside the kernels is expected just when a fused kernel exists and
                    // the limit leaves AVX2 as the widest set.
                    const bool steps = HalfbandStereoBlock::fusedKernelAvailable() && simd::widest() == simd::Width::avx2;
                    // 0: the filters first, 1: stepped in the kernels
                    std::vector<double> upsampled[2][2], detector[2][2];
                    for (int variant = 0; variant < 2; ++variant)
                    {
                        const juce::dsp::ProcessSpec spec { 48000.0, (juce::uint32) largest, 2 };
                        // Filters and upsampler are built anew for each variant, so both start
                        // from the same state and a difference can come only from the way the
                        // filters are run.
                        SidechainHighPass highPass;
                        SidechainEq eq;
                        highPass.prepare (spec);
                        eq.prepare (spec);
                        highPass.setCutoff (120.0);
                        eq.updateCoefficients (300.0f, 0.5f, 4000.0f, 0.7f, 0.0f);
                        SideUpsampler side;
                        side.prepare (largest, factor);
                        side.warmUp (dryA[0], dryB[0]);
                        std::vector<double> outA (largest), outB (largest);
                        size_t start = 0;
                        for (int block = 0; start < dryA.size(); ++block)
                        {
                            const int n = (int) std::min<size_t> ((size_t) sizes[block % 9], dryA.size() - start);
                            // The detector signal has two channels throughout, whatever the number
                            // of dry channels, so a mono dry block must still step both detector
                            // channels.
                            const double* from[2] = { detA.data() + start, detB.data() + start };
                            double* to[2] = { outA.data(), outB.data() };
                            const juce::dsp::AudioBlock<const double> source (from, 2, (size_t) n);
                            const juce::dsp::AudioBlock<double> target (to, 2, (size_t) n);
                            const double* dry[2] = { dryA.data() + start, dryB.data() + start };
                            if (variant == 0)
                            {
                                // The plain order: the whole detector block is filtered before the
                                // upsampler sees the dry signal.
                                eq.processAfter (highPass, 1, source, target, bands.on1, bands.type1, bands.on2,
                                                 bands.type2);
                                side.process (dry, channels, n);
                            }
                            else
                            {
                                SidechainFilterRun run;
                                // This readies the same filters and buffers without finishing the
                                // work; the run then goes to process, which may step it alongside
                                // the upsampling.
                                ASSERT_TRUE (eq.beginRunAfter (highPass, 1, source, target, bands.on1, bands.type1,
                                                               bands.on2, bands.type2, run));
                                side.process (dry, channels, n, nullptr, nullptr, &run);
                                // done counts the samples already stepped. It must be the whole
                                // block or nothing, including the remainder beyond the last group
                                // of six.
                                ASSERT_EQ (run.done, steps ? n : 0) << "block " << block;
                                // finish has to come before outA and outB are read and before the
                                // next block begins: where done is 0, the filtering is still to be
                                // completed here.
                                run.finish();
                            }
                            for (int ch = 0; ch < 2; ++ch)
                            {
                                upsampled[variant][ch].insert (upsampled[variant][ch].end(), side.getOutput (ch),
                                                               side.getOutput (ch) + (size_t) n * (size_t) factor);
                                const auto& out = ch == 0 ? outA : outB;
                                // The buffers hold 97 samples and are reused, so just the first n
                                // belong to this block.
                                detector[variant][ch].insert (detector[variant][ch].end(), out.begin(),
                                                              out.begin() + n);
                            }
                            start += (size_t) n;
                        }
                    }
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        ASSERT_EQ (detector[1][ch].size(), detector[0][ch].size());
                        // Filter state is not compared directly. A wrong state at the end of one
                        // block would change the samples of the next, which this comparison
                        // covers.
                        EXPECT_EQ (std::memcmp (detector[1][ch].data(), detector[0][ch].data(),
                                                sizeof (double) * detector[0][ch].size()),
                                   0)
                            << "detector channel " << ch;
                        ASSERT_EQ (upsampled[1][ch].size(), upsampled[0][ch].size());
                        // Carrying the filters along must not alter the dry path by a single bit.
                        EXPECT_EQ (std::memcmp (upsampled[1][ch].data(), upsampled[0][ch].data(),
                                                sizeof (double) * upsampled[0][ch].size()),
                                   0)
                            << "upsampled channel " << ch;
                    }
                }
}
