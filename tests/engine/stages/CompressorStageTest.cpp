#include "engine/stages/CompressorStage.h"

#include "engine/dsp/AnalogDrift.h"
#include "engine/dsp/DspReference.h"
#include "engine/simd/InstructionSets.h"
#include "engine/ReferencePathSignals.h"
#include "engine/TestSignals.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace
{
constexpr double baseRate = 48000.0;

using testsignals::dbToGain;
using testsignals::gainToDb;

TransportRecord at (int64_t position, bool firstChunk = true)
{
    TransportRecord t;
    t.firstChunk = firstChunk;
    t.position = position;
    t.sampleRate = baseRate;
    return t;
}

// A compressor at -20 dB, 4:1, with a follower that jumps to its input: a DC level gives its
// static gain at once. Left is loud (0 dB: 15 dB of reduction), right quiet (-40 dB: none).
struct Rig
{
    explicit Rig (int oversampling = 1, int largestBlock = 512)
        : factor (oversampling)
    {
        dynamics.prepare ({ baseRate * factor, (juce::uint32) (largestBlock * factor), 2 });
        dynamics.thresholdDb = -20.0;
        dynamics.ratio = 4.0;
        dynamics.attackMs = 0.0;
        dynamics.releaseMs = 0.0;
        dynamics.updateCoefficients();
        stage.prepare (baseRate, largestBlock, factor);
    }

    float run (int n, const CompressorStage::Settings& settings, const TransportRecord& transport, bool stereo = true,
               double leftDb = 0.0, double rightDb = -40.0)
    {
        left.assign ((size_t) n, dbToGain (leftDb));
        right.assign ((size_t) n, dbToGain (rightDb));
        detLeft = left;
        detRight = right;
        return stage.process (dynamics, left.data(), stereo ? right.data() : nullptr, detLeft.data(),
                              stereo ? detRight.data() : nullptr, n, settings, transport);
    }

    int factor;
    DynamicsProcessor dynamics;
    CompressorStage stage;
    std::vector<double> left, right, detLeft, detRight;
};

CompressorStage::Settings linked (double percent, bool on = true)
{
    CompressorStage::Settings s;
    s.link = on;
    s.linkPercent = percent;
    return s;
}
} // namespace

