#include "engine/dsp/DynamicsProcessor.h"

#include "engine/dsp/AnalogDrift.h"
#include "engine/dsp/DspReference.h"
#include "engine/ReferencePathSignals.h"
#include "engine/TestSignals.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

using testsignals::dbToGain;
using testsignals::gainToDb;

// A processor whose follower jumps to its input, so a level gives its static curve at once.
struct Instant
{
    explicit Instant (int curveMode, int mode, double threshold, double ratio, double knee, double limit = 50.0)
    {
        p.prepare ({ rate, 512, 2 });
        p.curveMode = curveMode;
        p.mode = mode;
        p.thresholdDb = threshold;
        p.ratio = ratio;
        p.kneeDb = knee;
        p.attackMs = 0.0;
        p.releaseMs = 0.0;
        p.setGainReductionLimit (limit);
        p.updateCoefficients();
    }

    double gainDbFor (double inputDb)
    {
        int limited = -1;
        p.computeGain (0, dbToGain (inputDb), 1.0, limited);
        lastLimited = limited;
        return p.getGainReductionDb();
    }

    DynamicsProcessor p;
    int lastLimited = -1;
};

enum Curve
{
    linearCurve = 0,
    logCurve = 1
};
enum Mode
{
    compressor = 0,
    expander = 1
};
} // namespace

TEST (DynamicsProcessor, StaticCurvesGiveTheirGainChanges)
{
    struct Case
    {
        int curve, mode;
        double threshold, ratio, knee, inputDb, expectedDb;
    };
    const Case cases[] = {
        { logCurve, compressor, -20, 4, 0, -10, -7.5 },
        { logCurve, compressor, -20, 4, 0, -20, 0.0 },
        { logCurve, compressor, -20, 4, 0, -30, 0.0 },
        { logCurve, compressor, -20, 4, 10, -25, 0.0 },
        { logCurve, compressor, -20, 4, 10, -20, -0.9375 },
        { logCurve, compressor, -20, 4, 10, -17.5, -2.109375 },
        { logCurve, compressor, -20, 4, 10, -15, -3.75 },
        { logCurve, compressor, -20, 4, 10, -10, -7.5 },
        { linearCurve, compressor, -20, 4, 10, -20, -1.875 },
        { linearCurve, compressor, -20, 4, 10, -25.5, 0.0 },
        { linearCurve, compressor, -20, 4, 10, -10, -7.5 },
        { linearCurve, compressor, -20, 4, 0, -20, 0.0 },   // hard knee exactly at the threshold
        { linearCurve, compressor, -20, 4, 0, -19, -0.75 },
        { linearCurve, compressor, 0, 4, 20, -5, -3.75 },   // knee top above 0 dB: the full slope from -10
        { logCurve, expander, -40, 2, 0, -50, -5.0 },
        { logCurve, expander, -40, 2, 0, -30, 0.0 },
        { logCurve, expander, -40, 2, 10, -40, -0.625 },
        { logCurve, expander, -40, 2, 10, -50, -5.0 },
        { linearCurve, expander, -40, 2, 0, -50, -5.0 },
        { linearCurve, expander, -40, 2, 10, -40, -1.25 },
        { linearCurve, expander, -40, 2, 10, -30, 0.0 },
    };

    for (const auto& c : cases)
    {
        Instant x (c.curve, c.mode, c.threshold, c.ratio, c.knee);
        EXPECT_NEAR (x.gainDbFor (c.inputDb), c.expectedDb, 2e-4)
            << "curve " << c.curve << " mode " << c.mode << " T " << c.threshold << " K " << c.knee << " in "
            << c.inputDb;
        EXPECT_EQ (x.lastLimited, 0);

        // The block form follows the same curves.
        Instant y (c.curve, c.mode, c.threshold, c.ratio, c.knee);
        EXPECT_NEAR (gainToDb (y.p.gainFor (0, dbToGain (c.inputDb))), c.expectedDb, 2e-4);
    }
}

TEST (DynamicsProcessor, RatioOneGivesUnityInEveryModeAndCurve)
{
    for (int curve : { linearCurve, logCurve })
        for (int mode : { compressor, expander })
            for (double knee : { 0.0, 12.0 })
                for (double in : { -120.0, -60.0, -20.0, -1.0, 0.0, 6.0 })
                {
                    Instant x (curve, mode, -20.0, 1.0, knee);
                    EXPECT_NEAR (x.gainDbFor (in), 0.0, 1e-6) << curve << mode << knee << in;
                    EXPECT_NEAR (x.p.gainFor (1, dbToGain (in)), 1.0, 1e-6);
                }
}

TEST (DynamicsProcessor, StraightLineKneeAboveFullScaleKeepsItsFullSlopeUpToItsTop)
{
    // Threshold 0, knee 20: the line runs from -10 dB with the full slope and reaches at 0 dB the
    // reduction the main line has at +10 dB; it meets the main line again only at the knee's top,
    // which lies above full scale. Below full scale the curve is continuous.
    Instant x (linearCurve, compressor, 0.0, 4.0, 20.0);
    EXPECT_NEAR (x.gainDbFor (-10.0001), 0.0, 1e-3);
    EXPECT_NEAR (x.gainDbFor (0.0), -7.5, 1e-3);
    EXPECT_NEAR (x.gainDbFor (9.9), -14.925, 1e-3);
    EXPECT_NEAR (x.gainDbFor (10.1), -7.575, 1e-3);
}

