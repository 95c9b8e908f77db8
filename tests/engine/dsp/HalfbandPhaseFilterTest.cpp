/*
 * Tests half-band filtering from the design up to the block kernels. The Kaiser design supplies
 * the taps, the up stage splits them into two phase filters, and the per-sample calls are checked
 * against plain convolution and a fixed output rhythm. Those per-sample stages then serve as the
 * reference for HalfbandStereoBlock, which runs stages of the same design over interleaved stereo
 * blocks. Kernels that are not fused must match it bit for bit, while fused ones are judged by the
 * energy of the difference. The last test compares a kernel only with itself under different block
 * cuts.
 */
#include "engine/dsp/HalfbandPhaseFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

TEST (HalfbandDesign, BesselI0MatchesReferenceValues)
{
    EXPECT_DOUBLE_EQ (besselI0 (0.0), 1.0);
    EXPECT_NEAR (besselI0 (1.0), 1.2660658777520082, 1e-15);
    EXPECT_NEAR (besselI0 (10.0) / 2815.716628466254, 1.0, 1e-14);
}

TEST (HalfbandDesign, KaiserHalfbandHasUnitCentreZeroEvenTapsAndSymmetry)
{
    for (int count : { 199, 97, 49 })
    {
        SCOPED_TRACE (count);
        const auto taps = designKaiserHalfband (count, 10.0);
        ASSERT_EQ ((int) taps.size(), count);
        const int c = (count - 1) / 2;
        EXPECT_DOUBLE_EQ (taps[(size_t) c], 0.5);
        // window is 1/I0(beta) at the ends
        EXPECT_NEAR (taps[0], std::sin (-c * M_PI / 2) / (-c * M_PI) / besselI0 (10.0), 1e-18);

        double sum = 0.0;
        for (int i = -c; i <= c; ++i)
        {
            const double h = taps[(size_t) (c + i)];
            sum += h;
            // Even offsets must be exactly zero, not just small, because that is what reduces one
            // phase to a single tap.
            if (i != 0 && i % 2 == 0)
            {
                EXPECT_EQ (h, 0.0) << i;
            }
            EXPECT_NEAR (h, taps[(size_t) (c - i)], 1e-15);
        }
        EXPECT_NEAR (sum, 1.0, 1e-5); // pass-band gain at DC
    }
}

TEST (HalfbandDesign, ThePhaseHoldingTheCentreIsASingleTapAndTheOtherIsSymmetric)
{
    struct Case
    {
        int count;
        bool centreInPhase1;
    };
    // Even-numbered taps go to phase 0 and odd-numbered ones to phase 1, so the centre decides
    // which phase is sparse: index 99 of 199 taps is odd, while 48 of 97 and 24 of 49 are even.
    for (const Case& c : { Case { 199, true }, Case { 97, false }, Case { 49, false } })
    {
        SCOPED_TRACE (c.count);
        HalfbandUpStage stage;
        stage.setDesign (designKaiserHalfband (c.count, 10.0));
        const HalfbandPhaseFilter& single = c.centreInPhase1 ? stage.phase1 : stage.phase0;
        const HalfbandPhaseFilter& dense = c.centreInPhase1 ? stage.phase0 : stage.phase1;
        EXPECT_TRUE (single.isSingleTap());
        EXPECT_FALSE (dense.isSingleTap());
        EXPECT_TRUE (dense.isSymmetric());

        // the single tap is the centre doubled: a pure delay with gain 1
        HalfbandPhaseFilter copy = single;
        copy.reset();
        // Within its phase the centre sits at half its index, rounded down: 99 gives 49, 48 gives
        // 24 and 24 gives 12, the same as (count - 1) / 4.
        const int delay = (c.count - 1) / 4;
        std::vector<double> out;
        for (int i = 0; i < 3 * delay + 3; ++i)
            out.push_back (copy.step (i == 0 ? 1.0 : 0.0));
        for (int i = 0; i < (int) out.size(); ++i)
            EXPECT_EQ (out[(size_t) i], i == delay ? 1.0 : 0.0) << i;
    }
}

