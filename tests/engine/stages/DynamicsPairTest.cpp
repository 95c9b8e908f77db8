/*
 * Drives a DynamicsPair, a 4:1 stage fixed at -1 dB followed by a 1000:1 wall at the user's
 * threshold, with steady levels, sines and noise, and compares outputs and read-outs with computed
 * or reference results. The first tests check settings, static levels, reset and freedom from
 * allocation on single pairs. The later ones feed two equally prepared pairs the same noise in
 * uneven blocks and compare them along the way, so that state carried from block to block is
 * tested too. Settings must match on both sides before the first block, since envelopes and meters
 * carry on from there.
 */
#include "engine/stages/DynamicsPair.h"
#include "engine/stages/DynamicsPairChecks.h"

#include "engine/dsp/DspReference.h"
#include "engine/ReferencePathSignals.h"
#include "engine/TestSignals.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

using testsignals::dbToGain;
using testsignals::gainToDb;

// Processes x in place as one mono block, so the pair must be prepared for at least x.size()
// samples; the callers pass their full length to prepare.
void run (DynamicsPair& pair, std::vector<double>& x)
{
    double* channels[] = { x.data() };
    pair.process (juce::dsp::AudioBlock<double> (channels, 1, x.size()));
}

// The default 1000 Hz gives 48 samples per cycle at 48 kHz, so sample 12 of a cycle falls on the
// crest and the sampled peak equals the amplitude. Other frequencies need not hit the crest.
std::vector<double> sine (int n, double amplitude, double frequency = 1000.0)
{
    std::vector<double> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = amplitude * std::sin (2.0 * M_PI * frequency * i / rate);
    return x;
}

// Samples before `from` are left out so that the limiter's first reaction does not count as the
// settled peak.
double peakDb (const std::vector<double>& x, size_t from)
{
    double peak = 0.0;
    for (auto i = from; i < x.size(); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return gainToDb (peak);
}
} // namespace

// No configure() call follows the setters: they must carry the values into the stages themselves.
// Threshold and release reach only stage 2 (-7 and 50), while stage 1 keeps its own -1 and 200
// whatever the user sets.
TEST (DynamicsPair, ConfigureSetsAGentleStageAndAWallAtTheThreshold)
{
    auto pair = makeDynamicsPair();
    EXPECT_EQ (pair->threshold, 0.0);
    EXPECT_EQ (pair->release, 10.0);
    pair->setThreshold (-7.0);
    pair->setRelease (50.0);

    EXPECT_EQ (pair->stage1.thresholdDb, -1.0);
    EXPECT_EQ (pair->stage1.ratio, 4.0);
    EXPECT_EQ (pair->stage1.ballistics.getAttackTime(), 2.0);
    EXPECT_EQ (pair->stage1.ballistics.getReleaseTime(), 200.0);
    EXPECT_EQ (pair->stage2.thresholdDb, -7.0);
    EXPECT_EQ (pair->stage2.ratio, 1000.0);
    EXPECT_EQ (pair->stage2.ballistics.getAttackTime(), 0.001);
    EXPECT_EQ (pair->stage2.ballistics.getReleaseTime(), 50.0);
    for (auto* s : { &pair->stage1, &pair->stage2 })
    {
        EXPECT_EQ (s->mode, 0);
        EXPECT_EQ (s->curveMode, 1);
        EXPECT_EQ (s->kneeDb, 0.0);
        EXPECT_EQ (s->grLimitDb, 50.0);
        EXPECT_EQ (s->ballistics.getPressure(), 100.0f);
    }
}