TEST (CompressorStage, LinkGivesTheQuietChannelPartOfTheLoudChannelsReduction)
{
    struct Case
    {
        bool link;
        double percent;
        bool stereo;
        double leftDb, rightDb;
    };
    const Case cases[] = {
        { true, 100.0, true, -15.0, -15.0 }, { true, 50.0, true, -15.0, -7.5 }, { true, 0.0, true, -15.0, 0.0 },
        { false, 100.0, true, -15.0, 0.0 },  { true, 100.0, false, -15.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.run (256, linked (c.percent, c.link), at (0), c.stereo);
        EXPECT_NEAR (gainToDb (rig.left[200]), c.leftDb, 1e-4) << c.link << " " << c.percent << " " << c.stereo;
        if (c.stereo)
        {
            EXPECT_NEAR (gainToDb (rig.right[200] / dbToGain (-40.0)), c.rightDb, 1e-4) << c.link << " " << c.percent;
        }
    }
}

TEST (CompressorStage, LinkChangeGlidesOverThirtyMilliseconds)
{
    for (int factor : { 1, 2 })
    {
        Rig rig (factor);
        rig.run (64 * factor, linked (0.0), at (0));
        EXPECT_FALSE (rig.stage.isLinkActive());

        // Link to 100 %: the quiet channel's reduction moves linearly to the loud one's in 30 ms.
        const auto glide = (int) std::floor (factor * baseRate * 0.03);
        std::vector<double> rightDb;
        const auto chunk = 480 * factor;
        for (int block = 0; block < 4; ++block)
        {
            rig.run (chunk, linked (100.0), at (64 + 480 * block));
            EXPECT_TRUE (rig.stage.isLinkActive());
            for (int i = 0; i < chunk; ++i)
                rightDb.push_back (gainToDb (rig.right[(size_t) i] / dbToGain (-40.0)));
        }

        for (int k : { 0, glide / 4, glide / 2, glide - 1, glide, glide + 100 })
        {
            const auto u = std::min (1.0, (double) (k + 1) / glide);
            EXPECT_NEAR (rightDb[(size_t) k], -15.0 * u, 1e-3) << "factor " << factor << " sample " << k;
        }
    }
}

TEST (CompressorStage, LinkDecidesWhetherItIsActiveOnTheFirstChunkOfABlock)
{
    Rig rig;
    rig.run (64, linked (0.0), at (0));
    rig.run (64, linked (100.0), at (64, false)); // a later chunk of the block: the glide waits
    EXPECT_FALSE (rig.stage.isLinkActive());
    EXPECT_NEAR (gainToDb (rig.right[10] / dbToGain (-40.0)), 0.0, 1e-4);
    rig.run (64, linked (100.0), at (128, true));
    EXPECT_TRUE (rig.stage.isLinkActive());
    EXPECT_LT (gainToDb (rig.right[10] / dbToGain (-40.0)), -0.05);
}

TEST (CompressorStage, MeterRisesAtOnceAndFallsLinearlyWithinPointThreeSeconds)
{
    for (int factor : { 1, 2 })
    {
        Rig rig (factor);
        const auto chunk = 480 * factor;
        // Unlinked: 15 and 0 dB of reduction, 7.5 on average.
        auto published = rig.run (chunk, linked (0.0), at (0));
        EXPECT_NEAR (published, 7.5, 1e-4);

        const auto fall = std::floor (baseRate * (double) 0.3f); // base-rate samples
        for (int k = 1; k <= 10; ++k)
        {
            published = rig.run (chunk, linked (0.0), at (480 * k), true, -40.0, -40.0);
            const auto expected = 7.5 * std::max (0.0, 1.0 - 480.0 * (k - 1) / fall);
            EXPECT_NEAR (published, expected, 1e-4) << "factor " << factor << " chunk " << k;
        }

        // A louder chunk takes the meter up at once.
        published = rig.run (chunk, linked (0.0), at (480 * 11), true, 0.0, 0.0);
        EXPECT_NEAR (published, 15.0, 1e-4);
        EXPECT_EQ (rig.stage.getMeterValue(), (double) published);
    }
}

TEST (CompressorStage, ModHookSeesEachSampleAfterTheGainWithItsReduction)
{
    Rig rig;
    const int n = 128;
    rig.left.assign (n, 1.0);
    rig.right.assign (n, dbToGain (-40.0));
    rig.detLeft = rig.left;
    rig.detRight = rig.right;

    std::vector<double> reductions[2];
    auto hook = [&] (double x, double reductionDb, int channel) {
        reductions[channel].push_back (reductionDb);
        return x * 2.0;
    };
    rig.stage.process (rig.dynamics, rig.left.data(), rig.right.data(), rig.detLeft.data(), rig.detRight.data(), n,
                       linked (0.0), at (0), hook);

    ASSERT_EQ (reductions[0].size(), (size_t) n);
    ASSERT_EQ (reductions[1].size(), (size_t) n);
    EXPECT_NEAR (reductions[0][5], 15.0, 1e-4);
    EXPECT_NEAR (reductions[1][5], 0.0, 1e-6);
    EXPECT_NEAR (rig.left[5], 2.0 * dbToGain (-15.0), 1e-5);
    EXPECT_NEAR (rig.right[5], 2.0 * dbToGain (-40.0), 1e-9);
    EXPECT_NEAR (rig.stage.getGainsDb (0)[5], -15.0f, 1e-4f);
}

TEST (CompressorStage, AutoFramesFollowTheSongPosition)
{
    struct Case
    {
        int factor;
        bool opposite; // right detector = -left: the mean detector is silent
    };
    for (const auto& c : { Case { 1, false }, Case { 2, false }, Case { 2, true } })
    {
        Rig rig (c.factor);
        rig.dynamics.attackMs = 7.0;
        rig.dynamics.updateCoefficients();
        rig.dynamics.ballistics.autoAttackScale = DetectorBallistics::autoScaleForSpeed (0.0f);
        CompressorStage::Settings s;
        s.autoAttack = true;

        auto runAuto = [&] (int64_t position, int n) {
            rig.left.assign ((size_t) n, 0.5);
            rig.right.assign ((size_t) n, c.opposite ? -0.5 : 0.5);
            rig.stage.process (rig.dynamics, rig.left.data(), rig.right.data(), rig.left.data(), rig.right.data(), n,
                               s, at (position));
        };

        // A chunk from song position 512 to just before 1024: the frame is not complete.
        runAuto (512, 511 * c.factor);
        EXPECT_EQ (rig.dynamics.ballistics.getAttackTime(), 7.0);
        EXPECT_EQ (rig.dynamics.ballistics.analyser.getFramePosition(), 1023 * c.factor);
        // The next base-rate sample completes it: a steady detector has crest 1.
        runAuto (1023, c.factor);
        EXPECT_NEAR (rig.dynamics.ballistics.getAttackTime(), c.opposite ? 0.0 : 295.2, 1e-3) << c.factor;
        EXPECT_EQ (rig.dynamics.ballistics.analyser.getFramePosition(), 0);

        // A position that does not continue the frame restarts it where the song is.
        runAuto (2000, 10 * c.factor);
        EXPECT_EQ (rig.dynamics.ballistics.analyser.getFramePosition(), (976 + 10) * c.factor);
        EXPECT_EQ (rig.dynamics.ballistics.analyser.getFrameLength(), 1024 * c.factor);
    }
}

TEST (CompressorStage, GrooveDriftTimeIsTheOversampledSongPosition)
{
    for (int factor : { 1, 2 })
    {
        Rig rig (factor);
        rig.dynamics.releaseMs = 100.0;
        rig.dynamics.releaseGroove = true;
        rig.dynamics.ballistics.setReleaseTime (0.0);

        const int n = 64, stepAt = 7;
        const int64_t position = 3000;
        rig.left.assign (n, 0.0);
        for (int i = stepAt; i < n; ++i)
            rig.left[(size_t) i] = dbToGain (-30.0);
        rig.stage.process (rig.dynamics, rig.left.data(), nullptr, rig.left.data(), nullptr, n, linked (0.0),
                           at (position));

        const auto f = (double) grooveCurve (1.0) / 100.0;
        const auto d = analogDrift (2, 0, factor * position + stepAt);
        EXPECT_DOUBLE_EQ (rig.dynamics.ballistics.getReleaseTime(), (double) (float) (1.0 - (d * 0.5 + 0.5) * f) * 100.0)
            << factor;
    }
}

TEST (CompressorStage, LimitLampFollowsTheGainReductionLimit)
{
    Rig rig;
    rig.dynamics.setGainReductionLimit (6.0);
    rig.run (32, linked (0.0), at (0), false, 0.0);
    EXPECT_EQ (rig.stage.getLimitLit(), 1);
    EXPECT_NEAR (gainToDb (rig.left[10]), -6.0, 1e-4);
    rig.run (32, linked (0.0), at (32), false, -30.0);
    EXPECT_EQ (rig.stage.getLimitLit(), 0);
}

TEST (CompressorStage, EmptyAndOversizedChunks)
{
    Rig rig (1, 64);
    const auto published = rig.run (64, linked (100.0), at (0));
    // No samples: nothing moves, no meter value from 0 / 0.
    const auto again = rig.stage.process (rig.dynamics, rig.left.data(), rig.right.data(), rig.detLeft.data(),
                                          rig.detRight.data(), 0, linked (100.0), at (64));
    EXPECT_EQ (again, published);
    EXPECT_FALSE (std::isnan (again));

    // More samples than prepared: all of them are compressed, in slices.
    rig.run (1000, linked (100.0), at (64));
    for (int i : { 0, 63, 64, 500, 999 })
    {
        EXPECT_NEAR (gainToDb (rig.left[(size_t) i]), -15.0, 1e-4) << i;
        EXPECT_NEAR (gainToDb (rig.right[(size_t) i] / dbToGain (-40.0)), -15.0, 1e-4) << i;
    }
}

TEST (CompressorStage, ProcessesWithoutAllocating)
{
    Rig rig (2, 256);
    rig.dynamics.attackGroove = rig.dynamics.releaseGroove = true;
    CompressorStage::Settings s = linked (60.0);
    s.autoAttack = s.autoRelease = true;
    const int n = 512;
    std::vector<double> l (n), r (n);
    for (int i = 0; i < n; ++i)
    {
        l[(size_t) i] = std::sin (0.01 * i);
        r[(size_t) i] = 0.2 * std::sin (0.03 * i);
    }
    double sum = 0.0;
    auto hook = [&sum] (double x, double reduction, int) {
        sum += reduction;
        return x;
    };

    realtime::ScopedGuard guard;
    for (int block = 0; block < 8; ++block)
        rig.stage.process (rig.dynamics, l.data(), r.data(), l.data(), r.data(), n, s, at (256 * block), hook);
    EXPECT_EQ (guard.counts().allocations, 0u);
    EXPECT_EQ (guard.counts().locks, 0u);
    EXPECT_GT (sum, 0.0);
}

//==================================================================================================
namespace
{
std::vector<double> sweptNoise (int n, double loDb, double hiDb, uint32_t seed, double cyclesPerSample)
{
    return referencepath::sweptNoise (n, loDb, hiDb, seed, cyclesPerSample, { 9000, 8500, 2711, 1.4 });
}

using Sides = Rig[2];                          // block path, reference
using SideOutputs = std::vector<double>[2][2]; // [side][channel]

// One stretch of the detector signal through both paths.
void processBoth (Sides& sides, SideOutputs& out, const std::vector<double>& left, const std::vector<double>& right,
                  int start, int length, const CompressorStage::Settings& settings, const TransportRecord& transport)
{
    for (int side = 0; side < 2; ++side)
    {
        std::optional<dspReference::Scope> scope;
        if (side == 1)
            scope.emplace();
        auto& s = sides[side];
        s.stage.process (s.dynamics, out[side][0].data() + start, out[side][1].data() + start, left.data() + start,
                         right.data() + start, length, settings, transport);
    }
}

::testing::AssertionResult sameTimesAndEnvelopes (const Sides& sides)
{
    const auto& a = sides[0].dynamics.ballistics;
    const auto& b = sides[1].dynamics.ballistics;
    if (a.getReleaseTime() != b.getReleaseTime())
        return ::testing::AssertionFailure() << "release " << a.getReleaseTime() << " vs " << b.getReleaseTime();
    if (a.getAttackTime() != b.getAttackTime())
        return ::testing::AssertionFailure() << "attack " << a.getAttackTime() << " vs " << b.getAttackTime();
    for (int ch = 0; ch < 2; ++ch)
        if (a.getEnvelope (ch) != b.getEnvelope (ch))
            return ::testing::AssertionFailure() << "envelope of channel " << ch;
    return ::testing::AssertionSuccess();
}
} // namespace

TEST (CompressorStage, BlockPathMatchesTheReferencePath)
{
    // The stage renders the same material through its block path and through the reference path
    // (the per-sample computeGain loop), in every mode and curve, with GROOVE, AUTO, the link and
    // the GR limit, stereo and mono, with a MOD hook that uses the reduction. The block path's
    // gains differ from the reference's by single precision rounding and the library's log10f
    // and powf ulps (4e-6 relative at most, -108 dB even if every sample were off by that much):
    // the bound is -100 dB of the reference signal's RMS. GROOVE's steps and the lamp are exact.
    struct Case
    {
        int curve, mode;
        double threshold, ratio, knee, limit;
        bool groove, autoTimes, link;
        double linkPercent;
        bool stereo;
        int factor;
    };
    const Case cases[] = {
        { 0, 0, -20.0, 4.0, 6.0, 50.0, true, false, true, 100.0, true, 4 }, // the typical setting
        { 0, 0, -20.0, 4.0, 6.0, 50.0, false, false, false, 0.0, true, 2 },
        { 0, 0, -30.0, 8.0, 0.0, 12.0, true, true, true, 60.0, true, 2 },
        { 0, 0, -4.0, 10.0, 20.0, 50.0, true, false, false, 0.0, true, 1 },  // knee reaching above 0 dB
        { 0, 1, -30.0, 4.0, 10.0, 50.0, true, false, true, 100.0, true, 2 },
        { 0, 1, -40.0, 2.0, 0.0, 20.0, false, true, false, 0.0, true, 1 },
        { 1, 0, -20.0, 4.0, 6.0, 50.0, true, false, true, 100.0, true, 4 },
        { 1, 0, -12.0, 20.0, 0.0, 10.0, true, true, false, 0.0, true, 2 },
        { 1, 1, -30.0, 4.0, 10.0, 50.0, true, false, true, 40.0, true, 2 },
        { 1, 1, -20.0, 3.0, 0.0, 120.0, false, false, false, 0.0, true, 1 },
        { 0, 0, -20.0, 4.0, 6.0, 50.0, true, true, true, 100.0, false, 2 },  // mono
        { 1, 0, -20.0, 4.0, 6.0, 50.0, true, false, false, 0.0, false, 1 },  // mono
        { 0, 0, -20.0, 1.0, 6.0, 50.0, true, false, true, 100.0, true, 1 },  // ratio 1
        { 1, 2, -20.0, 4.0, 6.0, 50.0, true, false, false, 0.0, true, 1 },   // no mode: unity
    };

    for (const auto& c : cases)
    {
        const auto where = ::testing::Message() << "curve " << c.curve << " mode " << c.mode << " threshold "
                                                << c.threshold << " groove " << c.groove << " auto " << c.autoTimes
                                                << " link " << c.link << " stereo " << c.stereo;
        const int largestBlock = 256;
        struct Side
        {
            DynamicsProcessor dynamics;
            CompressorStage stage;
        };
        Side sides[2]; // block path, reference
        for (auto& s : sides)
        {
            s.dynamics.prepare ({ baseRate * c.factor, (juce::uint32) (largestBlock * c.factor), 2 });
            s.dynamics.curveMode = c.curve;
            s.dynamics.mode = c.mode;
            s.dynamics.thresholdDb = c.threshold;
            s.dynamics.ratio = c.ratio;
            s.dynamics.kneeDb = c.knee;
            s.dynamics.attackMs = 3.0;
            s.dynamics.releaseMs = 60.0;
            s.dynamics.attackGroove = s.dynamics.releaseGroove = c.groove;
            s.dynamics.setGainReductionLimit (c.limit);
            s.dynamics.updateCoefficients();
            s.dynamics.ballistics.autoAttackScale = DetectorBallistics::autoScaleForSpeed (2.0f);
            s.stage.prepare (baseRate, largestBlock, c.factor);
        }

        const int n = 60000;
        const auto left = sweptNoise (n, -70.0, 6.0, 5u, 1.0 / 7000.0);
        const auto right = sweptNoise (n, -60.0, 0.0, 17u, 1.0 / 5300.0);
        std::vector<double> out[2][2] { { left, right }, { left, right } };
        double hookSum[2] {};

        CompressorStage::Settings settings;
        settings.autoAttack = settings.autoRelease = c.autoTimes;
        settings.link = c.link;
        int start = 0, k = 0;
        int64_t position = 1000;
        while (start < n)
        {
            // Chunks of varying length, some beyond the capacity, the link moving mid-way.
            const auto length = std::min (n - start, 1 + (k * 397) % (largestBlock * c.factor + 300));
            settings.linkPercent = start > n / 2 ? c.linkPercent * 0.5 : c.linkPercent;
            const auto transport = at (position, k % 3 == 0);
            float published[2] {};
            for (int side = 0; side < 2; ++side)
            {
                std::optional<dspReference::Scope> scope;
                if (side == 1)
                    scope.emplace();
                auto& s = sides[side];
                auto* l = out[side][0].data() + start;
                auto* r = out[side][1].data() + start;
                auto hook = [&hookSum, side] (double x, double reduction, int) {
                    hookSum[side] += reduction;
                    return x * (1.0 - 0.001 * reduction);
                };
                published[side] = s.stage.process (s.dynamics, l, c.stereo ? r : nullptr, left.data() + start,
                                                   c.stereo ? right.data() + start : nullptr, length, settings,
                                                   transport, hook);
            }
            ASSERT_NEAR (published[0], published[1], 1e-3f) << where << " at " << start;
            ASSERT_EQ (sides[0].stage.getLimitLit(), sides[1].stage.getLimitLit()) << where << " at " << start;
            ASSERT_EQ (sides[0].dynamics.getGrooveState(), sides[1].dynamics.getGrooveState()) << where << " at " << start;
            ASSERT_EQ (sides[0].dynamics.getLastLevelStep(), sides[1].dynamics.getLastLevelStep()) << where;
            ASSERT_NEAR (sides[0].dynamics.getGainReductionDb(), sides[1].dynamics.getGainReductionDb(), 3e-5f) << where;
            ASSERT_NEAR (sides[0].dynamics.ballistics.getReleaseTime(), sides[1].dynamics.ballistics.getReleaseTime(),
                         1e-9 * sides[1].dynamics.ballistics.getReleaseTime()) << where;
            ASSERT_NEAR (sides[0].dynamics.ballistics.getAttackTime(), sides[1].dynamics.ballistics.getAttackTime(),
                         1e-9 * sides[1].dynamics.ballistics.getAttackTime()) << where;
            start += length;
            position += std::max (1, length / c.factor);
            ++k;
        }

        for (int ch = 0; ch < (c.stereo ? 2 : 1); ++ch)
            EXPECT_LT (referencepath::differenceDb (out[0][ch], out[1][ch]), -100.0) << where << " channel " << ch;
        EXPECT_NEAR (hookSum[0], hookSum[1], 1e-6 * std::abs (hookSum[1]) + 1e-9) << where;
    }
}

TEST (CompressorStage, PathsCanTakeTurnsAtChunkBoundaries)
{
    // Both paths work on the same state: switching between them per chunk renders what the
    // reference renders alone, within the same bound.
    Rig alternating (2), reference (2);
    for (auto* rig : { &alternating, &reference })
    {
        rig->dynamics.attackMs = 2.0;
        rig->dynamics.releaseMs = 80.0;
        rig->dynamics.kneeDb = 6.0;
        rig->dynamics.attackGroove = rig->dynamics.releaseGroove = true;
        rig->dynamics.updateCoefficients();
    }
    const int n = 21000, chunk = 300;
    const auto left = sweptNoise (n, -60.0, 3.0, 3u, 1.0 / 4000.0);
    const auto right = sweptNoise (n, -50.0, 0.0, 9u, 1.0 / 3100.0);
    std::vector<double> outA[2] { left, right }, outR[2] { left, right };
    for (int start = 0, k = 0; start < n; start += chunk, ++k)
    {
        const auto transport = at (start / 2);
        {
            std::optional<dspReference::Scope> scope;
            if (k % 2 == 1)
                scope.emplace();
            alternating.stage.process (alternating.dynamics, outA[0].data() + start, outA[1].data() + start,
                                       left.data() + start, right.data() + start, chunk, linked (100.0), transport);
        }
        dspReference::Scope scope;
        reference.stage.process (reference.dynamics, outR[0].data() + start, outR[1].data() + start,
                                 left.data() + start, right.data() + start, chunk, linked (100.0), transport);
    }
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LT (referencepath::differenceDb (outA[ch], outR[ch]), -100.0) << ch;
    EXPECT_EQ (alternating.dynamics.getLastLevelStep(), reference.dynamics.getLastLevelStep());
}

TEST (CompressorStage, BlockPathKeepsTheReferenceGrooveStepsAndTimesExactlyAtAnySongPosition)
{
    // The block path finds the whole-dB steps and the drift with its own log and sine; the steps,
    // the crossings and the GROOVE times they set must be the reference's exactly, at levels on
    // the half-dB edges themselves and at song positions up to 2^40 oversampled samples.
    struct Case
    {
        int64_t position;
        bool edges; // detector levels on and next to the half-dB edges, with followers that jump to them
    };
    const Case cases[] = {
        { 0, true },   { 1000, false }, { (int64_t) 1 << 26, false }, { ((int64_t) 1 << 36) + 77, false },
        { ((int64_t) 1 << 38) - 3000, false }, { ((int64_t) 1 << 38) - 3000, true },
    };
    for (const auto& c : cases)
    {
        Sides sides { Rig (4), Rig (4) };
        for (auto& s : sides)
        {
            s.dynamics.attackMs = c.edges ? 0.0 : 3.0;
            s.dynamics.releaseMs = c.edges ? 0.0 : 60.0;
            s.dynamics.kneeDb = 6.0;
            s.dynamics.attackGroove = s.dynamics.releaseGroove = true;
            s.dynamics.updateCoefficients();
        }

        const int n = 40000;
        std::vector<double> left, right;
        if (c.edges)
        {
            // Each level a few ulps either side of 10^((k + 1/2) / 20), k from -101 to +6.
            for (int i = 0; i < n; ++i)
            {
                const auto k = -101 + (i / 7) % 108;
                const auto edge = std::pow (10.0, ((double) k + 0.5) / 20.0);
                const auto ulps = (i % 7) - 3;
                left.push_back (edge * (1.0 + ulps * 2.220446049250313e-16));
                right.push_back (-left.back() * (1.0 + 1e-12 * (i % 3)));
            }
        }
        else
        {
            left = sweptNoise (n, -70.0, 6.0, 5u, 1.0 / 7000.0);
            right = sweptNoise (n, -60.0, 0.0, 17u, 1.0 / 5300.0);
        }
        SideOutputs out { { left, right }, { left, right } };
        const int chunk = 512;
        for (int start = 0, k = 0; start < n; start += chunk, ++k)
        {
            const auto length = std::min (chunk, n - start);
            const auto transport = at (c.position + start / 4, true);
            processBoth (sides, out, left, right, start, length, linked (100.0), transport);
            const auto where = ::testing::Message() << "position " << c.position << " edges " << c.edges << " at " << start;
            ASSERT_EQ (sides[0].dynamics.getLastLevelStep(), sides[1].dynamics.getLastLevelStep()) << where;
            ASSERT_EQ (sides[0].dynamics.getGrooveState(), sides[1].dynamics.getGrooveState()) << where;
            ASSERT_EQ (sides[0].dynamics.ballistics.getReleaseTime(), sides[1].dynamics.ballistics.getReleaseTime()) << where;
            ASSERT_EQ (sides[0].dynamics.ballistics.getAttackTime(), sides[1].dynamics.ballistics.getAttackTime()) << where;
        }
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LT (referencepath::differenceDb (out[0][ch], out[1][ch]), -100.0) << c.position << " " << ch;
    }
}

TEST (CompressorStage, BlockPathKeepsTheReferenceGrooveTimesOverTheStraightLineCurvesSettings)
{
    // GROOVE's weight comes from the straight-line curve's gain, which the block path works out
    // without the library where the single precision gain is certain. Over knees that are off,
    // inside the range, reaching above full scale and below -100 dB, and over gentle and steep
    // ratios, the times it sets and the envelopes must stay the reference's exactly.
    struct Case
    {
        double threshold, ratio, knee;
    };
    const Case cases[] = {
        { -20.0, 4.0, 6.0 }, { -20.0, 4.0, 0.0 }, { -3.0, 2.0, 12.0 }, { -8.0, 20.0, 20.0 },
        { -40.0, 1.5, 3.0 }, { -97.0, 3.0, 10.0 }, { 0.0, 1000.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        Sides sides { Rig (4), Rig (4) };
        for (auto& s : sides)
        {
            s.dynamics.thresholdDb = c.threshold;
            s.dynamics.ratio = c.ratio;
            s.dynamics.kneeDb = c.knee;
            s.dynamics.attackMs = 2.0;
            s.dynamics.releaseMs = 40.0;
            s.dynamics.attackGroove = s.dynamics.releaseGroove = true;
            s.dynamics.updateCoefficients();
        }

        const int n = 24000;
        const auto left = sweptNoise (n, c.threshold - 30.0, 6.0, 7u, 1.0 / 3000.0);
        const auto right = sweptNoise (n, c.threshold - 20.0, 3.0, 23u, 1.0 / 4700.0);
        SideOutputs out { { left, right }, { left, right } };
        const int chunk = 480;
        for (int start = 0; start < n; start += chunk)
        {
            const auto length = std::min (chunk, n - start);
            processBoth (sides, out, left, right, start, length, linked (50.0), at (start / 4));
            const auto where = ::testing::Message() << "threshold " << c.threshold << " ratio " << c.ratio << " knee "
                                                    << c.knee << " at " << start;
            ASSERT_TRUE (sameTimesAndEnvelopes (sides)) << where;
        }
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LT (referencepath::differenceDb (out[0][ch], out[1][ch]), -100.0) << c.threshold << " " << ch;
    }
}

TEST (CompressorStage, StraightLineGrooveTimesStayTheReferencesAfterEveryFewSamples)
{
    // GROOVE's times from the straight-line curve after every one to seven samples: reductions
    // from a fraction of a dB to beyond 24 dB (where the gain leaves the range the block path
    // works out without the library), with the channels apart so that nearly every sample crosses.
    struct Case
    {
        double threshold, ratio, knee, loDb, hiDb;
    };
    const Case cases[] = {
        { -20.0, 4.0, 6.0, -50.0, 6.0 }, { -40.0, 20.0, 0.0, -60.0, 6.0 }, { -6.0, 1.5, 12.0, -30.0, 0.0 },
        { -30.0, 4.0, 0.0, -45.0, -10.0 },
    };
    for (const auto& c : cases)
    {
        Sides sides { Rig (4), Rig (4) };
        for (auto& s : sides)
        {
            s.dynamics.curveMode = 0;
            s.dynamics.thresholdDb = c.threshold;
            s.dynamics.ratio = c.ratio;
            s.dynamics.kneeDb = c.knee;
            s.dynamics.attackMs = 1.0;
            s.dynamics.releaseMs = 30.0;
            s.dynamics.attackGroove = s.dynamics.releaseGroove = true;
            s.dynamics.updateCoefficients();
        }

        const int n = 12000;
        const auto left = sweptNoise (n, c.loDb, c.hiDb, 3u, 1.0 / 2500.0);
        const auto right = sweptNoise (n, c.loDb + 4.0, c.hiDb - 2.0, 29u, 1.0 / 3100.0);
        SideOutputs out { { left, right }, { left, right } };
        for (int start = 0, k = 0; start < n; ++k)
        {
            const auto length = std::min (1 + k % 7, n - start);
            processBoth (sides, out, left, right, start, length, linked (50.0), at (start / 4));
            const auto where = ::testing::Message() << "threshold " << c.threshold << " ratio " << c.ratio << " at " << start;
            ASSERT_TRUE (sameTimesAndEnvelopes (sides)) << where;
            start += length;
        }
    }
}

TEST (CompressorStage, FollowersKeepTheReferenceEnvelopesExactlyInEveryDetectorModeAndWidth)
{
    // Stretches where both channels sit in one whole-dB step (the followers run together), where
    // they sit in different steps (every sample a crossing) and where one follows a pending attack
    // time into a shared step, with peak and mean-square detectors, stereo and mono, GROOVE on and
    // off: the envelopes, times and steps must be the reference's exactly after every chunk, on
    // the wide and the two-lane block paths.
    struct Case
    {
        int detector;
        bool stereo, groove;
        int curve;
    };
    const Case cases[] = { { 0, true, true, 0 },  { 1, true, true, 0 },  { 0, false, true, 0 }, { 1, false, true, 1 },
                           { 0, true, false, 0 }, { 1, true, true, 1 },  { 0, true, true, 1 } };
    for (const auto& c : cases)
    {
        Rig sides[3] { Rig (2), Rig (2), Rig (2) }; // reference, wide block path, two-lane block path
        for (auto& s : sides)
        {
            s.dynamics.curveMode = c.curve;
            s.dynamics.kneeDb = 6.0;
            s.dynamics.attackMs = 1.0;
            s.dynamics.releaseMs = 30.0;
            s.dynamics.ballistics.detectorMode = c.detector;
            s.dynamics.attackGroove = s.dynamics.releaseGroove = c.groove;
            s.dynamics.updateCoefficients();
        }
        sides[2].dynamics.allowAvx512 (false);

        // Segments of 1500 samples: a steady level with a small ripple, alike or apart.
        const int n = 36000;
        std::vector<double> left, right;
        uint32_t seed = 12345u;
        const auto ripple = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return 1.0 + 0.02 * ((double) (seed >> 8) / 16777216.0 - 0.5);
        };
        for (int i = 0; i < n; ++i)
        {
            const auto segment = i / 1500;
            const auto levelDb = -30.0 + 4.0 * (segment % 5);
            const auto apart = segment % 3 == 1 ? 2.5 : segment % 3 == 2 ? 0.6 : 0.0;
            const auto sign = i % 2 == 0 ? 1.0 : -1.0;
            left.push_back (sign * dbToGain (levelDb) * ripple());
            right.push_back (-sign * dbToGain (levelDb - apart) * ripple());
        }

        std::vector<double> out[3][2] { { left, right }, { left, right }, { left, right } };
        for (int start = 0, k = 0; start < n; ++k)
        {
            const auto length = std::min (n - start, 1 + (k * 331) % 1024);
            for (int side = 0; side < 3; ++side)
            {
                std::optional<dspReference::Scope> scope;
                if (side == 0)
                    scope.emplace();
                auto& s = sides[side];
                s.stage.process (s.dynamics, out[side][0].data() + start, c.stereo ? out[side][1].data() + start : nullptr,
                                 left.data() + start, c.stereo ? right.data() + start : nullptr, length, linked (100.0),
                                 at (start / 2));
            }
            const auto where = ::testing::Message() << "detector " << c.detector << " stereo " << c.stereo << " groove "
                                                    << c.groove << " curve " << c.curve << " at " << start;
            for (int side = 1; side < 3; ++side)
            {
                const auto& ref = sides[0].dynamics;
                const auto& d = sides[side].dynamics;
                for (int ch = 0; ch < (c.stereo ? 2 : 1); ++ch)
                    ASSERT_EQ (d.ballistics.getEnvelope (ch), ref.ballistics.getEnvelope (ch))
                        << where << " side " << side << " channel " << ch;
                ASSERT_EQ (d.ballistics.getReleaseTime(), ref.ballistics.getReleaseTime()) << where << " side " << side;
                ASSERT_EQ (d.ballistics.getAttackTime(), ref.ballistics.getAttackTime()) << where << " side " << side;
                ASSERT_EQ (d.getLastLevelStep(), ref.getLastLevelStep()) << where << " side " << side;
                ASSERT_EQ (d.getGrooveState(), ref.getGrooveState()) << where << " side " << side;
            }
            start += length;
        }
    }
}

TEST (CompressorStage, CurveBehindTheFollowersGivesTheSeparateCurvesResultsBitForBit)
{
    // At AVX2 the straight-line curve is worked out behind the followers' quiet stretches, as far as
    // a register that needs the per-sample code, and the rest after them. Against the two-lane
    // path (which works it out after the followers): quiet stretches of every length, silence
    // (zero envelopes), levels on the knee's edges, AUTO's frame pieces, the link's blend (full,
    // partial, gliding from one amount to another halfway, where the link's gains follow the curve
    // only while the amount holds) and unlinked gains, both detectors, and chunks beyond the
    // capacity must all give the same samples, meter and envelopes bit for bit.
    if (! simd::has (simd::Width::avx2))
        GTEST_SKIP() << "no AVX2 here";
    struct Case
    {
        int detector;
        bool link, autoTimes, edges;
        double knee;
        double percent = 100.0, later = 100.0; // the link's amount, from halfway on later
    };
    const Case cases[] = { { 0, true, false, false, 6.0 },          { 0, false, false, false, 6.0 },
                           { 1, true, false, false, 0.0 },          { 0, true, true, false, 10.0 },
                           { 1, false, true, false, 6.0 },          { 0, false, false, true, 6.0 },
                           { 0, true, false, true, 0.0 },           { 0, true, false, false, 6.0, 37.0, 37.0 },
                           { 1, true, true, false, 0.0, 63.0, 63.0 }, { 0, true, false, true, 6.0, 55.0, 55.0 },
                           { 0, true, false, false, 6.0, 80.0, 20.0 }, { 1, true, false, false, 10.0, 0.0, 90.0 } };
    for (const auto& c : cases)
    {
        const auto where = ::testing::Message() << "detector " << c.detector << " link " << c.link << " auto "
                                                << c.autoTimes << " edges " << c.edges << " knee " << c.knee
                                                << " amount " << c.percent << " then " << c.later;
        const simd::Width widths[2] = { simd::Width::avx2, simd::Width::scalar };
        std::optional<Rig> sides[2];
        for (int side = 0; side < 2; ++side)
        {
            simd::ScopedLimit limit (widths[side]);
            auto& s = sides[side].emplace (2, 256);
            s.dynamics.curveMode = 0;
            s.dynamics.kneeDb = c.knee;
            s.dynamics.attackMs = c.edges ? 0.0 : 2.0;
            s.dynamics.releaseMs = c.edges ? 0.0 : 50.0;
            s.dynamics.ballistics.detectorMode = c.detector;
            s.dynamics.attackGroove = s.dynamics.releaseGroove = true;
            s.dynamics.updateCoefficients();
        }

        const int n = 30000;
        std::vector<double> left, right;
        if (c.edges)
        {
            // Levels on, next to and between the knee's edges and the threshold, held for a few
            // samples each, with silence now and then.
            const double edges[] = { -20.0 - c.knee / 2.0, -20.0 + c.knee / 2.0, -20.0, -31.0, -8.0 };
            for (int i = 0; i < n; ++i)
            {
                const auto k = (i / 5) % 16;
                const auto level = k == 15 ? 0.0 : std::pow (10.0, edges[k % 5] / 20.0) * (1.0 + (k / 5 - 1) * 1e-12);
                left.push_back (level);
                right.push_back (i % 3 == 0 ? -level : level * 0.5);
            }
        }
        else
        {
            left = sweptNoise (n, -60.0, 6.0, 41u, 1.0 / 3000.0);
            right = sweptNoise (n, -50.0, 0.0, 43u, 1.0 / 4100.0);
            for (int i = 0; i < 700; ++i)
                left[(size_t) (9000 + i)] = right[(size_t) (9000 + i)] = 0.0; // silence
        }
        std::vector<double> out[2][2] { { left, right }, { left, right } };
        CompressorStage::Settings settings = linked (c.link ? c.percent : 0.0, c.link);
        settings.autoAttack = settings.autoRelease = c.autoTimes;
        for (int start = 0, k = 0; start < n; ++k)
        {
            if (start >= n / 2)
                settings.linkPercent = c.link ? c.later : 0.0;
            const auto length = std::min (n - start, 1 + (k * 397) % 900);
            float published[2] {};
            for (int side = 0; side < 2; ++side)
            {
                auto& s = *sides[side];
                published[side] = s.stage.process (s.dynamics, out[side][0].data() + start, out[side][1].data() + start,
                                                   left.data() + start, right.data() + start, length, settings,
                                                   at (start / 2, k % 4 == 0));
            }
            ASSERT_EQ (std::bit_cast<uint32_t> (published[0]), std::bit_cast<uint32_t> (published[1])) << where << " at " << start;
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (sides[0]->dynamics.ballistics.getEnvelope (ch), sides[1]->dynamics.ballistics.getEnvelope (ch))
                    << where << " at " << start;
            start += length;
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (std::bit_cast<uint64_t> (out[0][ch][(size_t) i]), std::bit_cast<uint64_t> (out[1][ch][(size_t) i]))
                    << where << " channel " << ch << " sample " << i;
    }
}

TEST (CompressorStage, MeterSumIsTheSumInOrderBitForBit)
{
    // The meter's sum of both channels' gain changes: with values whose partial sums are all exact
    // it adds them four at a time, otherwise one after another. Over the values the compressor
    // gives (reductions of a few dB with zeros, the floor, tiny ones near the knee, a whole call's
    // worth), odd counts and a mono call, and values that are not finite: the sequential sum, bit for bit.
    struct Case
    {
        const char* what;
        float tiny; // a value near zero placed now and then (0: none)
        bool floor, special;
    };
    const Case cases[] = { { "plain", 0.0f, false, false },    { "floor", 0.0f, true, false },
                           { "tiny", 3.1e-9f, false, false },   { "small", 7.7e-5f, false, false },
                           { "denormal", 1.0e-42f, false, false }, { "special", 0.0f, false, true } };
    uint32_t seed = 99u;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (float) ((double) (seed >> 8) / 16777216.0);
    };
    for (const auto& c : cases)
        for (const int count : { 4096, 4095, 5, 3, 1, 0 })
            for (const bool stereo : { true, false })
            {
                std::vector<float> a ((size_t) count), b ((size_t) count);
                for (int i = 0; i < count; ++i)
                {
                    a[(size_t) i] = i % 7 == 0 ? 0.0f : -20.0f * next();
                    b[(size_t) i] = i % 5 == 0 ? -0.0f : -3.0f * next() * next();
                    if (c.tiny != 0.0f && i % 301 == 17)
                        a[(size_t) i] = -c.tiny;
                    if (c.floor && i % 97 == 3)
                        b[(size_t) i] = -100.0f;
                }
                if (c.special && count > 2)
                {
                    a[(size_t) count / 2] = std::nanf ("");
                    b[1] = -HUGE_VALF;
                }
                double expected = 0.0;
                for (const auto* p : { &a, &b })
                    if (p == &a || stereo)
                        for (int i = 0; i < count; ++i)
                            expected += (double) (*p)[(size_t) i];
                const auto got = CompressorStage::sumInOrder (a.data(), stereo ? b.data() : nullptr, count);
                if (std::isnan (expected))
                    EXPECT_TRUE (std::isnan (got)) << c.what << " " << count;
                else
                    EXPECT_EQ (std::bit_cast<uint64_t> (got), std::bit_cast<uint64_t> (expected))
                        << c.what << " count " << count << " stereo " << stereo;
            }

    // All zeros, and values that cancel.
    const std::vector<float> zeros (37, 0.0f), cancel { -1.5f, 1.5f, -0.25f, 0.25f, -0.0f };
    EXPECT_EQ (std::bit_cast<uint64_t> (CompressorStage::sumInOrder (zeros.data(), zeros.data(), 37)), std::bit_cast<uint64_t> (0.0));
    EXPECT_EQ (std::bit_cast<uint64_t> (CompressorStage::sumInOrder (cancel.data(), nullptr, 5)), std::bit_cast<uint64_t> (0.0));
}