TEST (HalfbandPhaseFilter, StepIsTheDirectConvolutionAcrossRingWraps)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);

    struct Case
    {
        const char* name;
        int count;
        bool symmetric;
    };
    for (const Case& c : { Case { "plain", 13, false }, Case { "symmetric even", 24, true },
                           Case { "symmetric odd", 9, true }, Case { "short symmetric", 6, true } })
    {
        SCOPED_TRACE (c.name);
        std::vector<double> h ((size_t) c.count);
        for (auto& v : h)
            v = dist (rng);
        if (c.symmetric)
            for (int k = 0; k < c.count / 2; ++k)
                h[(size_t) (c.count - 1 - k)] = h[(size_t) k];

        HalfbandPhaseFilter filter;
        filter.setCoefficients (h);
        // Symmetry is reported only above 7 taps, so the mirrored 6-tap case expects false here
        // although its coefficients are symmetric; its output must still match the convolution.
        EXPECT_EQ (filter.isSymmetric(), c.symmetric && c.count > 7);

        std::vector<double> x (200);
        for (auto& v : x)
            v = dist (rng);
        for (int n = 0; n < (int) x.size(); ++n)
        {
            double expected = 0.0;
            // The bound k <= n treats input before the first sample as zero, which is the history
            // a new filter must start with: at n = 2 only h[0], h[1] and h[2] contribute.
            for (int k = 0; k < c.count && k <= n; ++k)
                expected += h[(size_t) k] * x[(size_t) (n - k)];
            ASSERT_NEAR (filter.step (x[(size_t) n]), expected, 1e-12) << n;
        }
    }
}

TEST (HalfbandDownStage, FirstSampleAfterResetGivesAnOutputThenEverySecond)
{
    HalfbandDownStage stage;
    stage.setDesign (designKaiserHalfband (49, 10.0));
    for (int round = 0; round < 2; ++round)
    {
        stage.reset();
        for (int i = 0; i < 10; ++i)
        {
            double y = 0.0;
            EXPECT_EQ (stage.process (1.0, y), i % 2 == 0) << i;
        }
    }
}

namespace
{
// Bit patterns agree, or both are NaN (payloads may differ).
bool sameSample (double a, double b)
{
    return (std::isnan (a) && std::isnan (b)) || std::memcmp (&a, &b, sizeof (double)) == 0;
}

std::vector<double> noiseBurst (std::mt19937& rng, int length, double amplitude)
{
    std::uniform_real_distribution<double> dist (-amplitude, amplitude);
    std::vector<double> x ((size_t) length);
    for (auto& v : x)
        v = dist (rng);
    return x;
}
} // namespace

namespace
{
// Measures a fused kernel against the per-sample path: the energy of the difference over the
// energy of the reference on finite samples; a sample must be non-finite on both sides alike.
struct FusedDifference
{
    double difference = 0.0, signal = 0.0;
    int mismatches = 0;

    void add (double optimised, double reference)
    {
        if (! std::isfinite (optimised) || ! std::isfinite (reference))
        {
            // Two NaNs agree, and so do two infinities of the same sign because they compare
            // equal. A finite value against a non-finite one, NaN against infinity, or opposite
            // infinities count as a mismatch.
            if (! (std::isnan (optimised) && std::isnan (reference)) && optimised != reference)
                ++mismatches;
            return;
        }
        difference += (optimised - reference) * (optimised - reference);
        signal += reference * reference;
    }

    // Zero difference returns -400 to avoid the logarithm of 0 and, with no signal at all, 0 / 0.
    // Otherwise it is an energy ratio: a difference of 1e-30 against a signal of 1 gives -300 dB.
    double db() const { return difference == 0.0 ? -400.0 : 10.0 * std::log10 (difference / signal); }
};
} // namespace