// For a threshold of -10 and a 0 dB peak the excess is 10 dB, of which the 1000:1 ratio leaves
// 0.01 dB, so the peak must lie between -10 and -9.98995 dB. Stage 1 takes 0.75 dB off first,
// which only makes the wall's remainder smaller.
TEST (DynamicsPair, SinePeakComesOutWithinAThousandthOfTheExcessAboveTheThreshold)
{
    struct Case
    {
        double threshold, inputPeakDb;
    };
    const Case cases[] = { { -10.0, 0.0 }, { -20.0, 0.0 }, { -18.0, -6.0 }, { -3.0, -1.5 } };

    for (const auto& c : cases)
    {
        auto pair = makeDynamicsPair();
        pair->prepare ({ rate, 48000, 1 });
        pair->setThreshold (c.threshold);
        auto x = sine (48000, dbToGain (c.inputPeakDb));
        run (*pair, x);

        // Only the second half second is measured, when both stages have settled.
        const auto out = peakDb (x, 24000);
        const auto excess = c.inputPeakDb - c.threshold;
        EXPECT_GE (out, c.threshold) << c.threshold;
        EXPECT_LE (out, c.threshold + excess / 1000.0 + 5e-5) << c.threshold; // single-precision curve
    }
}

// The wall's meter must be exactly 0, not just small: the input never exceeds 0 dB, so even before
// stage 1 has pulled it down nothing passes the wall's threshold.
TEST (DynamicsPair, ThresholdZeroLeavesAFullScaleSineToTheGentleStage)
{
    auto pair = makeDynamicsPair();
    pair->prepare ({ rate, 24000, 1 });
    auto x = sine (24000, 1.0);
    run (*pair, x);
    EXPECT_EQ (pair->stage2.getMeterValue(), 0.0);
    EXPECT_GT (pair->stage1.getMeterValue(), 0.5); // 4:1 above -1 dB: about 0.75 dB
    EXPECT_LT (pair->stage1.getMeterValue(), 0.76);
}

// With a constant level the reductions can be worked out by hand. At 0 dB, stage 1 is 1 dB over
// and removes 3/4 of it, 0.75 dB; the wall then sees -0.75 dB, 9.25 dB above -10, and removes
// 999/1000 of that. At 100 dB, stage 1 would take 75.75 dB but stops at 50, the wall would take
// about 67.9 dB and stops at 50 too, and 0 dB comes out.
TEST (DynamicsPair, SteadyLevels)
{
    struct Case
    {
        // The expected reductions are positive dB, whereas getBlockGainReductionDb() returns them
        // negative, hence the minus signs below.
        double threshold, levelDb, stage1Db, stage2Db;
    };
    const Case cases[] = {
        { -10.0, -3.0, 0.0, 7.0 * 0.999 },           // the gentle stage acts only above -1 dB
        { -10.0, 0.0, 0.75, 9.25 * 0.999 },
        { -18.0, 100.0, 50.0, 50.0 },                // at most 50 dB per stage
    };
    for (const auto& c : cases)
    {
        auto pair = makeDynamicsPair();
        pair->prepare ({ rate, 48000, 1 });
        pair->setThreshold (c.threshold);
        std::vector<double> settle (48000, dbToGain (c.levelDb));
        run (*pair, settle);
        // A second block at the same level starts with settled envelopes, so its block reduction
        // contains no attack.
        std::vector<double> x (4800, dbToGain (c.levelDb));
        run (*pair, x);
        EXPECT_NEAR (-pair->stage1.getBlockGainReductionDb(), c.stage1Db, 1e-3) << c.levelDb;
        EXPECT_NEAR (-pair->stage2.getBlockGainReductionDb(), c.stage2Db, 1e-3) << c.levelDb;
        // The meters hold the largest reduction seen and fall from there.
        EXPECT_GE (pair->stage1.getMeterValue(), c.stage1Db - 1e-3);
        // The wall attacks much faster than stage 1, so at the onset it briefly sees the uncut
        // level and its meter may hold more than the steady value. That is why the meters get a
        // lower bound and the 50 dB cap instead of an exact value.
        EXPECT_GE (pair->stage2.getMeterValue(), c.stage2Db - 1e-3);
        EXPECT_LE (pair->stage1.getMeterValue(), 50.0);
        EXPECT_LE (pair->stage2.getMeterValue(), 50.0);
        EXPECT_NEAR (gainToDb (x.back()), c.levelDb - c.stage1Db - c.stage2Db, 1e-3);
    }
}