TEST (DynamicsProcessor, GainReductionLimitClampsAndRaisesItsFlag)
{
    struct Case
    {
        double limit, inputDb, expectedDb;
        int limited;
    };
    const Case cases[] = {
        { 6.0, -30.0, 0.0, 0 },  { 6.0, -16.0, -3.6, 0 },  { 6.0, -10.0, -6.0, 1 },
        { 6.0, 0.0, -6.0, 1 },   { 0.0, -21.0, 0.0, 0 },   { 0.0, -19.0, 0.0, 1 },
        { 0.0, 0.0, 0.0, 1 },    { 50.0, 200.0, -50.0, 1 },
    };

    for (const auto& c : cases)
    {
        Instant x (logCurve, compressor, -20.0, 10.0, 0.0, c.limit);
        EXPECT_NEAR (x.gainDbFor (c.inputDb), c.expectedDb, 1e-4) << c.limit << " " << c.inputDb;
        EXPECT_EQ (x.lastLimited, c.limited) << c.limit << " " << c.inputDb;
        EXPECT_GE (x.p.getGain(), (float) dbToGain (-c.limit) * 0.99999f);

        Instant y (logCurve, compressor, -20.0, 10.0, 0.0, c.limit);
        const auto g = y.p.gainFor (0, dbToGain (c.inputDb));
        EXPECT_NEAR (gainToDb (g), c.expectedDb, 1e-4);
        EXPECT_EQ (y.p.getLimitedFlag(), c.limited);
    }

    // The slow path (linear curve) limits likewise.
    Instant z (linearCurve, compressor, -20.0, 10.0, 0.0, 6.0);
    EXPECT_NEAR (gainToDb (z.p.gainFor (0, 1.0)), -6.0, 1e-9);
    EXPECT_EQ (z.p.getLimitedFlag(), 1);
}

TEST (DynamicsProcessor, SilentDetector)
{
    // Compressor: no gain change. Expander: toward 0, held by the GR limit (50 dB by default).
    for (int curve : { linearCurve, logCurve })
    {
        Instant c (curve, compressor, -20.0, 4.0, 0.0);
        EXPECT_EQ (c.gainDbFor (-400.0), 0.0f);
        EXPECT_EQ (c.lastLimited, 0);

        Instant e (curve, expander, -20.0, 4.0, 0.0);
        EXPECT_NEAR (e.gainDbFor (-400.0), -50.0, 1e-4);
        EXPECT_EQ (e.lastLimited, 1);
    }

    // A silent level is no GROOVE step.
    Instant g (logCurve, compressor, -20.0, 4.0, 0.0);
    g.p.releaseGroove = g.p.attackGroove = true;
    g.gainDbFor (-400.0);
    EXPECT_EQ (g.p.getGrooveState(), 0);
    EXPECT_EQ (g.p.getLastLevelStep(), -100.0);
}

TEST (DynamicsProcessor, GrooveCurve)
{
    struct Case
    {
        double gainDb;
        float expected;
    };
    for (const auto& c : { Case { 0.0, 20.0f }, Case { -10.0, 10.005f }, Case { -20.0, 0.01f }, Case { -40.0, 0.01f } })
        EXPECT_NEAR (grooveCurve (dbToGain (c.gainDb)), c.expected, 1e-4f) << c.gainDb;
    EXPECT_NEAR (grooveCurve (0.0), 0.01f, 1e-6f);
}

TEST (DynamicsProcessor, GrooveShortensTheTimeAtWholeDbSteps)
{
    Instant x (logCurve, compressor, 0.0, 4.0, 0.0);
    auto& p = x.p;
    p.attackMs = 40.0;
    p.releaseMs = 400.0;
    p.updateCoefficients();
    // Keep the follower instant while GROOVE writes times: check the times themselves.
    p.attackGroove = p.releaseGroove = true;
    auto& b = p.ballistics;
    b.setAttackTime (0.0);
    b.setReleaseTime (0.0);

    const auto expectedTime = [] (int variant, int64_t t, double setTime) {
        const auto f = (double) grooveCurve (1.0) / 100.0; // no gain reduction below threshold 0
        return (double) (float) (1.0 - (analogDrift (2, variant, t) * 0.5 + 0.5) * f) * setTime;
    };

    // Rising whole-dB step: release time.
    p.setDriftTime (1234);
    x.gainDbFor (-30.0);
    EXPECT_EQ (p.getGrooveState(), 1);
    EXPECT_DOUBLE_EQ (b.getReleaseTime(), expectedTime (0, 1234, 400.0));
    EXPECT_GE (b.getReleaseTime(), 0.8 * 400.0);
    EXPECT_LE (b.getReleaseTime(), 400.0);

    // Rising again: already rising, nothing.
    b.setReleaseTime (0.0);
    x.gainDbFor (-25.0);
    EXPECT_EQ (b.getReleaseTime(), 0.0);

    // Falling step: attack time.
    p.setDriftTime (99);
    x.gainDbFor (-27.0);
    EXPECT_EQ (p.getGrooveState(), 0);
    EXPECT_DOUBLE_EQ (b.getAttackTime(), expectedTime (1, 99, 40.0));

    // Within the same whole dB: no step.
    b.setAttackTime (0.0);
    b.setReleaseTime (0.0);
    x.gainDbFor (-27.2);
    x.gainDbFor (-26.8);
    EXPECT_EQ (b.getReleaseTime(), 0.0);

    // At or below -60 dB the step is not counted, but the level is remembered.
    x.gainDbFor (-70.0);
    x.gainDbFor (-65.0);
    EXPECT_EQ (p.getGrooveState(), 0);
    EXPECT_EQ (p.getLastLevelStep(), -65.0);

    // A parameter update gives back the set times.
    p.updateCoefficients();
    EXPECT_EQ (b.getAttackTime(), 40.0);
    EXPECT_EQ (b.getReleaseTime(), 400.0);
}

TEST (DynamicsProcessor, GrooveLeavesTheAutoSideAlone)
{
    struct Case
    {
        bool autoAttack, autoRelease;
    };
    for (const auto& c : { Case { true, false }, Case { false, true }, Case { true, true } })
    {
        Instant x (logCurve, compressor, 0.0, 4.0, 0.0);
        auto& p = x.p;
        p.attackMs = 40.0;
        p.releaseMs = 400.0;
        p.attackGroove = p.releaseGroove = true;
        p.ballistics.setAttackTime (0.0); // instant follower; GROOVE writes the times
        p.ballistics.setReleaseTime (0.0);
        p.ballistics.autoAttack = c.autoAttack;
        p.ballistics.autoRelease = c.autoRelease;
        x.gainDbFor (-30.0); // rising
        x.gainDbFor (-40.0); // falling
        EXPECT_EQ (p.ballistics.getAttackTime() == 0.0, c.autoAttack);
        EXPECT_EQ (p.ballistics.getReleaseTime() == 0.0, c.autoRelease);
    }
}

