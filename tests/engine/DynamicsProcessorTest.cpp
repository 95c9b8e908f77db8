/*
 * Checks the dynamics processor against gain changes worked out by hand, through its three ways
 * in: computeGain for single samples, gainFor, which returns a linear gain, and processBlock. Most
 * tests build an Instant, whose zero attack and release remove the follower's timing, so one call
 * shows the static curve. Later tests cover the GROOVE timing, the block meter, saving and
 * restoring state, and use under a real-time guard. Settings are mostly plain fields, and the
 * fixture calls updateCoefficients once they are written.
 */
#include "engine/DynamicsProcessor.h"

#include "engine/AnalogDrift.h"
#include "engine/TestSignals.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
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
        // Comes last so that it sees the settings written above.
        p.updateCoefficients();
    }

    // Feeds one level to channel 0 and returns the gain change in dB, which is 0 or negative. The
    // follower and GROOVE state carry over between calls, so tests of a single level build a fresh
    // Instant.
    double gainDbFor (double inputDb)
    {
        // Starts at a value that is neither flag state, so a call that leaves the flag unwritten
        // shows up in lastLimited.
        int limited = -1;
        p.computeGain (0, dbToGain (inputDb), 1.0, limited);
        lastLimited = limited;
        return p.getGainReductionDb();
    }

    DynamicsProcessor p;
    int lastLimited = -1;
};

// Unscoped, so the names convert to the int arguments of Instant.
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
    // Above the threshold a compressor changes the gain by (1 / ratio - 1) dB per dB: 10 dB over
    // at ratio 4 gives -7.5. The log curve's knee is a parabola starting half a knee below the
    // threshold: at -20 with knee 10 it gives -0.75 * 5 * 5 / 20 = -0.9375. The linear curve draws
    // a straight line to the knee's top instead, at half the slope: -0.375 * 5 = -1.875. The
    // expander mirrors this below its threshold with 1 - 1 / ratio, so 10 dB under at ratio 2
    // gives -5.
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
        // The cases stay well inside the default limit of 50 dB, so the flag must read 0.
        EXPECT_EQ (x.lastLimited, 0);

        // The block form follows the same curves.
        Instant y (c.curve, c.mode, c.threshold, c.ratio, c.knee);
        // Uses its own instance, so no follower state from the first check can help it along.
        EXPECT_NEAR (gainToDb (y.p.gainFor (0, dbToGain (c.inputDb))), c.expectedDb, 2e-4);
    }
}

// At ratio 1 the slope 1 / ratio - 1 is 0, so neither the knee nor the mode may change the gain.
// With threshold -20 and knee 12 the knee spans -26 to -14 dB, and the inputs fall below, inside
// and above it.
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
    // These two levels straddle the knee's top at +10 dB. Just below it the reduction counts from
    // the knee's start, 19.9 * 0.75 = 14.925; just above it counts from the threshold, 10.1 * 0.75
    // = 7.575.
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
    // Ratio 10 takes off 0.9 dB per dB over -20. At -16 that is 3.6 dB, under the limit of 6; at
    // -10 it would be 9 dB, so the gain stops at -6 and the flag rises. With limit 0 the gain
    // never moves, yet the flag still tells levels over the threshold from those below.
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
        // The small factor leaves room for float rounding at the limit.
        EXPECT_GE (x.p.getGain(), (float) dbToGain (-c.limit) * 0.99999f);

        Instant y (logCurve, compressor, -20.0, 10.0, 0.0, c.limit);
        const auto g = y.p.gainFor (0, dbToGain (c.inputDb));
        EXPECT_NEAR (gainToDb (g), c.expectedDb, 1e-4);
        // gainFor has no flag argument, so the flag is read back from the processor.
        EXPECT_EQ (y.p.getLimitedFlag(), c.limited);
    }

    // The slow path (linear curve) limits likewise.
    Instant z (linearCurve, compressor, -20.0, 10.0, 0.0, 6.0);
    // Level 1.0 is 20 dB over the threshold and asks for 18 dB of reduction, which the limit cuts
    // to 6.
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
        // The slope asks for 0.75 dB per dB under the threshold, so a level more than about 67 dB
        // below it passes the 50 dB limit.
        EXPECT_NEAR (e.gainDbFor (-400.0), -50.0, 1e-4);
        EXPECT_EQ (e.lastLimited, 1);
    }

    // A silent level is no GROOVE step.
    Instant g (logCurve, compressor, -20.0, 4.0, 0.0);
    g.p.releaseGroove = g.p.attackGroove = true;
    g.gainDbFor (-400.0);
    EXPECT_EQ (g.p.getGrooveState(), 0);
    // The remembered level is -100, not the -400 fed in: silence is held at a floor before GROOVE
    // stores it.
    EXPECT_EQ (g.p.getLastLevelStep(), -100.0);
}