TEST (DynamicsPair, ResetClearsBothStagesAndProcessingDoesNotAllocate)
{
    auto pair = makeDynamicsPair();
    pair->prepare ({ rate, 512, 2 });
    pair->setThreshold (-12.0);
    // The right channel peaks at about -6 dB, still above the -12 dB threshold, so its envelope is
    // driven as well and the check on channel 1 after reset means something. The vectors are built
    // before the guard so that their allocations are not counted.
    std::vector<double> l = sine (512, 1.0), r = sine (512, 0.5, 300.0);
    double* channels[] = { l.data(), r.data() };
    {
        realtime::ScopedGuard guard;
        pair->process (juce::dsp::AudioBlock<double> (channels, 2, 512));
        // configure() runs under the guard too, so a change of settings between blocks is held to
        // the same rule as the processing.
        pair->configure();
        EXPECT_EQ (guard.counts().allocations, 0u);
        EXPECT_EQ (guard.counts().locks, 0u);
    }
    EXPECT_GT (pair->getMeterSum(), 0.0f);
    pair->reset();
    EXPECT_EQ (pair->getMeterSum(), 0.0f);
    EXPECT_EQ (pair->stage2.ballistics.getEnvelope (1), 0.0);
}

namespace
{
// Takes the seed second, while referencepath::sweptNoise takes it after the two levels; swapping
// them would still compile, as the types convert.
std::vector<double> sweptNoise (int n, uint32_t seed, double loDb, double hiDb, double cyclesPerSample)
{
    return referencepath::sweptNoise (n, loDb, hiDb, seed, cyclesPerSample, { 7000, 6500, 0, 0.0 });
}

} // namespace

TEST (DynamicsPair, BlockPathMatchesTheReferencePath)
{
    // Both stages on the block path against the reference path, stereo and mono, thresholds from
    // the limiter's deepest to 0 dB, material from quiet (never touched: output identical) to
    // 12 dB over. The block path follows the per-sample code's single precision steps; what is
    // left are log10f ulps (below -130 dB of the signal): the bound is -100 dB.
    struct Case
    {
        double threshold, release, hiDb;
        int channels;
    };
    const Case cases[] = { { -1.0, 10.0, 6.0, 2 }, { -18.0, 100.0, 0.0, 2 }, { 0.0, 1.0, 12.0, 2 },
                           { -6.0, 30.0, 3.0, 1 }, { -1.0, 10.0, -12.0, 2 } };
    for (const auto& c : cases)
    {
        // Both pairs get identical settings and input; they differ only in the path that runs
        // their process calls.
        DynamicsPair optimised, reference;
        for (auto* p : { &optimised, &reference })
        {
            p->prepare ({ 192000.0, 2048, (juce::uint32) c.channels });
            p->setThreshold (c.threshold);
            p->setRelease (c.release);
        }
        const int n = 50000;
        std::vector<double> in[2] { sweptNoise (n, 7u, -40.0, c.hiDb, 1.0 / 9000.0),
                                    sweptNoise (n, 8u, -50.0, c.hiDb - 2.0, 1.0 / 7000.0) };
        std::vector<double> outO[2] { in[0], in[1] }, outR[2] { in[0], in[1] };
        bool everTouched = false;
        for (int start = 0, k = 0; start < n; ++k)
        {
            // The step of 211 scatters the lengths over 1 to 2048: k = 0, 1, 2 give 1, 212, 423,
            // and k = 10 wraps round to 63. 2048 is also the prepared maximum, and std::min trims
            // the last block to what is left.
            const auto length = std::min (n - start, 1 + (k * 211) % 2048);
            double* o[2] = { outO[0].data() + start, outO[1].data() + start };
            double* r[2] = { outR[0].data() + start, outR[1].data() + start };
            optimised.process (juce::dsp::AudioBlock<double> (o, (size_t) c.channels, (size_t) length));
            {
                // The scope must close before the next round, or the optimised pair would run
                // under it as well and the comparison would prove nothing.
                dspReference::Scope scope;
                reference.process (juce::dsp::AudioBlock<double> (r, (size_t) c.channels, (size_t) length));
            }
            ASSERT_NEAR (optimised.getMeterSum(), reference.getMeterSum(), 1e-4f) << c.threshold << " at " << start;
            // A block reported as transparent must leave its samples bit for bit as they came, in
            // both stages.
            if (optimised.wasTransparent())
            {
                for (int ch = 0; ch < c.channels; ++ch)
                    ASSERT_TRUE (std::equal (o[ch], o[ch] + length, in[ch].begin() + start)) << c.threshold;
            }
            everTouched = everTouched || ! optimised.wasTransparent();
            start += length;
        }
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_LT (referencepath::differenceDb (outO[ch], outR[ch]), -100.0) << c.threshold << " channel " << ch;
        // Noise up to 6 dB against a threshold of -1 must be touched at some point, noise up to
        // -12 dB never. This catches a flag that is stuck either way.
        EXPECT_EQ (everTouched, c.hiDb > c.threshold) << c.threshold;
        if (c.hiDb < c.threshold - 1.0)
        {
            EXPECT_EQ (outO[0], in[0]);
        }
    }
}