TEST (DynamicsProcessor, GrooveCrossingStateIsSharedByBothChannels)
{
    Instant x (logCurve, compressor, 0.0, 4.0, 0.0);
    auto& p = x.p;
    p.attackMs = 40.0;
    p.attackGroove = true;
    int limited = 0;
    p.computeGain (0, dbToGain (-20.0), 1.0, limited); // rising
    p.computeGain (1, dbToGain (-30.0), 1.0, limited); // the other channel: a falling step
    EXPECT_EQ (p.getGrooveState(), 0);
    EXPECT_NE (p.ballistics.getAttackTime(), 0.0);
}

TEST (DynamicsProcessor, BlockMeterRisesAtOnceAndFallsOverHalfASecond)
{
    DynamicsProcessor p;
    p.prepare ({ rate, 480, 1 });
    p.thresholdDb = -20.0;
    p.ratio = 4.0;
    p.attackMs = 0.0;
    p.releaseMs = 0.0;
    p.updateCoefficients();

    std::vector<double> block (480, 0.1); // -20 dB
    block[100] = 1.0;                     // one sample at 0 dB: 15 dB of reduction
    auto run = [&] (std::vector<double>& x) {
        double* channels[] = { x.data() };
        juce::dsp::AudioBlock<double> b (channels, 1, x.size());
        p.processBlock (juce::dsp::ProcessContextReplacing<double> (b));
    };

    run (block);
    EXPECT_NEAR (p.getMeterValue(), 15.0, 1e-4);
    EXPECT_NEAR (block[100], dbToGain (-15.0), 1e-5);
    EXPECT_NEAR (block[0], 0.1, 1e-9);

    // Quiet blocks: the meter falls linearly to 0 over 0.5 s (24000 samples).
    for (int i = 0; i < 25; ++i) // 12000 samples, but the ramp counts from the first quiet block
    {
        std::vector<double> quiet (480, 0.01);
        run (quiet);
    }
    EXPECT_NEAR (p.getMeterValue(), 15.0 * (1.0 - 24.0 * 480.0 / 24000.0), 1e-6);

    // Bypassed: the block passes and the meter stays.
    const auto before = p.getMeterValue();
    std::vector<double> loud (480, 1.0);
    std::vector<double> out (480, 0.0);
    const double* ins[] = { loud.data() };
    double* outs[] = { out.data() };
    juce::dsp::AudioBlock<const double> inBlock (ins, 1, 480);
    juce::dsp::AudioBlock<double> outBlock (outs, 1, 480);
    juce::dsp::ProcessContextNonReplacing<double> context (inBlock, outBlock);
    context.isBypassed = true;
    p.processBlock (context);
    EXPECT_EQ (out[10], 1.0);
    EXPECT_EQ (p.getMeterValue(), before);
}

TEST (DynamicsProcessor, CapturedStateSurvivesAResetAndInvalidStateIsIgnored)
{
    DynamicsProcessor p;
    p.prepare ({ rate, 64, 2 });
    p.thresholdDb = -20.0;
    p.ratio = 4.0;
    p.updateCoefficients();
    int limited = 0;
    for (int i = 0; i < 200; ++i)
    {
        p.computeGain (0, 0.5, 1.0, limited);
        p.computeGain (1, 0.25, 1.0, limited);
    }
    std::vector<double> x (64, 1.0);
    double* channels[] = { x.data(), x.data() };
    juce::dsp::AudioBlock<double> block (channels, 1, 64);
    p.processBlock (juce::dsp::ProcessContextReplacing<double> (block));

    DynamicsProcessorState state;
    p.captureState (state);
    EXPECT_TRUE (state.valid);

    p.reset();
    EXPECT_EQ (p.ballistics.getEnvelope (0), 0.0);
    EXPECT_EQ (p.getMeterValue(), 0.0);
    EXPECT_EQ (p.getLastLevelStep(), -999.0);

    p.restoreState (DynamicsProcessorState {});
    EXPECT_EQ (p.ballistics.getEnvelope (0), 0.0);

    p.restoreState (state);
    EXPECT_EQ (p.ballistics.getEnvelope (0), state.envelope0);
    EXPECT_EQ (p.ballistics.getEnvelope (1), state.envelope1);
    EXPECT_GT (state.envelope1, 0.0);
    EXPECT_EQ (p.getMeterValue(), state.meterValue);
    EXPECT_EQ (p.getLastLevelStep(), state.lastLevelStep);
}

TEST (DynamicsProcessor, KneeStartGain)
{
    struct Case
    {
        double threshold, knee, expected;
    };
    for (const auto& c : { Case { -20.0, 10.0, dbToGain (-25.0) }, Case { -95.0, 20.0, -1.0 }, Case { 0.0, 0.0, 1.0 } })
    {
        DynamicsProcessor p;
        p.thresholdDb = c.threshold;
        p.kneeDb = c.knee;
        p.updateCoefficients();
        EXPECT_NEAR (p.getKneeStartGain(), c.expected, 1e-12);
    }
}