// The SSE2 and AVX2 kernels sum the same products in the same order in every lane, so they are
// not within a bound of the per-sample path but identical to it. The fused kernels reorder the
// sums and fuse the multiply-adds: each output of at most 100 products moves by a few ulps of the
// sum of its products' magnitudes, about -300 dB of the signal, so they stay below -250 dB. Across
// block lengths that are and are not multiples of the unrolled widths, and with per-sample calls
// in between.
TEST (HalfbandStereoBlock, MatchesThePerSampleStagesBitForBitOrWithinTheFusedBound)
{
    using Kernels = HalfbandStereoBlock::Kernels;
    for (Kernels choice : { Kernels::sse2, Kernels::avx2, Kernels::fused, Kernels::best })
        for (int count : { 199, 97, 49, 23 })
        {
            const auto design = designKaiserHalfband (count, 10.0);
            HalfbandUpStage upBlock[2], upSample[2];
            HalfbandDownStage downBlock[2], downSample[2];
            for (int ch = 0; ch < 2; ++ch)
            {
                upBlock[ch].setDesign (design);
                upSample[ch].setDesign (design);
                downBlock[ch].setDesign (design);
                downSample[ch].setDesign (design);
            }
            HalfbandStereoBlock block;
            block.prepare (64, 100, 1, 1, choice);
            SCOPED_TRACE (testing::Message() << "taps " << count << " " << block.kernelName());
            // The block is asked what it runs rather than going by choice, so Kernels::best is
            // held to the rule that fits the kernel it settled on.
            const bool exact = ! block.usesFusedKernel();
            FusedDifference fused;
            // In exact mode this gives the verdict for one sample. In fused mode it only collects
            // and returns true, and the verdict falls after all block lengths have run.
            const auto agree = [&] (double optimised, double reference) {
                if (exact)
                    return sameSample (optimised, reference);
                fused.add (optimised, reference);
                return true;
            };

            std::mt19937 rng ((unsigned) count);
            const int lengths[] = { 64, 1, 7, 33, 2, 17, 64, 9, 3 };
            int round = 0;
            for (int n : lengths)
            {
                SCOPED_TRACE (n);
                // hot, quiet and with a non-finite sample in one round
                auto x0 = noiseBurst (rng, n, round % 3 == 1 ? 1.0e-6 : 4.0);
                auto x1 = noiseBurst (rng, n, round % 3 == 2 ? 1.0e-9 : 1.5);
                // Round 5 has 17 samples, so the infinity lands at index 8 of channel 1 and also
                // enters the filter histories that the next rounds start from.
                if (round == 5)
                    x1[(size_t) n / 2] = std::numeric_limits<double>::infinity();
                // From here on round counts from one, so the per-sample step below follows the
                // second, fourth, sixth and eighth blocks.
                ++round;

                // Samples are interleaved by channel and the middle buffer has twice the rate:
                // input i gives up[4i] and up[4i + 2] for channel 0, up[4i + 1] and up[4i + 3] for
                // channel 1. Input 1 thus fills positions 4 to 7.
                std::vector<double> in ((size_t) n * 2), up ((size_t) n * 4), down ((size_t) n * 2);
                for (int i = 0; i < n; ++i)
                {
                    in[(size_t) (2 * i)] = x0[(size_t) i];
                    in[(size_t) (2 * i + 1)] = x1[(size_t) i];
                }
                block.up (upBlock[0], &upBlock[1], in.data(), n, up.data());
                block.down (downBlock[0], downBlock[1], up.data(), 2 * n, down.data());

                for (int i = 0; i < n; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        double first = 0.0, second = 0.0;
                        upSample[ch].process ((ch == 0 ? x0 : x1)[(size_t) i], first, second);
                        ASSERT_TRUE (agree (up[(size_t) (4 * i + ch)], first)) << i;
                        ASSERT_TRUE (agree (up[(size_t) (4 * i + 2 + ch)], second)) << i;

                        double y = 0.0, unused = 0.0;
                        // The first of the two upsampled samples completes an output and the
                        // second does not, so each pair leaves the down stage ready to output
                        // again.
                        ASSERT_TRUE (downSample[ch].process (first, y));
                        ASSERT_FALSE (downSample[ch].process (second, unused));
                        ASSERT_TRUE (agree (down[(size_t) (2 * i + ch)], y)) << i;
                    }

                // every other round, after a flush, a per-sample step on both sides: the rings
                // are in step
                if (round % 2 == 1)
                    continue;
                block.flush();
                for (int ch = 0; ch < 2; ++ch)
                {
                    double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
                    upBlock[ch].process (0.25, a, b);
                    upSample[ch].process (0.25, c, d);
                    ASSERT_TRUE (agree (a, c) && agree (b, d));
                    // Both upsampled samples go down, although only the first gives an output,
                    // because a single one would leave the stages on the odd step when the next
                    // block begins.
                    double y0 = 0.0, y1 = 0.0;
                    downBlock[ch].process (a, y0);
                    downBlock[ch].process (b, y0);
                    downSample[ch].process (c, y1);
                    downSample[ch].process (d, y1);
                    ASSERT_TRUE (agree (y0, y1));
                }
            }
            if (! exact)
            {
                EXPECT_EQ (fused.mismatches, 0);
                // Without finite signal db() would return -400 and the bound below would pass on
                // nothing, so the signal must be shown to exist.
                EXPECT_GT (fused.signal, 0.0);
                EXPECT_LT (fused.db(), -250.0);
            }
        }
}

