#include "engine/dsp/HalfbandOversampler.h"

#include "engine/dsp/DspReference.h"
#include "engine/ReferencePathSignals.h"
#include "engine/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

namespace
{
struct Gain
{
    double factor = 1.0;
    int calls = 0;

    void apply (double* left, double* right, const double*, const double*, int n)
    {
        ++calls;
        for (int i = 0; i < n; ++i)
        {
            left[i] *= factor;
            if (right != nullptr)
                right[i] *= factor;
        }
    }
};
} // namespace

TEST (HalfbandOversampler, EveryFactorDelaysAnImpulseByItsStageLatencyPlusTheExtraDelay)
{
    struct Case
    {
        int factor, extraDelay, latency;
    };
    for (const Case& c : { Case { 1, 0, 0 }, Case { 1, 7, 7 }, Case { 2, 0, 99 }, Case { 2, 24, 123 },
                           Case { 4, 0, 123 }, Case { 8, 0, 129 }, Case { 8, -5, 129 } })
    {
        SCOPED_TRACE (testing::Message() << "factor " << c.factor << " extra " << c.extraDelay);
        HalfbandOversampler os;
        os.prepare (44100, 128, c.factor, c.extraDelay);
        os.reset();
        EXPECT_EQ (os.getLatency(), c.latency);

        std::vector<double> in (512, 0.0), out0 (512), out1 (512);
        in[3] = 1.0;
        for (int start = 0; start < 512; start += 128)
            os.process (in.data() + start, in.data() + start, out0.data() + start, out1.data() + start, 128);

        for (const auto* out : { &out0, &out1 })
        {
            const auto peak = std::max_element (out->begin(), out->end());
            EXPECT_EQ ((int) (peak - out->begin()), 3 + c.latency);
        }
    }
}

TEST (HalfbandOversampler, BoundMemberCallbacksRunOnTheOversampledBlockInOrder)
{
    for (int factor : { 1, 2, 4 })
    {
        SCOPED_TRACE (factor);
        HalfbandOversampler os;
        os.prepare (48000, 64, factor, 0);
        os.reset();
        os.warmUp (0.0, 0.0);
        Gain half { 0.5 }, triple { 3.0 };
        os.setCallbacks (CoreCallback::bind<&Gain::apply> (half), CoreCallback::bind<&Gain::apply> (triple));

        const auto x = testsignals::sine (1000.0, 48000, 64, 0.2);
        std::vector<double> out0 (64), out1 (64);
        EXPECT_EQ (os.process (x.data(), nullptr, out0.data(), out1.data(), 64), 64);
        EXPECT_EQ (half.calls, 1);
        EXPECT_EQ (triple.calls, 1);

        const int latency = os.getLatency();
        for (int i = latency + 4; i < 64; ++i)
            EXPECT_NEAR (out0[(size_t) i], 1.5 * x[(size_t) (i - latency)], 1e-4);
    }
}

namespace
{
// A level-dependent callback, so a difference in the upsampled signal would not cancel out.
struct Shaper
{
    void apply (double* left, double* right, const double*, const double*, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            left[i] = left[i] / (1.0 + std::abs (left[i]));
            if (right != nullptr)
                right[i] = 0.5 * right[i] + 0.1 * right[i] * right[i];
        }
    }
};

std::vector<double> hotAndQuiet (unsigned seed, int length)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    std::vector<double> x ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        const double level = (i / 300) % 3 == 0 ? 3.0 : (i / 300) % 3 == 1 ? 1.0e-7 : 0.3;
        x[(size_t) i] = level * dist (rng) + 0.05; // with some DC for the warm-up
    }
    return x;
}

bool sameBits (const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), sizeof (double) * a.size()) == 0;
}
} // namespace

namespace
{
// With the SSE2 or AVX2 kernel the block path computes every filter output as the same sums in
// the same order as the per-sample reference, so the whole oversampler agrees bit for bit (a
// tighter bound than a level); with a fused kernel (where the processor has FMA) the filter sums
// differ by rounding only, below -250 dB of the signal. Whichever path ran the blocks before:
// both keep their state in the same rings.
void expectOptimisedPathMatchesTheReference()
{
    struct Case
    {
        int factor, extraDelay;
        bool stereo;
    };
    const int sizes[] = { 64, 1, 37, 64, 2, 63, 5, 64, 64, 17 };
    for (const Case& c : { Case { 2, 0, true }, Case { 4, 0, true }, Case { 8, 0, true }, Case { 4, 0, false },
                           Case { 2, 24, true }, Case { 1, 5, true } })
    {
        SCOPED_TRACE (testing::Message() << "factor " << c.factor << (c.stereo ? " stereo" : " mono"));
        const auto left = hotAndQuiet (1, 2000);
        const auto right = hotAndQuiet (2, 2000);

        // 0: optimised only, 1: reference only, 2: alternating per block
        std::vector<double> out[3][2];
        for (int variant = 0; variant < 3; ++variant)
        {
            HalfbandOversampler os;
            Shaper shaper;
            os.prepare (48000, 64, c.factor, c.extraDelay);
            os.setCallbacks (CoreCallback::bind<&Shaper::apply> (shaper), CoreCallback::bind<&Shaper::apply> (shaper));
            os.reset();
            {
                std::optional<dspReference::Scope> reference;
                if (variant == 1)
                    reference.emplace();
                os.warmUp (left[0], c.stereo ? right[0] : left[0]);
            }

            out[variant][0].assign (left.size(), 0.0);
            out[variant][1].assign (left.size(), 0.0);
            size_t start = 0;
            for (int b = 0; start < left.size(); ++b)
            {
                const int n = (int) std::min<size_t> ((size_t) sizes[b % 10], left.size() - start);
                std::optional<dspReference::Scope> reference;
                if (variant == 1 || (variant == 2 && b % 2 == 1))
                    reference.emplace();
                EXPECT_EQ (os.process (left.data() + start, c.stereo ? right.data() + start : nullptr,
                                       out[variant][0].data() + start, out[variant][1].data() + start, n),
                           n);
                start += (size_t) n;
            }
        }

        EXPECT_GT (testsignals::rms (out[1][0], 0, 2000), 0.1);
        const bool exact = c.factor == 1 || ! HalfbandStereoBlock::fusedKernelAvailable();
        for (int ch = 0; ch < 2; ++ch)
            for (int variant : { 0, 2 })
            {
                if (exact)
                {
                    EXPECT_TRUE (sameBits (out[variant][ch], out[1][ch])) << "variant " << variant << " channel " << ch;
                }
                else
                {
                    EXPECT_LT (referencepath::differenceDb (out[variant][ch], out[1][ch]), -250.0)
                        << "variant " << variant << " channel " << ch;
                }
            }
    }
}
} // namespace

TEST (HalfbandOversampler, OptimisedPathMatchesTheReferenceAndCanSwitchAtAnyBlock)
{
    expectOptimisedPathMatchesTheReference();
}

// Each width's kernels, the 256-bit fused ones with the single-tap phase of every up and down
// stage taken in the same pass among them, over block lengths that leave every rest of their
// position groups.
TEST (HalfbandOversampler, EveryWidthsKernelsMatchTheReference)
{
    referencepath::underEveryWidth ([] (simd::Width width) {
        SCOPED_TRACE (simd::nameOf (width));
        expectOptimisedPathMatchesTheReference();
    });
}