TEST (DynamicsProcessor, WorksBeforePrepareAndProcessesWithoutAllocating)
{
    DynamicsProcessor p; // construction values, two channels
    int limited = 0;
    EXPECT_NO_FATAL_FAILURE (p.computeGain (1, 0.5, 1.0, limited));

    p.prepare ({ rate, 256, 2 });
    p.thresholdDb = -30.0;
    p.ratio = 8.0;
    p.kneeDb = 6.0;
    p.attackGroove = p.releaseGroove = true;
    p.updateCoefficients();

    std::vector<double> left (256), right (256);
    for (int i = 0; i < 256; ++i)
    {
        left[(size_t) i] = std::sin (i * 0.05);
        right[(size_t) i] = 0.3 * std::sin (i * 0.11);
    }
    double* channels[] = { left.data(), right.data() };
    juce::dsp::AudioBlock<double> block (channels, 2, 256);

    realtime::ScopedGuard guard;
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 2; ++c)
            p.computeGain (c, channels[c][i], channels[c][i], limited);
    for (int curve : { 0, 1 })
    {
        p.curveMode = curve;
        p.processBlock (juce::dsp::ProcessContextReplacing<double> (block));
    }
    EXPECT_EQ (guard.counts().allocations, 0u);
    EXPECT_EQ (guard.counts().locks, 0u);
}

//==================================================================================================
// The block paths against the per-sample reference code.
namespace
{
std::vector<double> sweptNoise (int n, double loDb, double hiDb, uint32_t seed, double cyclesPerSample = 1.0 / 3000.0)
{
    return referencepath::sweptNoise (n, loDb, hiDb, seed, cyclesPerSample, { 5000, 4700, 1733, 1.5 });
}


struct CurveCase
{
    int curve, mode;
    double threshold, ratio, knee, limit;
};

// Curves and limits over every branch: both knees, hard and soft, a straight-line knee reaching
// above full scale, a knee reaching below the floor, the GR limit acting or off, ratio 1, a mode
// that gives unity.
const CurveCase curveCases[] = {
    { logCurve, compressor, -20, 4, 6, 50 },      { logCurve, compressor, -20, 4, 0, 50 },
    { logCurve, compressor, -6, 20, 20, 10 },     { logCurve, compressor, -30, 2, 12, 120 },
    { logCurve, expander, -30, 4, 10, 50 },       { logCurve, expander, -20, 2, 0, 20 },
    { linearCurve, compressor, -20, 4, 6, 50 },   { linearCurve, compressor, -20, 4, 0, 50 },
    { linearCurve, compressor, -4, 10, 20, 12 },  { linearCurve, compressor, -45, 3, 20, 120 },
    { linearCurve, expander, -30, 4, 10, 50 },    { linearCurve, expander, -20, 3, 0, 30 },
    { linearCurve, expander, -2, 2, 16, 50 },     { linearCurve, compressor, -20, 1, 6, 50 },
    { logCurve, expander, -20, 1, 6, 50 },        { logCurve, 2, -20, 4, 6, 50 },
};
} // namespace

TEST (DynamicsProcessor, BlockCurveMatchesThePerSampleCurveAtEveryLevel)
{
    // Levels from silence to +20 dB, the knee edges and thresholds exactly, and values that are
    // not positive normal numbers. The block path repeats the per-sample code's single precision
    // steps except log10f and powf, which the library rounds to within an ulp: a level off by an
    // ulp (1e-5 dB) moves the gain change by at most that much again after the slope and single
    // precision rounding, so changes agree to 3e-5 dB and gains to 4e-6 relative.
    for (const auto& c : curveCases)
    {
        Instant x (c.curve, c.mode, c.threshold, c.ratio, c.knee, c.limit);
        std::vector<double> levels { 0.0, 1e-310, 1e-40, 1e-6, 2.0, 8.0 };
        for (double db = -130.0; db <= 20.0; db += 0.037)
            levels.push_back (dbToGain (db));
        for (double edge : { c.threshold, c.threshold - c.knee / 2.0, c.threshold + c.knee / 2.0, -100.0, 0.0 })
            for (double nudge : { -1e-12, 0.0, 1e-12 })
                levels.push_back (dbToGain (edge) * (1.0 + nudge));

        std::vector<double> envelopes;
        for (double e : levels)
        {
            envelopes.push_back (e);
            envelopes.push_back (e);
        }
        const auto n = (int) levels.size();
        std::vector<float> g0 ((size_t) n), g1 ((size_t) n), d0 ((size_t) n), d1 ((size_t) n);
        x.p.curveBlock (envelopes.data(), n, 2, g0.data(), g1.data(), d0.data(), d1.data());

        for (int i = 0; i < n; ++i)
        {
            const auto e = levels[(size_t) i];
            int limited = 0;
            x.p.computeGain (0, e, 1.0, limited);
            const auto refGain = x.p.getGain();
            const auto refDb = x.p.getGainReductionDb();
            const auto where = ::testing::Message() << "curve " << c.curve << " mode " << c.mode << " threshold "
                                                    << c.threshold << " knee " << c.knee << " level " << e;
            EXPECT_NEAR (g0[(size_t) i], refGain, 4e-6f * refGain + 1e-30f) << where;
            EXPECT_EQ (g0[(size_t) i], g1[(size_t) i]) << where;
            EXPECT_NEAR (d0[(size_t) i], refDb, 3e-5f) << where;
            EXPECT_EQ (x.p.finishGain (e), limited) << where;
            EXPECT_EQ (x.p.getGain(), refGain) << where;
        }
    }
}

