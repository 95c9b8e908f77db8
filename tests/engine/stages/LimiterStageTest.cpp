/*
 * Drives LimiterStage with 700 Hz sines and checks its output level, switching, fading, chunking,
 * allocations and agreement with the reference path. Audio blocks are sized in oversampled
 * samples, while the chunk description passed to process() (first chunk, targets held, offset,
 * block length) counts base-rate samples. Rig feeds the same input to a stage and to a separate
 * DynamicsPair, so the expected output can be built from the dry and the fully limited signal.
 * Stage and pair both carry state from block to block, so the order of the calls within a test is
 * part of what it checks.
 */
#include "engine/stages/LimiterStage.h"

#include "engine/dsp/DspReference.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace
{
constexpr double baseRate = 48000.0;
constexpr int factor = 2;
constexpr double rate = baseRate * factor;
constexpr int blockBase = 480;              // base-rate samples per host block
constexpr int blockOs = blockBase * factor; // oversampled samples per host block
// Two host blocks exactly: 0.02 * 96000 = 1920 = 2 * 960.
constexpr int fadeLength = 1920;            // 20 ms at the oversampled rate

// start is the absolute index of the first sample, so blocks made with start advanced by n join
// without a phase jump.
std::vector<double> sine (int n, double amplitude, int start = 0)
{
    std::vector<double> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = amplitude * std::sin (2.0 * M_PI * 700.0 * (start + i) / rate);
    return x;
}

// Peak from index from onwards, which lets a caller leave out the attack. A silent or empty range
// gives minus infinity.
double peakDb (const std::vector<double>& x, size_t from)
{
    double peak = 0.0;
    for (auto i = from; i < x.size(); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return 20.0 * std::log10 (peak);
}

struct Rig
{
    explicit Rig (double threshold = -6.0)
    {
        limiter.prepare ({ rate, (juce::uint32) blockOs, 1 }, factor);
        limiter.pair.setThreshold (threshold);
        reference.prepare ({ rate, (juce::uint32) blockOs, 1 });
        reference.setThreshold (threshold);
    }

    // One host block as one chunk; returns the input, leaves the output in out and the fully
    // limited signal (a second pair fed the same input) in limited.
    void block (bool on, bool referenceRuns = true, bool firstChunk = true)
    {
        in = sine (blockOs, 2.0, position);
        out = in;
        limited = in;
        limiter.process (block (out), on, { firstChunk, false, 0, blockBase });
        // When this is skipped, limited stays a plain copy of the input and the reference keeps
        // its earlier state. The tests skip it while the stage is off, so that the reference meets
        // its first limited block as freshly prepared.
        if (referenceRuns)
            reference.process (block (limited));
        position += blockOs;
    }

    // The returned block refers to the shared channel slot and to the samples of x, without
    // copying them. The next call redirects the slot, so use each block before making another.
    static juce::dsp::AudioBlock<double> block (std::vector<double>& x)
    {
        channel[0] = x.data();
        return juce::dsp::AudioBlock<double> (channel, 1, x.size());
    }

    // Static because AudioBlock keeps the pointer to this array; a local one would be gone once
    // block() returns.
    static inline double* channel[1] {};
    LimiterStage limiter;
    DynamicsPair reference;
    std::vector<double> in, out, limited;
    int position = 0;
};
} // namespace

TEST (LimiterStage, OutputPeakStaysWithinAThousandthOfTheExcessAboveTheThreshold)
{
    struct Case
    {
        double threshold, amplitude;
    };
    // Every amplitude lies above its threshold, so there is always an excess to limit. For the
    // first case it is 6.02 + 6 = 12.02 dB, which allows the output about 0.012 dB above -6.
    for (const auto& c : { Case { -6.0, 2.0 }, Case { -18.0, 1.0 }, Case { 0.0, 4.0 }, Case { -12.0, 0.5 } })
    {
        LimiterStage limiter;
        limiter.prepare ({ rate, 96000, 1 }, factor);
        limiter.pair.setThreshold (c.threshold);
        auto x = sine (96000, c.amplitude);
        double* channels[] = { x.data() };
        limiter.process (juce::dsp::AudioBlock<double> (channels, 1, x.size()), true, { true, false, 0, 48000 });

        const auto excess = 20.0 * std::log10 (c.amplitude) - c.threshold;
        // Only the second half second is measured, once the attack is over.
        const auto out = peakDb (x, 48000);
        EXPECT_GE (out, c.threshold) << c.threshold;
        EXPECT_LE (out, c.threshold + excess / 1000.0 + 5e-5) << c.threshold; // single-precision curve
        EXPECT_GT (limiter.getGainReduction(), 0.0f);
    }
}

TEST (LimiterStage, SwitchesOnAtTheNextBlockAndOffWithATwentyMillisecondFade)
{
    Rig rig;
    rig.block (false, false);
    EXPECT_EQ (rig.out, rig.in); // off: untouched

    // Switched on during a block (a later chunk): nothing until the next block starts.
    rig.block (true, false, false);
    EXPECT_EQ (rig.out, rig.in);

    // The next block is limited from its first sample.
    rig.block (true);
    EXPECT_EQ (rig.out, rig.limited);
    rig.block (true);
    EXPECT_EQ (rig.out, rig.limited);

    // Off: a linear crossfade from limited to unlimited over 1920 oversampled samples.
    int k = 0;
    // The reference keeps running here, since the fade mixes in a signal that must still be
    // limited as if the stage had stayed on.
    for (int b = 0; b < 2; ++b)
    {
        rig.block (false);
        for (int j = 0; j < blockOs; ++j, ++k)
        {
            // The first fading sample is already one step down (1919/1920) and sample 1919 reaches
            // exactly 0, so the fade ends with the second block.
            const auto v = std::max (0.0, 1.0 - (double) (k + 1) / fadeLength);
            const auto expected = rig.in[(size_t) j] + v * (rig.limited[(size_t) j] - rig.in[(size_t) j]);
            ASSERT_NEAR (rig.out[(size_t) j], expected, 1e-12) << "sample " << k;
        }
    }
    EXPECT_EQ (rig.limiter.getFadeValue(), 0.0);

    rig.block (false);
    EXPECT_EQ (rig.out, rig.in);

    // On again: at once.
    rig.block (true, false);
    // The reference skipped this block, so the test can only ask that the output differs from the
    // input; the fade value of 1 shows that switching on has no fade.
    EXPECT_NE (rig.out, rig.in);
    EXPECT_EQ (rig.limiter.getFadeValue(), 1.0);
}

TEST (LimiterStage, FadeCarriesAcrossTheChunksOfABlock)
{
    // Both rigs get the same two limited blocks first, so any difference afterwards comes from the
    // split alone.
    Rig whole, split;
    for (auto* r : { &whole, &split })
    {
        r->block (true);
        r->block (true);
    }

    // The fading block as one chunk, and as two chunks of half a block each.
    auto in = sine (blockOs, 2.0, whole.position);
    auto a = in;
    whole.limiter.process (Rig::block (a), false, { true, false, 0, blockBase });

    auto b = in;
    std::vector<double> first (b.begin(), b.begin() + blockOs / 2), second (b.begin() + blockOs / 2, b.end());
    split.limiter.process (Rig::block (first), false, { true, false, 0, blockBase });
    // Not a first chunk, and its offset is 240 base-rate samples, which is 480 oversampled ones.
    // The fade must go on from 0.75 here rather than start again.
    split.limiter.process (Rig::block (second), false, { false, false, blockBase / 2, blockBase });
    first.insert (first.end(), second.begin(), second.end());

    for (int j = 0; j < blockOs; ++j)
        ASSERT_NEAR (first[(size_t) j], a[(size_t) j], 1e-12) << j;
}

TEST (LimiterStage, HeldTargetsKeepTheFadeAndResetSnapsIt)
{
    Rig rig;
    rig.block (true);
    // This restarts the sine at phase zero; the jump does no harm, as only the fade value is
    // checked.
    rig.in = sine (blockOs, 2.0);
    rig.out = rig.in;
    rig.limiter.process (Rig::block (rig.out), false, { true, true, 0, blockBase }); // targets held: stays on
    EXPECT_EQ (rig.limiter.getFadeValue(), 1.0);

    // One block is half the fade, so the value stands midway when reset() is called.
    rig.block (false); // fading
    EXPECT_GT (rig.limiter.getFadeValue(), 0.0);
    EXPECT_LT (rig.limiter.getFadeValue(), 1.0);
    rig.limiter.reset();
    EXPECT_EQ (rig.limiter.getFadeValue(), 0.0);
    EXPECT_EQ (rig.limiter.getGainReduction(), 0.0f);
}

TEST (LimiterStage, ProcessesWithoutAllocating)
{
    LimiterStage limiter;
    limiter.prepare ({ rate, (juce::uint32) blockOs, 2 }, factor);
    limiter.pair.setThreshold (-10.0);
    auto l = sine (blockOs, 1.5), r = sine (blockOs, 0.8);
    double* channels[] = { l.data(), r.data() };
    juce::dsp::AudioBlock<double> block (channels, 2, (size_t) blockOs);

    // Created after the vectors and the audio block, so that only the process() calls are counted.
    realtime::ScopedGuard guard;
    // Covers limiting, both halves of the fade, the settled off state and switching on again.
    for (bool on : { true, true, false, false, false, true })
        limiter.process (block, on, { true, false, 0, blockBase });
    EXPECT_EQ (guard.counts().allocations, 0u);
    EXPECT_EQ (guard.counts().locks, 0u);
}

TEST (LimiterStage, BlockPathMatchesTheReferencePath)
{
    // Switched on and off (the fade in both directions, chunks within blocks) over hot and quiet
    // stereo blocks: the block path against the reference, within -100 dB of the signal's RMS
    // per block (the pair's single precision ulps are far below).
    LimiterStage stages[2];
    for (auto& s : stages)
    {
        s.prepare ({ rate, (juce::uint32) blockOs, 2 }, factor);
        s.pair.setThreshold (-3.0);
        s.pair.setRelease (20.0);
    }
    int64_t position = 0;
    for (int block = 0; block < 60; ++block)
    {
        // Seven blocks on, seven off: the fade takes the first two off blocks and leaves five
        // fully off.
        const auto on = (block / 7) % 2 == 0;
        // Every fifth block peaks at -20 dB, well below the -3 dB threshold, so the pair also has
        // to release.
        const auto amplitude = block % 5 == 4 ? 0.1 : 2.5;
        std::vector<double> data[2][2];
        for (int s = 0; s < 2; ++s)
        {
            data[s][0] = sine (blockOs, amplitude, (int) position);
            // The right channel is quieter and 37 samples ahead, so the two channels do not peak
            // together.
            data[s][1] = sine (blockOs, amplitude * 0.7, (int) position + 37);
            // Lives until both chunks of the second stage are done; the first stage runs without a
            // scope.
            std::optional<dspReference::Scope> scope;
            if (s == 1)
                scope.emplace();
            for (int chunk = 0; chunk < 2; ++chunk)
            {
                double* channels[] = { data[s][0].data() + chunk * blockOs / 2, data[s][1].data() + chunk * blockOs / 2 };
                stages[s].process (juce::dsp::AudioBlock<double> (channels, 2, (size_t) blockOs / 2), on,
                                   { chunk == 0, false, chunk * blockBase / 2, blockBase });
            }
        }
        position += blockOs;
        for (int ch = 0; ch < 2; ++ch)
        {
            double e = 0.0, r = 0.0;
            for (int i = 0; i < blockOs; ++i)
            {
                const auto d = data[0][ch][(size_t) i] - data[1][ch][(size_t) i];
                e += d * d;
                r += data[1][ch][(size_t) i] * data[1][ch][(size_t) i];
            }
            // A ratio of energies, so 1e-10 is -100 dB. The comparison is strict and needs a
            // reference that is not silent.
            ASSERT_LT (e, r * 1e-10) << "block " << block << " channel " << ch;
        }
        ASSERT_NEAR (stages[0].getGainReduction(), stages[1].getGainReduction(), 1e-4f) << block;
        // Compared exactly, unlike the gain reduction: the fade must take the same steps on both
        // paths.
        ASSERT_EQ (stages[0].getFadeValue(), stages[1].getFadeValue()) << block;
    }
}