TEST (DynamicsPair, InterleavedStagesGiveTheTwoStagesOneAfterTheOtherBitForBit)
{
    // The pair runs the wall's followers a chunk behind the gentle stage's in the same loop. Over
    // block lengths below, at and around the chunk length and up to the largest block, stereo and
    // mono, peak and mean-square detectors, every sample, envelope, meter and read-out must be
    // what the two stages give one after the other.
    struct Case
    {
        double threshold, release, hiDb;
        int channels, detector;
    };
    const Case cases[] = { { -1.0, 10.0, 6.0, 2, 0 }, { -6.0, 30.0, 3.0, 1, 0 }, { -3.0, 5.0, 9.0, 2, 1 },
                           { -1.0, 10.0, -12.0, 2, 0 } };
    for (const auto& c : cases)
    {
        DynamicsPair pair, separate;
        for (auto* p : { &pair, &separate })
        {
            p->prepare ({ 192000.0, 700, (juce::uint32) c.channels });
            p->setThreshold (c.threshold);
            p->setRelease (c.release);
            // Set on both stages of both pairs, as a detector that differed anywhere would make
            // the envelopes part.
            p->stage1.ballistics.detectorMode = p->stage2.ballistics.detectorMode = c.detector;
        }
        const int n = 30000;
        std::vector<double> in[2] { sweptNoise (n, 3u, -40.0, c.hiDb, 1.0 / 5000.0),
                                    sweptNoise (n, 4u, -45.0, c.hiDb - 1.0, 1.0 / 6100.0) };
        std::vector<double> outP[2] { in[0], in[1] }, outS[2] { in[0], in[1] };
        // Lengths sit around 64 and its multiples, such as 191 = 3 * 64 - 1 and 640 = 10 * 64. One
        // round adds up to 2000 samples, so the 30000 samples take the list exactly 15 times, with
        // different neighbours before and after the long blocks.
        const int lengths[] = { 1, 63, 64, 65, 128, 129, 700, 2, 191, 640, 17 };
        for (int start = 0, k = 0; start < n; ++k)
        {
            const auto length = std::min (n - start, lengths[k % (int) std::size (lengths)]);
            double* p[2] = { outP[0].data() + start, outP[1].data() + start };
            double* s[2] = { outS[0].data() + start, outS[1].data() + start };
            pair.process (juce::dsp::AudioBlock<double> (p, (size_t) c.channels, (size_t) length));
            juce::dsp::AudioBlock<double> block (s, (size_t) c.channels, (size_t) length);
            // Both calls work in place on the same block, so stage 2 reads what stage 1 wrote; the
            // order must stay.
            separate.stage1.processBlock (juce::dsp::ProcessContextReplacing<double> (block));
            separate.stage2.processBlock (juce::dsp::ProcessContextReplacing<double> (block));

            const auto where = ::testing::Message() << "threshold " << c.threshold << " block at " << start;
            // An ASSERT inside the helper only leaves the helper. The macro ends this test too, so
            // the first differing block is reported and not the thousands that follow from it.
            ASSERT_NO_FATAL_FAILURE (dynamicspairchecks::expectSameReadOuts (pair, separate, c.channels, where));
            start += length;
        }
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (outP[ch], outS[ch]) << c.threshold << " channel " << ch;
    }
}