TEST (DynamicsProcessor, BlockCurveFollowsEachParameterChangeOfAProcessorInUse)
{
    // One processor, a parameter changed at a time between blocks, gives what a new processor
    // with the same parameters gives, bit for bit: mode and curve without updateCoefficients, the
    // GR limit by itself, the others with updateCoefficients.
    struct Step
    {
        int curve, mode;
        double threshold, ratio, knee, limit;
        bool update;
    };
    const Step steps[] = {
        { 0, 0, -20.0, 4.0, 6.0, 50.0, true },   { 0, 0, -26.0, 4.0, 6.0, 50.0, true },
        { 0, 0, -26.0, 8.0, 6.0, 50.0, true },   { 0, 0, -26.0, 8.0, 0.0, 50.0, true },
        { 0, 0, -26.0, 8.0, 0.0, 6.0, false },   { 0, 1, -26.0, 8.0, 0.0, 6.0, false },
        { 1, 1, -26.0, 8.0, 0.0, 6.0, false },   { 1, 0, -26.0, 8.0, 0.0, 6.0, false },
        { 1, 0, -26.0, 8.0, 10.0, 6.0, true },   { 2, 0, -26.0, 8.0, 10.0, 6.0, false },
        { 0, 0, -20.0, 4.0, 6.0, 50.0, true },
    };
    std::vector<double> envelopes;
    for (double db = -80.0; db <= 12.0; db += 0.25)
    {
        envelopes.push_back (dbToGain (db));
        envelopes.push_back (dbToGain (db - 7.0));
    }
    const auto n = (int) envelopes.size() / 2;
    Instant reused (0, 0, -20.0, 4.0, 6.0);
    for (const auto& s : steps)
    {
        auto& p = reused.p;
        p.curveMode = s.curve;
        p.mode = s.mode;
        p.thresholdDb = s.threshold;
        p.ratio = s.ratio;
        p.kneeDb = s.knee;
        p.setGainReductionLimit (s.limit);
        if (s.update)
            p.updateCoefficients();
        Instant fresh (s.curve, s.mode, s.threshold, s.ratio, s.knee, s.limit);

        DynamicsProcessor* both[] = { &p, &fresh.p };
        std::vector<float> out[2][4];
        for (int k = 0; k < 2; ++k)
        {
            for (auto& v : out[k])
                v.assign ((size_t) n, -1.0f);
            both[k]->curveBlock (envelopes.data(), n, 2, out[k][0].data(), out[k][1].data(), out[k][2].data(),
                                 out[k][3].data());
        }
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ (out[0][j], out[1][j]) << "curve " << s.curve << " mode " << s.mode << " threshold " << s.threshold
                                             << " ratio " << s.ratio << " knee " << s.knee << " limit " << s.limit
                                             << " output " << j;
    }
}

TEST (DynamicsProcessor, BlockPathMatchesTheReferencePath)
{
    // processBlock through the block path (the clipper and limiter stages) and the reference
    // path, hot and quiet, peak and mean-square detectors, stereo and mono, blocks of varying
    // length. The block path's gains differ from the reference by single precision rounding at
    // most (below -130 dB): the bound is -100 dB of the reference signal's RMS. Settings the block
    // path does not cover run the reference code, so they must agree exactly.
    struct Case
    {
        int curve, mode;
        double threshold, ratio, attack, release, limit;
        int detector, channels;
        double hiDb;
    };
    const Case cases[] = {
        { logCurve, compressor, -1.0, 4.0, 2.0, 200.0, 50.0, 0, 2, 6.0 },      // the gentle stage
        { logCurve, compressor, -3.0, 1000.0, 0.001, 10.0, 50.0, 0, 2, 6.0 },  // the wall
        { logCurve, compressor, -3.0, 1000.0, 0.001, 10.0, 6.0, 0, 2, 12.0 },  // GR limit acting
        { logCurve, compressor, -1.0, 4.0, 2.0, 200.0, 50.0, 0, 2, -20.0 },    // quiet: never touched
        { logCurve, compressor, -12.0, 4.0, 5.0, 50.0, 50.0, 1, 2, 6.0 },      // mean square
        { logCurve, compressor, -6.0, 8.0, 1.0, 80.0, 50.0, 0, 1, 6.0 },       // mono
        { linearCurve, compressor, -12.0, 4.0, 5.0, 50.0, 50.0, 0, 2, 6.0 },   // per-sample code
        { logCurve, expander, -30.0, 4.0, 5.0, 50.0, 50.0, 0, 2, 0.0 },        // per-sample code
    };

    for (const auto& c : cases)
    {
        DynamicsProcessor optimised, reference;
        for (auto* p : { &optimised, &reference })
        {
            p->prepare ({ 192000.0, 700, (juce::uint32) c.channels });
            p->curveMode = c.curve;
            p->mode = c.mode;
            p->thresholdDb = c.threshold;
            p->ratio = c.ratio;
            p->kneeDb = c.curve == logCurve ? 3.0 : 0.0;
            p->attackMs = c.attack;
            p->releaseMs = c.release;
            p->setGainReductionLimit (c.limit);
            p->ballistics.detectorMode = c.detector;
            p->updateCoefficients();
        }

        const int n = 40000;
        const auto left = sweptNoise (n, -60.0, c.hiDb, 11u);
        const auto right = sweptNoise (n, -70.0, c.hiDb - 3.0, 29u, 1.0 / 4100.0);
        std::vector<double> outO[2] { left, right }, outR[2] { left, right };

        int start = 0, k = 0;
        while (start < n)
        {
            const auto length = std::min (n - start, 1 + (k++ * 173) % 700);
            double* o[2] = { outO[0].data() + start, outO[1].data() + start };
            double* r[2] = { outR[0].data() + start, outR[1].data() + start };
            juce::dsp::AudioBlock<double> blockO (o, (size_t) c.channels, (size_t) length);
            juce::dsp::AudioBlock<double> blockR (r, (size_t) c.channels, (size_t) length);
            optimised.processBlock (juce::dsp::ProcessContextReplacing<double> (blockO));
            {
                dspReference::Scope scope;
                reference.processBlock (juce::dsp::ProcessContextReplacing<double> (blockR));
            }
            const auto where = ::testing::Message() << "threshold " << c.threshold << " block at " << start;
            ASSERT_NEAR (optimised.getMeterValue(), reference.getMeterValue(), 1e-5) << where;
            ASSERT_EQ (optimised.getLimitedFlag(), reference.getLimitedFlag()) << where;
            ASSERT_NEAR (optimised.getBlockGainReductionDb(), reference.getBlockGainReductionDb(), 1e-5) << where;
            ASSERT_NEAR (optimised.getGain(), reference.getGain(), 1e-6) << where;
            start += length;
        }

        for (int ch = 0; ch < c.channels; ++ch)
        {
            const auto errorDb = referencepath::differenceDb (outO[ch], outR[ch]);
            EXPECT_LT (errorDb, -100.0) << "threshold " << c.threshold << " channel " << ch;
            if (c.curve != logCurve || c.mode != compressor)
            {
                EXPECT_EQ (outO[ch], outR[ch]);
            }
        }
        EXPECT_EQ (optimised.ballistics.getEnvelope (0), reference.ballistics.getEnvelope (0));
    }
}

