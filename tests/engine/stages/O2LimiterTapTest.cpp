// O2 stepping the limiter pair's followers on its output (the pair's tap): the pair must give what
// it gives when it steps them itself, and step them itself where the tap is not filled.
#include "engine/stages/DynamicsPair.h"
#include "engine/stages/DynamicsPairChecks.h"
#include "engine/stages/O2Stage.h"

#include "engine/SaturationReferenceSignals.h"
#include "engine/simd/InstructionSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 192000.0;
constexpr int largest = 2048;
constexpr double soulClip = 0.08, soulSine = 0.1;

struct Rig
{
    O2Stage o2;
    DynamicsPair pair;

    Rig (int channels, double threshold, double o2Amount, int detector)
    {
        o2.prepare (rate);
        o2.updateGains (soulClip, soulSine, o2Amount, (float) o2Amount);
        o2.reset();
        pair.prepare ({ rate, (juce::uint32) largest, (juce::uint32) channels });
        pair.setThreshold (threshold);
        pair.setRelease (10.0);
        pair.stage1.ballistics.detectorMode = pair.stage2.ballistics.detectorMode = detector;
    }
};
} // namespace

TEST (O2LimiterTap, ThePairGivesItsOwnSamplesFromTheFollowersO2Stepped)
{
    // Quiet (no stage acts), only the wall acting (the second stage's envelopes are the tap's),
    // both acting (the first stage changes chunks, so the second steps them again), mono, O2
    // gliding (its ramps running), and where the tap is not filled: mean-square followers, the
    // scalar width, and a gain after O2 that drops the tap. Over block lengths around and up to
    // the chunk and the largest block, every sample, envelope, meter and read-out must be the
    // untapped pair's.
    struct Case
    {
        const char* name;
        double peakDb, threshold, o2, laterO2;
        int channels, detector;
        simd::Width width;
        double gainAfter; // 1: none; else a gain after O2, which drops the tap
        bool filled;      // the tap is filled in some block
    };
    const auto widest = simd::widest();
    const bool wide = widest != simd::Width::scalar;
    const bool avx2 = simd::has (simd::Width::avx2);
    const Case cases[] = {
        { "quiet", -20.0, -1.0, 0.5, 0.5, 2, 0, widest, 1.0, wide },
        { "the wall alone", -2.0, -6.0, 0.5, 0.5, 2, 0, widest, 1.0, wide },
        { "both stages", 9.0, -1.0, 0.5, 0.5, 2, 0, widest, 1.0, wide },
        { "both stages at AVX2", 9.0, -1.0, 0.5, 0.5, 2, 0, simd::Width::avx2, 1.0, avx2 },
        { "mono", 9.0, -3.0, 1.0, 1.0, 1, 0, widest, 1.0, wide },
        { "O2 gliding", 6.0, -1.0, 0.2, 0.9, 2, 0, widest, 1.0, wide },
        { "mean square", 9.0, -1.0, 0.5, 0.5, 2, 1, widest, 1.0, false },
        { "scalar", 9.0, -1.0, 0.5, 0.5, 2, 0, simd::Width::scalar, 1.0, false },
        { "gain after O2", 9.0, -1.0, 0.5, 0.5, 2, 0, widest, 0.7, false },
    };
    const int lengths[] = { 1, 63, 64, 65, 700, 2048, 129, 2, 640, 17, 2048 };
    int firstChanged = 0, secondAlone = 0; // tapped blocks where the first stage acted, or only the second
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        simd::ScopedLimit limit (c.width);
        Rig plain (c.channels, c.threshold, c.o2, c.detector), tapped (c.channels, c.threshold, c.o2, c.detector);
        const int n = 40000;
        std::vector<double> in[2] { saturationtest::programme (rate, (size_t) n, c.peakDb, 4),
                                    saturationtest::programme (rate, (size_t) n, c.peakDb - 4.0, 5) };
        std::vector<double> outP[2] { in[0], in[1] }, outT[2] { in[0], in[1] };
        int filledBlocks = 0;
        for (int start = 0, k = 0; start < n; ++k)
        {
            const auto length = std::min (n - start, lengths[k % (int) std::size (lengths)]);
            if (start >= n / 2)
                for (auto* rig : { &plain, &tapped })
                    rig->o2.updateGains (soulClip, soulSine, c.laterO2, (float) c.laterO2);
            double* p[2] = { outP[0].data() + start, outP[1].data() + start };
            double* t[2] = { outT[0].data() + start, outT[1].data() + start };
            const auto gain = [&] (double* const* x) {
                for (int ch = 0; ch < c.channels && c.gainAfter != 1.0; ++ch)
                    for (int i = 0; i < length; ++i)
                        x[ch][i] *= c.gainAfter;
            };

            plain.o2.process (p[0], c.channels > 1 ? p[1] : nullptr, length);
            gain (p);
            plain.pair.process (juce::dsp::AudioBlock<double> (p, (size_t) c.channels, (size_t) length));

            auto* tap = tapped.pair.armTap (c.channels, length);
            tapped.o2.process (t[0], c.channels > 1 ? t[1] : nullptr, length, tap);
            gain (t);
            if (tap != nullptr && c.gainAfter != 1.0)
                tap->filled = false;
            const bool filled = tap != nullptr && tap->filled;
            filledBlocks += filled ? 1 : 0;
            tapped.pair.process (juce::dsp::AudioBlock<double> (t, (size_t) c.channels, (size_t) length));
            if (filled && ! tapped.pair.stage1.wasTransparent())
                ++firstChanged;
            if (filled && tapped.pair.stage1.wasTransparent() && ! tapped.pair.stage2.wasTransparent())
                ++secondAlone;

            const auto where = ::testing::Message() << "block at " << start << " of " << length;
            ASSERT_NO_FATAL_FAILURE (dynamicspairchecks::expectSameReadOuts (tapped.pair, plain.pair, c.channels, where));
            start += length;
        }
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (outT[ch], outP[ch]) << "channel " << ch;
        EXPECT_EQ (filledBlocks > 0, c.filled);
    }
    if (wide)
    {
        EXPECT_GT (firstChanged, 0) << "no tapped block where the first stage acted";
        EXPECT_GT (secondAlone, 0) << "no tapped block where only the second stage acted";
    }
}