// Outputs must not depend on how the host cuts the stream into blocks: a position that falls
// into an unrolled group in one cut and into the remainder in another gets the same value.
TEST (HalfbandStereoBlock, EveryKernelGivesTheSameOutputsWhateverTheBlockLengths)
{
    using Kernels = HalfbandStereoBlock::Kernels;
    for (Kernels choice : { Kernels::sse2, Kernels::avx2, Kernels::fused, Kernels::best })
        for (int count : { 199, 97, 49, 23 })
        {
            const auto design = designKaiserHalfband (count, 10.0);
            std::mt19937 rng ((unsigned) count + 11u);
            const auto input = noiseBurst (rng, 2 * 1500, 2.0);

            std::vector<double> result[3];
            const char* name = "";
            // Each list repeats until 1500 frames are done and the last block is shortened: cuts
            // of 64 end with one of 28, as 23 * 64 = 1472. No cut exceeds the 64 given to prepare.
            const std::vector<int> cuts[3] = { { 64 }, { 7, 64, 3, 61, 13, 1, 8 }, { 48, 16, 17, 33, 15 } };
            for (int variant = 0; variant < 3; ++variant)
            {
                HalfbandUpStage up[2];
                HalfbandDownStage down[2];
                for (int ch = 0; ch < 2; ++ch)
                {
                    up[ch].setDesign (design);
                    down[ch].setDesign (design);
                }
                HalfbandStereoBlock block;
                block.prepare (64, 100, 1, 1, choice);
                name = block.kernelName();
                std::vector<double> upsampled (4 * 64), out (2 * 64);
                for (size_t start = 0, b = 0; start < 1500; ++b)
                {
                    const int n = std::min (cuts[variant][b % cuts[variant].size()], 1500 - (int) start);
                    block.up (up[0], &up[1], input.data() + 2 * start, n, upsampled.data());
                    block.down (down[0], down[1], upsampled.data(), 2 * n, out.data());
                    result[variant].insert (result[variant].end(), out.begin(), out.begin() + 2 * n);
                    start += (size_t) n;
                }
            }
            SCOPED_TRACE (testing::Message() << "taps " << count << " " << name);
            for (int variant = 1; variant < 3; ++variant)
            {
                ASSERT_EQ (result[0].size(), result[variant].size());
                // Fused kernels are held to identical bits here too: they may differ from the
                // per-sample path, but not from themselves.
                EXPECT_EQ (std::memcmp (result[0].data(), result[variant].data(), sizeof (double) * result[0].size()), 0)
                    << "cuts " << variant;
            }
        }
}