TEST (DynamicsProcessor, AvxGainsAndLinkGiveTheTwoLaneResultsBitForBit)
{
    // The link's gains with AVX2 must be exactly what the SSE2 code gives, at every dB value the
    // compressor produces (0, the -100 dB floor and below, limits) and for counts not a multiple of four.
    if (! DynamicsProcessor::hasAvx2())
        GTEST_SKIP() << "no AVX2";
    std::vector<float> db0, db1;
    for (int i = 0; i < 2003; ++i)
    {
        db0.push_back (i % 97 == 0 ? 0.0f : i % 89 == 0 ? -100.0f : i % 83 == 0 ? -140.0f : -0.071f * (float) (i % 1500));
        db1.push_back (i % 7 == 0 ? 0.0f : i % 61 == 0 ? -0.0f : -0.033f * (float) ((i * 7) % 2000));
    }
    for (const int count : { 2003, 2000, 3, 0 })
    {
        std::vector<float> g0 (db0.size()), g1 (db0.size()), a0 (db0.size()), a1 (db0.size());
        DynamicsProcessor::gainsForDb (db0.data(), db1.data(), g0.data(), g1.data(), count);
        DynamicsProcessor::gainsForDbAvx2 (db0.data(), db1.data(), a0.data(), a1.data(), count);
        for (int i = 0; i < count; ++i)
        {
            ASSERT_EQ (a0[(size_t) i], g0[(size_t) i]) << count << " " << i;
            ASSERT_EQ (a1[(size_t) i], g1[(size_t) i]) << count << " " << i;
        }

        for (const double u : { 1.0, 0.37, 0.0 })
        {
            auto l0 = db0, l1 = db1, r0 = db0, r1 = db1;
            for (int i = 0; i < count; ++i)
            {
                const auto m = (double) std::min (r0[(size_t) i], r1[(size_t) i]);
                r0[(size_t) i] = (float) ((1.0 - u) * (double) r0[(size_t) i] + u * m);
                r1[(size_t) i] = (float) ((1.0 - u) * (double) r1[(size_t) i] + u * m);
            }
            DynamicsProcessor::gainsForDb (r0.data(), r1.data(), g0.data(), g1.data(), count);
            DynamicsProcessor::linkGainsAvx2 (l0.data(), l1.data(), a0.data(), a1.data(), count, u);
            for (int i = 0; i < count; ++i)
            {
                ASSERT_EQ (std::bit_cast<uint32_t> (l0[(size_t) i]), std::bit_cast<uint32_t> (r0[(size_t) i])) << u << " " << i;
                ASSERT_EQ (std::bit_cast<uint32_t> (l1[(size_t) i]), std::bit_cast<uint32_t> (r1[(size_t) i])) << u << " " << i;
                ASSERT_EQ (a0[(size_t) i], g0[(size_t) i]) << u << " " << i;
                ASSERT_EQ (a1[(size_t) i], g1[(size_t) i]) << u << " " << i;
            }
        }
    }
}

TEST (DynamicsProcessor, AvxBlockCurveGivesTheTwoLaneCurveBitForBit)
{
    // Every level of the curve test, in odd and even counts, stereo and mono: the four-lane curve
    // with its hand-offs to the per-sample code gives exactly the two-lane curve's gains and changes.
    if (! DynamicsProcessor::hasAvx2())
        GTEST_SKIP() << "no AVX2";
    for (const auto& c : curveCases)
    {
        Instant x (c.curve, c.mode, c.threshold, c.ratio, c.knee, c.limit);
        std::vector<double> envelopes;
        for (double db = -130.0; db <= 20.0; db += 0.037)
        {
            envelopes.push_back (dbToGain (db));
            envelopes.push_back (dbToGain (db * 0.7 - 3.0));
        }
        for (double e : { 0.0, 1e-310, 1e-40, dbToGain (c.threshold), dbToGain (c.threshold - c.knee / 2.0), -0.0,
                          std::nan (""), HUGE_VAL, 2.0, 8.0 })
            for (double other : { 0.0, 0.5, e })
            {
                envelopes.push_back (e);
                envelopes.push_back (other);
            }
        for (const int channels : { 2, 1 })
            for (const int n : { (int) envelopes.size() / 2, (int) envelopes.size() / 2 - 1, 1 })
                for (const bool withGains : { true, false })
                {
                    std::vector<float> out[2][4];
                    for (int path = 0; path < 2; ++path)
                    {
                        for (auto& v : out[path])
                            v.assign ((size_t) n, -7.0f);
                        x.p.allowAvx2 (path == 0);
                        x.p.curveBlock (envelopes.data(), n, channels, withGains ? out[path][0].data() : nullptr,
                                        out[path][1].data(), out[path][2].data(), out[path][3].data());
                    }
                    x.p.allowAvx2 (true);
                    for (int k = 0; k < 4; ++k)
                        for (int i = 0; i < n; ++i)
                            ASSERT_EQ (std::bit_cast<uint32_t> (out[0][k][(size_t) i]), std::bit_cast<uint32_t> (out[1][k][(size_t) i]))
                                << "curve " << c.curve << " mode " << c.mode << " threshold " << c.threshold << " channels "
                                << channels << " n " << n << " output " << k << " at " << i;
                }
    }
}