TEST (DynamicsPair, WideFollowersAndCurveGiveTheTwoLaneOnesBitForBit)
{
    // The followers with AVX-512 and the curve with AVX2 against the SSE2 code, interleaved and
    // alone (short blocks), stereo and mono, peak and mean-square detectors, the GR limit acting
    // or not: every sample, envelope and meter the same.
    if (! DynamicsProcessor::hasAvx512())
        GTEST_SKIP() << "no AVX-512";
    struct Case
    {
        double threshold, release, hiDb;
        int channels, detector;
        double limit;
    };
    const Case cases[] = { { -1.0, 10.0, 6.0, 2, 0, 50.0 }, { -6.0, 30.0, 3.0, 1, 0, 50.0 },
                           { -3.0, 5.0, 9.0, 2, 1, 50.0 },  { -9.0, 1.0, 12.0, 1, 1, 50.0 },
                           { -12.0, 3.0, 12.0, 2, 0, 6.0 }, { -12.0, 3.0, 12.0, 1, 0, 0.0 } };
    for (const auto& c : cases)
    {
        DynamicsPair wide, narrow;
        for (auto* p : { &wide, &narrow })
        {
            p->prepare ({ 192000.0, 700, (juce::uint32) c.channels });
            p->setThreshold (c.threshold);
            p->setRelease (c.release);
            p->stage1.ballistics.detectorMode = p->stage2.ballistics.detectorMode = c.detector;
            // Only the wall's limit changes. It comes after the other setters because the pair's
            // configuration gives both stages 50 dB.
            p->stage2.setGainReductionLimit (c.limit);
        }
        // Only the narrow pair is held back; the wide one keeps whatever the processor offers.
        // Followers and curve have separate switches, so both must be off to reach the SSE2 code.
        for (auto* stage : { &narrow.stage1, &narrow.stage2 })
        {
            stage->allowAvx512 (false);
            stage->allowAvx2 (false);
        }
        const int n = 30000;
        std::vector<double> in[2] { sweptNoise (n, 5u, -40.0, c.hiDb, 1.0 / 5000.0),
                                    sweptNoise (n, 6u, -45.0, c.hiDb - 1.0, 1.0 / 6100.0) };
        std::vector<double> outW[2] { in[0], in[1] }, outN[2] { in[0], in[1] };
        // One round is 1103 samples. After 27 rounds 219 remain, so the run ends with 1, 63, 64,
        // 65 and a 700 cut down to 26.
        const int lengths[] = { 1, 63, 64, 65, 700, 2, 191, 17 };
        for (int start = 0, k = 0; start < n; ++k)
        {
            const auto length = std::min (n - start, lengths[k % (int) std::size (lengths)]);
            double* w[2] = { outW[0].data() + start, outW[1].data() + start };
            double* s[2] = { outN[0].data() + start, outN[1].data() + start };
            wide.process (juce::dsp::AudioBlock<double> (w, (size_t) c.channels, (size_t) length));
            narrow.process (juce::dsp::AudioBlock<double> (s, (size_t) c.channels, (size_t) length));
            const auto where = ::testing::Message() << "threshold " << c.threshold << " block at " << start;
            for (auto stage : { &DynamicsPair::stage1, &DynamicsPair::stage2 })
            {
                ASSERT_EQ ((wide.*stage).getMeterValue(), (narrow.*stage).getMeterValue()) << where;
                for (int ch = 0; ch < c.channels; ++ch)
                    ASSERT_EQ ((wide.*stage).ballistics.getEnvelope (ch), (narrow.*stage).ballistics.getEnvelope (ch))
                        << where;
            }
            start += length;
        }
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (outW[ch], outN[ch]) << c.threshold << " channel " << ch;
    }
}
