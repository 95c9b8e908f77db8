/*
 * Checks an envelope follower from its measured step response, its coefficients and its automatic
 * times. The pressure and the attack or release time together fix each smoothing coefficient, so
 * the first tests count samples to one time constant through a shared helper, and later ones read
 * the coefficients directly. The last tests feed detector samples to updateAutoTimes, which
 * replaces the set times only when an analyser frame fills and the matching auto flag is on.
 */
#include "engine/dsp/DetectorBallistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// Samples until a unit step (rising, or falling from 1) has covered 1 - 1/e of its way.
int samplesToOneTimeConstant (DetectorBallistics& b, bool rising)
{
    b.clearEnvelopes();
    // A falling step has to start from a charged envelope. The loop is capped because a slow
    // follower may only approach 1.0: at 200 ms, 100000 samples are over ten time constants, close
    // enough for the 1.5 sample tolerance.
    if (! rising)
        for (int i = 0; i < 100000 && b.getEnvelope (0) < 1.0; ++i)
            b.process (0, 1.0);

    const auto goal = rising ? 1.0 - std::exp (-1.0) : std::exp (-1.0);
    for (int i = 1; i < 10000000; ++i)
    {
        const auto e = b.process (0, rising ? 1.0 : 0.0);
        // The 1e-12 margin matters when the goal falls on a whole sample. A 10 ms constant is 480
        // samples, and rounding there could otherwise push the count to 481.
        if (rising ? e >= goal - 1e-12 : e <= goal + 1e-12)
            return i;
    }
    return -1;
}
} // namespace

// One time constant lasts time / (2 pi pressure) seconds, so a pressure of 1000 / (2 pi) turns the
// time setting into plain milliseconds.
TEST (DetectorBallistics, PressureMappingMakesTheDefaultControlGiveRealTimeConstants)
{
    EXPECT_FLOAT_EQ (pressureMapping::pressureForControl (10.0f), 1000.0f / 6.2831853f);
    EXPECT_FLOAT_EQ (pressureMapping::pressureForControl (0.0f), 100.0f / 6.2831853f);
    // The mapped range stays inside the clamp.
    EXPECT_GT (pressureMapping::pressureLow, 10.0f);
    EXPECT_LT (pressureMapping::pressureHigh, 1000.0f);

    struct Case
    {
        float control;
        double timeMs;
        double expectedTimeConstantMs;
    };
    const Case cases[] = {
        { 10.0f, 10.0, 10.0 },           // default: the displayed time is the time constant
        { 10.0f, 200.0, 200.0 },
        { 0.0f, 10.0, 100.0 },           // lowest: ten times slower
        { 5.0f, 10.0, 10.0 / 0.55 },     // halfway: 0.55 of the top pressure
    };

    for (const auto& c : cases)
    {
        DetectorBallistics b;
        b.prepare (rate, 1);
        b.setPressure (pressureMapping::pressureForControl (c.control));
        b.setAttackTime (c.timeMs);
        b.setReleaseTime (c.timeMs);
        // In samples: control 10 at 10 ms gives 480, control 0 gives 4800 and control 5 about
        // 872.7. The count is whole, hence the tolerance of 1.5.
        const auto expected = c.expectedTimeConstantMs * rate / 1000.0;
        EXPECT_NEAR (samplesToOneTimeConstant (b, true), expected, 1.5) << c.control << " " << c.timeMs;
        EXPECT_NEAR (samplesToOneTimeConstant (b, false), expected, 1.5) << c.control << " " << c.timeMs;
    }
}

TEST (DetectorBallistics, ConstructionPressureScalesTimesByOneOverTwoPiTimesHundred)
{
    DetectorBallistics b;
    b.prepare (rate, 1);
    b.setAttackTime (10.0);
    // t / (2 pi 100) seconds: 10 ms gives 15.9 ms.
    EXPECT_NEAR (samplesToOneTimeConstant (b, true), 10.0 / (2.0 * M_PI * 100.0) * rate, 1.5);
}

TEST (DetectorBallistics, CoefficientsFollowTimesAndPressure)
{
    DetectorBallistics b;
    // Read before prepare, so these are the construction values: 44.1 kHz, pressure 100, attack 1
    // and release 100.
    EXPECT_NEAR (b.getAttackCoefficient(), std::exp (-2.0 * M_PI * 100.0 / 44100.0 / 1.0), 1e-15);
    EXPECT_NEAR (b.getReleaseCoefficient(), std::exp (-2.0 * M_PI * 100.0 / 44100.0 / 100.0), 1e-15);

    struct Case
    {
        double time;
        bool zero;
    };
    // The cut-off is strict: 0.0009 gives exactly zero, while 0.001 still gives exp (-14.25),
    // about 6.5e-7.
    for (const auto& c : { Case { 0.0009, true }, Case { 0.0, true }, Case { 0.001, false }, Case { 5.0, false } })
    {
        b.setAttackTime (c.time);
        EXPECT_EQ (b.getAttackCoefficient() == 0.0, c.zero) << c.time;
    }

    // A time below 0.001 makes the follower jump to its input.
    b.prepare (rate, 2);
    b.setAttackTime (0.0);
    // The release must be zero too, since the second input, 0.2, lies below the held 0.7. The
    // first input also shows that the sign is dropped.
    b.setReleaseTime (0.0);
    EXPECT_EQ (b.process (1, -0.7), 0.7);
    EXPECT_EQ (b.process (1, 0.2), 0.2);
    EXPECT_EQ (b.getEnvelope (0), 0.0); // channels are separate

    // The pressure is clamped to 10..1000.
    b.setPressure (5.0f);
    EXPECT_EQ (b.getPressure(), 10.0f);
    b.setPressure (5000.0f);
    EXPECT_EQ (b.getPressure(), 1000.0f);
}