TEST (DynamicsProcessor, BlockMeterStepsAsThePerSampleMeterBitForBit)
{
    // Blocks held at the GR limit, silent and mixed, with the limit moving between blocks so that
    // a block's reduction lands above, on and below the falling meter: the reductions are the
    // limits and zero exactly on both paths, so the block path's meter must be the per-sample one.
    for (const int channels : { 2, 1 })
    {
        DynamicsProcessor optimised, reference;
        for (auto* p : { &optimised, &reference })
        {
            p->prepare ({ 192000.0, 900, (juce::uint32) channels });
            p->thresholdDb = -20.0;
            p->ratio = 20.0;
            p->attackMs = 0.0;
            p->releaseMs = 0.0;
            p->updateCoefficients();
        }
        const double limits[] = { 3.0, 9.0, 6.0, 12.0, 12.0, 1.0, 15.0, 4.0 };
        for (int k = 0; k < 160; ++k)
        {
            const auto length = 1 + (k * 137) % 900;
            const auto kind = (k * 7) % 5; // 0, 1: loud, 2, 3: silent, 4: silent then loud
            std::vector<double> x[2];
            for (auto& v : x)
            {
                v.assign ((size_t) length, kind < 2 ? 1.0 : 0.0);
                if (kind == 4)
                    std::fill (v.begin() + length / 2, v.end(), -1.0);
            }
            auto y = x[0], z = x[1];
            for (auto* p : { &optimised, &reference })
                p->setGainReductionLimit (limits[(k / 3) % 8]);
            double* o[2] = { x[0].data(), x[1].data() };
            double* r[2] = { y.data(), z.data() };
            optimised.processChannels (o, o, channels, length, false);
            {
                dspReference::Scope scope;
                reference.processChannels (r, r, channels, length, false);
            }
            ASSERT_EQ (optimised.getMeterValue(), reference.getMeterValue()) << channels << " block " << k;
        }
    }
}

TEST (DynamicsProcessor, WideBlockCurveGivesTheTwoLaneCurveBitForBit)
{
    // The straight-line compressor eight lanes at a time with AVX-512, with its hand-offs to the
    // AVX2 pairs and the per-sample code (edges, values that are not positive normal numbers at
    // every place in a quad, counts not a multiple of four): exactly the AVX2 and two-lane curves.
    if (! DynamicsProcessor::hasAvx512())
        GTEST_SKIP() << "no AVX-512";
    for (const auto& c : curveCases)
    {
        if (c.curve != linearCurve || c.mode != compressor)
            continue;
        Instant x (c.curve, c.mode, c.threshold, c.ratio, c.knee, c.limit);
        std::vector<double> envelopes;
        for (double db = -130.0; db <= 20.0; db += 0.037)
        {
            envelopes.push_back (dbToGain (db));
            envelopes.push_back (dbToGain (db * 0.7 - 3.0));
        }
        for (int run = 0; run < 40; ++run) // below the knee throughout, four samples at a time
            envelopes.push_back (dbToGain (c.threshold - c.knee / 2.0 - 10.0 - 0.01 * run));
        int place = 0;
        for (double e : { 0.0, 1e-310, std::nan (""), HUGE_VAL, dbToGain (c.threshold),
                          dbToGain (c.threshold - c.knee / 2.0), dbToGain (c.threshold + c.knee / 2.0), -0.0, 2.0 })
            for (int lane = 0; lane < 8; ++lane, ++place)
                for (int k = 0; k < 8; ++k)
                    envelopes.push_back (k == (lane + place) % 8 ? e : dbToGain (c.threshold + 0.3 * k));
        for (const int channels : { 2, 1 })
            for (const int n : { (int) envelopes.size() / 2, (int) envelopes.size() / 2 - 1, (int) envelopes.size() / 2 - 3, 5, 3 })
                for (const bool withGains : { true, false })
                {
                    std::vector<float> out[3][4];
                    for (int path = 0; path < 3; ++path) // AVX-512, AVX2, two lanes
                    {
                        for (auto& v : out[path])
                            v.assign ((size_t) n, -7.0f);
                        x.p.allowAvx512 (path == 0);
                        x.p.allowAvx2 (path < 2);
                        x.p.curveBlock (envelopes.data(), n, channels, withGains ? out[path][0].data() : nullptr,
                                        out[path][1].data(), out[path][2].data(), out[path][3].data());
                    }
                    x.p.allowAvx512 (true);
                    x.p.allowAvx2 (true);
                    for (int path = 1; path < 3; ++path)
                        for (int k = 0; k < 4; ++k)
                            for (int i = 0; i < n; ++i)
                                ASSERT_EQ (std::bit_cast<uint32_t> (out[0][k][(size_t) i]),
                                           std::bit_cast<uint32_t> (out[path][k][(size_t) i]))
                                    << "threshold " << c.threshold << " knee " << c.knee << " channels " << channels
                                    << " n " << n << " path " << path << " output " << k << " at " << i;
                }
    }
}