TEST (DynamicsProcessor, GrooveCurve)
{
    struct Case
    {
        double gainDb;
        float expected;
    };
    // The curve is a straight line over dB, from 20 at no reduction to 0.01 at -20 dB, and stays
    // at 0.01 below. Halfway, at -10 dB, it gives (20 + 0.01) / 2 = 10.005.
    for (const auto& c : { Case { 0.0, 20.0f }, Case { -10.0, 10.005f }, Case { -20.0, 0.01f }, Case { -40.0, 0.01f } })
        EXPECT_NEAR (grooveCurve (dbToGain (c.gainDb)), c.expected, 1e-4f) << c.gainDb;
    // Gain 0 has no finite dB value and must still land on the floor.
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
    // Times set here bypass attackMs and releaseMs, which keep 40 and 400 as the base that GROOVE
    // scales.
    auto& b = p.ballistics;
    b.setAttackTime (0.0);
    b.setReleaseTime (0.0);

    const auto expectedTime = [] (int variant, int64_t t, double setTime) {
        const auto f = (double) grooveCurve (1.0) / 100.0; // no gain reduction below threshold 0
        // At gain 1.0 the factor f is 0.2, so a drift of 0 gives 0.9 * 400 = 360 ms, and drifts
        // from -1 to 1 span 400 down to 320 ms. The cast through float repeats the rounding that
        // EXPECT_DOUBLE_EQ would otherwise notice.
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
    // Both levels round to -27, the whole dB already remembered. Counted as a step, the rise to
    // -26.8 would write a release time.
    x.gainDbFor (-27.2);
    x.gainDbFor (-26.8);
    EXPECT_EQ (b.getReleaseTime(), 0.0);

    // At or below -60 dB the step is not counted, but the level is remembered.
    x.gainDbFor (-70.0);
    // A rise of 5 dB, but still under -60, so the state stays at falling while the remembered
    // level moves on.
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
        // Written without updateCoefficients, so the follower keeps its zero times while GROOVE
        // finds a non-zero base in these fields.
        p.attackMs = 40.0;
        p.releaseMs = 400.0;
        p.attackGroove = p.releaseGroove = true;
        p.ballistics.setAttackTime (0.0); // instant follower; GROOVE writes the times
        p.ballistics.setReleaseTime (0.0);
        p.ballistics.autoAttack = c.autoAttack;
        p.ballistics.autoRelease = c.autoRelease;
        x.gainDbFor (-30.0); // rising
        x.gainDbFor (-40.0); // falling
        // Compares both ways: an automatic side must keep its 0, and a side that is not automatic
        // must have received a time.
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
    // Counts as falling only against the -20 dB that channel 0 left behind. With a state per
    // channel, this would be the channel's first level.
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

    // The block sits at the threshold, so apart from the one peak the samples need no reduction.
    // The peak is 20 dB over and at ratio 4 loses 15 dB.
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
        // At -40 dB the input is under the threshold, so the meter has only its own fall to show.
        std::vector<double> quiet (480, 0.01);
        run (quiet);
    }
    // The first quiet block still shows the full 15 dB, so 25 blocks make 24 steps: 24 * 480 =
    // 11520 of 24000 samples, leaving 15 * 0.52 = 7.8 dB.
    EXPECT_NEAR (p.getMeterValue(), 15.0 * (1.0 - 24.0 * 480.0 / 24000.0), 1e-6);

    // Bypassed: the block passes and the meter stays.
    const auto before = p.getMeterValue();
    // At 0 dB this input would lose 15 dB and push the meter back up if it were processed, so an
    // unchanged output and meter show the bypass.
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
        // The channels get different levels, so that their envelopes differ and a swap on restore
        // would be noticed.
        p.computeGain (0, 0.5, 1.0, limited);
        p.computeGain (1, 0.25, 1.0, limited);
    }
    // Full scale lies over the -20 dB threshold, which brings the meter's part of the state into
    // play.
    std::vector<double> x (64, 1.0);
    double* channels[] = { x.data(), x.data() };
    juce::dsp::AudioBlock<double> block (channels, 1, 64);
    p.processBlock (juce::dsp::ProcessContextReplacing<double> (block));

    DynamicsProcessorState state;
    p.captureState (state);
    EXPECT_TRUE (state.valid);

    // Clears the envelopes and the meter and sets the remembered level to -999, so the values
    // compared after the restore must come from the captured state.
    p.reset();
    EXPECT_EQ (p.ballistics.getEnvelope (0), 0.0);
    EXPECT_EQ (p.getMeterValue(), 0.0);
    EXPECT_EQ (p.getLastLevelStep(), -999.0);

    p.restoreState (DynamicsProcessorState {});
    EXPECT_EQ (p.ballistics.getEnvelope (0), 0.0);

    p.restoreState (state);
    EXPECT_EQ (p.ballistics.getEnvelope (0), state.envelope0);
    EXPECT_EQ (p.ballistics.getEnvelope (1), state.envelope1);
    // Makes sure the envelope comparison above is not merely zero against zero.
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
    // The knee starts half its width below the threshold: -20 - 10 / 2 = -25 dB, returned as a
    // linear gain. A start as low as -105 dB gives -1 instead, which lies below every linear
    // level. With no knee the start is the threshold itself, 0 dB or gain 1.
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

    // The buffers are allocated before the guard exists, as it would count them too.
    std::vector<double> left (256), right (256);
    for (int i = 0; i < 256; ++i)
    {
        // The sines swing through zero and past the -30 dB threshold, so levels below, inside and
        // above the knee occur, along with rising and falling GROOVE steps.
        left[(size_t) i] = std::sin (i * 0.05);
        right[(size_t) i] = 0.3 * std::sin (i * 0.11);
    }
    double* channels[] = { left.data(), right.data() };
    juce::dsp::AudioBlock<double> block (channels, 2, 256);

    // Counting starts here; only processing calls may stand between this line and the checks.
    realtime::ScopedGuard guard;
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 2; ++c)
            p.computeGain (c, channels[c][i], channels[c][i], limited);
    // Runs both curves, since the linear one takes a path of its own.
    for (int curve : { 0, 1 })
    {
        p.curveMode = curve;
        p.processBlock (juce::dsp::ProcessContextReplacing<double> (block));
    }
    EXPECT_EQ (guard.counts().allocations, 0u);
    EXPECT_EQ (guard.counts().locks, 0u);
}