TEST (DetectorBallistics, MeanSquareModeReturnsTheRootOfTheEnvelope)
{
    DetectorBallistics b;
    b.prepare (rate, 1);
    b.detectorMode = 1;
    b.setAttackTime (0.0);
    // The envelope holds the square, 0.25, and process returns its root, so the two values differ
    // in this mode.
    EXPECT_DOUBLE_EQ (b.process (0, -0.5), 0.5);
    EXPECT_DOUBLE_EQ (b.getEnvelope (0), 0.25);
}

// The scale is linear in speed: the middle value is (0.045 + 1.8) / 2 = 0.9225.
TEST (DetectorBallistics, AutoSpeedScales)
{
    struct Case
    {
        float speed;
        float scale;
    };
    for (const auto& c : { Case { -10.0f, 0.045f }, Case { 0.0f, 0.9225f }, Case { 10.0f, 1.8f } })
        EXPECT_NEAR (DetectorBallistics::autoScaleForSpeed (c.speed), c.scale, 1e-6f) << c.speed;
}

TEST (DetectorBallistics, AutoTimesFromASteadyCrestAfterEachFrame)
{
    struct Case
    {
        float speed;
        bool attack, release;
    };
    const Case cases[] = { { 0.0f, true, true }, { -10.0f, true, false }, { 10.0f, false, true } };

    for (const auto& c : cases)
    {
        DetectorBallistics b;
        b.prepare (rate, 1);
        b.setAttackTime (3.0);
        b.setReleaseTime (300.0);
        b.autoAttack = c.attack;
        b.autoRelease = c.release;
        b.autoAttackScale = b.autoReleaseScale = DetectorBallistics::autoScaleForSpeed (c.speed);
        b.analyser.setFrameLength (512);

        std::vector<double> steady (512, 0.3); // a steady detector: crest 1
        // One sample short of the 512 frame must leave both times alone; the single sample in the
        // next call completes it, so the position carries over between calls.
        b.updateAutoTimes (steady.data(), 511);
        EXPECT_EQ (b.getAttackTime(), 3.0);
        EXPECT_EQ (b.getReleaseTime(), 300.0);
        b.updateAutoTimes (steady.data(), 1);

        // Taken from the float field, because 1.8 rounded to float moves the release time by about
        // 1e-4, more than the 1e-6 allowed.
        const double scale = b.autoAttackScale;
        EXPECT_NEAR (b.getAttackTime(), c.attack ? 2.0 * scale * 1000.0 * 0.16 : 3.0, 1e-6) << c.speed;
        EXPECT_NEAR (b.getReleaseTime(), c.release ? scale * 1000.0 * 1.84 : 300.0, 1e-6) << c.speed;
    }

    // At the middle speed: 295.2 and 1697.4.
    DetectorBallistics b;
    b.prepare (rate, 1);
    b.autoAttack = b.autoRelease = true;
    b.autoAttackScale = b.autoReleaseScale = DetectorBallistics::autoScaleForSpeed (0.0f);
    // Level and sign do not matter to a steady signal's crest, so -0.5 gives the same factors as
    // 0.3 did: 2 * 0.9225 * 160 = 295.2 and 0.9225 * 1840 = 1697.4.
    std::vector<double> steady (3000, -0.5);
    b.updateAutoTimes (steady.data(), 3000); // crosses two frames of 1024 in one call
    EXPECT_NEAR (b.getAttackTime(), 295.2, 1e-3);
    EXPECT_NEAR (b.getReleaseTime(), 1697.4, 1e-3);
    // The 952 samples left over stay counted towards the third frame.
    EXPECT_EQ (b.analyser.getFramePosition(), 3000 - 2048);
}

TEST (DetectorBallistics, AutoOffLeavesTheAnalyserAlone)
{
    DetectorBallistics b;
    b.prepare (rate, 1);
    std::vector<double> steady (2048, 0.5);
    b.updateAutoTimes (steady.data(), 2048);
    EXPECT_EQ (b.analyser.getFramePosition(), 0);
    // Two full frames would have rewritten this time with auto attack on; it keeps its
    // construction value.
    EXPECT_EQ (b.getAttackTime(), 1.0);
}