TEST (DynamicsProcessor, WideGainsAndLinkGiveTheTwoLaneResultsBitForBit)
{
    // The link's gains eight at a time with AVX-512 against the two-lane code, at every dB value
    // the compressor produces and for counts that leave four-wide and single tails.
    if (! DynamicsProcessor::hasAvx512())
        GTEST_SKIP() << "no AVX-512";
    std::vector<float> db0, db1;
    for (int i = 0; i < 2015; ++i)
    {
        db0.push_back (i % 97 == 0 ? 0.0f : i % 89 == 0 ? -100.0f : i % 83 == 0 ? -140.0f : -0.071f * (float) (i % 1500));
        db1.push_back (i % 7 == 0 ? 0.0f : i % 61 == 0 ? -0.0f : i % 5 == 0 ? db0.back() : -0.033f * (float) ((i * 7) % 2000));
    }
    for (int i = 800; i < 880; ++i) // a stretch with both channels alike
        db1[(size_t) i] = db0[(size_t) i];
    for (const int count : { 2015, 2012, 2008, 7, 0 })
        for (const double u : { -1.0, 1.0, 0.37, 0.0 }) // -1: the gains alone
        {
            auto l0 = db0, l1 = db1, r0 = db0, r1 = db1;
            std::vector<float> g0 (db0.size(), -7.0f), g1 = g0, a0 = g0, a1 = g0;
            if (u >= 0.0)
                for (int i = 0; i < count; ++i)
                {
                    const auto m = (double) std::min (r0[(size_t) i], r1[(size_t) i]);
                    r0[(size_t) i] = (float) ((1.0 - u) * (double) r0[(size_t) i] + u * m);
                    r1[(size_t) i] = (float) ((1.0 - u) * (double) r1[(size_t) i] + u * m);
                }
            DynamicsProcessor::gainsForDb (r0.data(), r1.data(), g0.data(), g1.data(), count);
            if (u >= 0.0)
                DynamicsProcessor::linkGainsAvx512 (l0.data(), l1.data(), a0.data(), a1.data(), count, u);
            else
                DynamicsProcessor::gainsForDbAvx512 (l0.data(), l1.data(), a0.data(), a1.data(), count);
            for (int i = 0; i < (int) db0.size(); ++i)
            {
                ASSERT_EQ (std::bit_cast<uint32_t> (l0[(size_t) i]), std::bit_cast<uint32_t> (r0[(size_t) i])) << u << " " << i;
                ASSERT_EQ (std::bit_cast<uint32_t> (l1[(size_t) i]), std::bit_cast<uint32_t> (r1[(size_t) i])) << u << " " << i;
                ASSERT_EQ (std::bit_cast<uint32_t> (a0[(size_t) i]), std::bit_cast<uint32_t> (g0[(size_t) i])) << count << " " << u << " " << i;
                ASSERT_EQ (std::bit_cast<uint32_t> (a1[(size_t) i]), std::bit_cast<uint32_t> (g1[(size_t) i])) << count << " " << u << " " << i;
            }
        }
}

//==================================================================================================
TEST (DynamicsProcessorSetters, WorkTheCoefficientsOutOnlyWhenTheValueChangesBitForBit)
{
    // A coefficient update sets the detector's times back to attackMs and releaseMs, so a time
    // moved by hand shows whether a call updated: it stays where it was after a skipped call.
    struct Case
    {
        const char* name;
        void (*set) (DynamicsProcessor&, double);
        double first, second;
    };
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { "threshold", [] (DynamicsProcessor& p, double v) { p.setThreshold (v); }, -20.0, -21.0 },
        { "threshold NaN", [] (DynamicsProcessor& p, double v) { p.setThreshold (v); }, nan, -20.0 },
        { "threshold -0", [] (DynamicsProcessor& p, double v) { p.setThreshold (v); }, -0.0, 0.0 },
        { "ratio", [] (DynamicsProcessor& p, double v) { p.setRatio (v); }, 4.0, 4.5 },
        { "ratio NaN", [] (DynamicsProcessor& p, double v) { p.setRatio (v); }, nan, 4.0 },
        { "knee", [] (DynamicsProcessor& p, double v) { p.setKnee (v); }, 6.0, 3.0 },
        { "attack", [] (DynamicsProcessor& p, double v) { p.setAttack (v); }, 12.0, 30.0 },
        { "release", [] (DynamicsProcessor& p, double v) { p.setRelease (v); }, 250.0, 80.0 },
        { "release NaN", [] (DynamicsProcessor& p, double v) { p.setRelease (v); }, nan, 80.0 },
        { "GR limit", [] (DynamicsProcessor& p, double v) { p.setGainReductionLimit (v); }, 12.0, 6.0 },
        { "attack groove", [] (DynamicsProcessor& p, double v) { p.setAttackGroove (v != 0.0); }, 1.0, 0.0 },
        { "release groove", [] (DynamicsProcessor& p, double v) { p.setReleaseGroove (v != 0.0); }, 1.0, 0.0 },
        { "auto attack", [] (DynamicsProcessor& p, double v) { p.setAutoAttack (v != 0.0); }, 1.0, 0.0 },
        { "auto release", [] (DynamicsProcessor& p, double v) { p.setAutoRelease (v != 0.0); }, 1.0, 0.0 },
    };
    const auto moveTimes = [] (DynamicsProcessor& p) {
        p.ballistics.setAttackTime (777.0);
        p.ballistics.setReleaseTime (888.0);
    };
    const auto updated = [] (const DynamicsProcessor& p) {
        return p.ballistics.getAttackTime() != 777.0 && p.ballistics.getReleaseTime() != 888.0;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DynamicsProcessor p;
        p.prepare ({ rate, 64, 2 });

        moveTimes (p);
        c.set (p, c.first);
        EXPECT_TRUE (updated (p)) << "a new value updates";

        moveTimes (p);
        c.set (p, c.first);
        EXPECT_FALSE (updated (p)) << "the same value again is skipped";

        c.set (p, c.second);
        EXPECT_TRUE (updated (p)) << "a value after it updates again";
    }

    // What the update works out is what writing the fields and updating gives.
    DynamicsProcessor set, written;
    for (auto* p : { &set, &written })
        p->prepare ({ rate, 64, 2 });
    set.setThreshold (-18.0);
    set.setRatio (6.0);
    set.setKnee (4.0);
    set.setAttack (3.0);
    set.setRelease (120.0);
    written.thresholdDb = -18.0;
    written.ratio = 6.0;
    written.kneeDb = 4.0;
    written.attackMs = 3.0;
    written.releaseMs = 120.0;
    written.updateCoefficients();
    EXPECT_EQ (set.getThresholdGain(), written.getThresholdGain());
    EXPECT_EQ (set.getKneeStartGain(), written.getKneeStartGain());
    EXPECT_EQ (set.ballistics.getAttackCoefficient(), written.ballistics.getAttackCoefficient());
    EXPECT_EQ (set.ballistics.getReleaseCoefficient(), written.ballistics.getReleaseCoefficient());
    std::vector<double> a (256), b (256);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = b[i] = 0.9 * std::sin (0.05 * (double) i);
    double* pa[1] = { a.data() };
    double* pb[1] = { b.data() };
    set.processChannels (pa, pa, 1, 256, false);
    written.processChannels (pb, pb, 1, 256, false);
    EXPECT_EQ (a, b);
}
