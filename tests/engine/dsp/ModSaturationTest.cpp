/*
 * Checks a two-channel saturator whose drive follows the gain reduction it is given: the drive
 * closes in on the reduction exponentially, up to 40 dB, and falls to zero in a straight line over
 * 9600 samples once the reduction ends. The first tests follow the drive and the harmonics it
 * produces. The later ones render the same material through the single-sample, per-channel and
 * two-channel calls, on the fast path or, while a dspReference::Scope lives, on the reference
 * path, and compare samples or channel state. Renders start from a new object made by prepared,
 * because drive and DC state carry over between calls.
 */
#include "engine/dsp/ModSaturation.h"

#include "engine/dsp/DspReference.h"

#include "engine/SaturationReferenceSignals.h"
#include "engine/ToneTestSignals.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace
{
constexpr double rate = 192000.0;
constexpr int rampLength = 9600; // floor (192000 x 0.05)

ModSaturation prepared()
{
    ModSaturation m;
    m.prepare (rate);
    return m;
}

// Gain reductions that come and go per channel: the left one while a sine at leftHz stays above
// leftFrom, the right one while a sine at rightHz stays above -rightOffset, each scaled to its depth.
void reductionGains (std::vector<float>& left, std::vector<float>& right, size_t length, double leftDb,
                     double rightDb, double leftHz, double rightHz, double leftFrom, double rightOffset)
{
    left.assign (length, 0.0f);
    right.assign (length, 0.0f);
    for (size_t i = 0; i < length; ++i)
    {
        const double t = (double) i / rate;
        const double a = std::sin (6.283185307179586 * leftHz * t), b = std::sin (6.283185307179586 * rightHz * t);
        // The left reduction sets in with a jump: with leftFrom 0.2 and leftDb 60 it starts at
        // about 12 dB and peaks at 60 dB.
        left[i] = a > leftFrom ? (float) (-leftDb * a) : 0.0f;
        // The right reduction grows from zero: with rightOffset 0.3 and rightDb 20 it peaks at 20
        // x 1.3 = 26 dB, and it is on for more than half of each period.
        right[i] = b > -rightOffset ? (float) (-rightDb * (b + rightOffset)) : 0.0f;
    }
}
} // namespace

TEST (ModSaturation, WithoutGainReductionTheSignalPasses)
{
    // A new object has no drive and no reduction arrives, so the output may differ from the input
    // by rounding only.
    auto m = prepared();
    const auto x = tonetest::sine (0.8, 1000.0, rate, 4000);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR (m.processSample (x[i], 0.0, 0), x[i], 1e-15);
}

TEST (ModSaturation, DriveApproachesTheReductionAndIsHeldAt40dB)
{
    struct Case { double gainDb; double held; };
    for (const auto& c : { Case { -10.0, 10.0 }, Case { -40.0, 40.0 }, Case { -65.0, 40.0 } })
    {
        auto m = prepared();
        EXPECT_EQ (m.getRampLength(), rampLength);
        double expected = 0.0;
        for (int i = 1; i <= 3 * rampLength; ++i)
        {
            m.processSample (0.1, c.gainDb, 0);
            expected += (c.held - expected) / rampLength; // 1/rampLength of the distance per sample
            if (i % 1000 == 0)
            {
                ASSERT_NEAR (m.channel (0).current, expected, 1e-9) << i;
            }
        }
        // After three ramp lengths the drive has covered about 95 % of the way (1 - e^-3), but the
        // target already holds the capped reduction exactly, for example 40 for -65 dB.
        EXPECT_EQ (m.channel (0).target, c.held);
        EXPECT_EQ (m.channel (1).current, 0.0) << "channels are independent";
    }
}

TEST (ModSaturation, DriveFallsInAStraightLineOver50msWhenTheReductionEnds)
{
    // None of these counts as a reduction: no gain change, a cut of 0.008 dB, which is too small,
    // and a boost of 3 dB.
    for (double residualDb : { 0.0, -0.008, 3.0 })
    {
        auto m = prepared();
        // Ten ramp lengths leave e^-10 of the distance, or 20 x 0.000045 = 0.0009 dB, just within
        // the tolerance below. The fall is then measured from the value really reached, not from
        // 20.
        for (int i = 0; i < 10 * rampLength; ++i)
            m.processSample (0.1, -20.0, 1);
        const double start = m.channel (1).current;
        ASSERT_NEAR (start, 20.0, 1e-3);
        for (int i = 1; i <= rampLength; ++i)
        {
            m.processSample (0.1, residualDb, 1);
            if (i == rampLength / 2)
            {
                // A straight line is at half its start here; an exponential fall with the same
                // constant would still be at about 61 %.
                EXPECT_NEAR (m.channel (1).current, start / 2.0, 1e-9);
            }
        }
        // Exactly zero, which an exponential fall would not give after one ramp length, so the
        // line has to land on it with its last step.
        EXPECT_EQ (m.channel (1).current, 0.0) << residualDb;
        EXPECT_EQ (m.channel (1).remaining, 0);
    }
}

TEST (ModSaturation, SaturationFollowsTheGainReduction)
{
    double previousSecond = 0.0, previousThird = 0.0;
    // The list ends at 40 because the drive is held there, so a deeper reduction could not be
    // expected to add harmonics.
    for (double reductionDb : { 2.0, 10.0, 25.0, 40.0 })
    {
        auto m = prepared();
        // 96000 samples are ten ramp lengths, which gives the drive time to settle.
        auto y = tonetest::sine (0.5, 1000.0, rate, 96000);
        for (auto& v : y)
            v = m.processSample (v, -reductionDb, 0);
        const double second = tonetest::amplitudeAt (y, 2000.0, rate, 48000);
        const double third = tonetest::amplitudeAt (y, 3000.0, rate, 48000);
        // The previous values start at 0, so the first case also asserts that there are harmonics
        // at all.
        EXPECT_GT (second, previousSecond) << reductionDb;
        EXPECT_GT (third, previousThird) << reductionDb;
        previousSecond = second;
        previousThird = third;
    }

    // Once the reduction is gone and the drive has fallen, the signal passes again.
    auto m = prepared();
    for (int i = 0; i < 20000; ++i)
        m.processSample (0.5 * std::sin (0.03 * i), -30.0, 0);
    // One ramp length without reduction brings the drive down to exactly zero.
    for (int i = 0; i < rampLength; ++i)
        m.processSample (0.5 * std::sin (0.03 * i), 0.0, 0);
    for (int i = 0; i < 4 * 192000; ++i) // the DC state settles back to rest
        m.processSample (0.0, 0.0, 0);
    // The tolerance is 1e-9 here, against 1e-15 for a new object, because a trace of the DC state
    // may remain after the four seconds of silence.
    for (int i = 0; i < 1000; ++i)
        ASSERT_NEAR (m.processSample (0.5 * std::sin (0.03 * i), 0.0, 0), 0.5 * std::sin (0.03 * i), 1e-9);
}

TEST (ModSaturation, ProcessingDoesNotAllocate)
{
    auto m = prepared();
    std::vector<double> block (512, 0.25);
    std::vector<float> gainsDb (512, -12.0f);
    // Made after the vectors, whose own allocations would otherwise be counted.
    realtime::ScopedGuard guard;
    double sum = 0.0;
    // The reductions run from 0 to 49 dB, past the 40 dB cap, and the channel alternates with
    // every sample.
    for (int i = 0; i < 10000; ++i)
        sum += m.processSample (0.5 * std::sin (0.01 * i), -(double) (i % 50), i % 2);
    m.process (block.data(), gainsDb.data(), 512, 1);
    m.setCutoff (12.0f);
    m.reset();
    // The sum gathers every output of the loop, so a single NaN or infinity among them shows here.
    EXPECT_TRUE (std::isfinite (sum));
    EXPECT_EQ (guard.counts().allocations, 0u);
    EXPECT_EQ (guard.counts().locks, 0u);
}

// The fast path against the reference path: the same arithmetic but for the fast sines (within
// 5e-16), so the outputs differ by rounding; the bound is -200 dB relative to the reference.
TEST (ModSaturation, FastPathMatchesTheReferenceOnHotAndQuietMaterial)
{
    struct Case
    {
        const char* name;
        double peakDb;
        double maxReductionDb; // the reduction swings between 0 and this, in bursts
    };
    const Case cases[] = {
        { "hot, up to 60 dB", 12.0, 60.0 },
        { "hot, up to 6 dB", 6.0, 6.0 },
        { "quiet, up to 30 dB", -60.0, 30.0 },
        { "no reduction", 0.0, 0.0 },
    };
    // Half a second. With bursts at 2.3 Hz it holds one whole burst, a gap of about 0.25 s, longer
    // than the 50 ms fall, and the start of a second burst.
    const size_t length = 96000;
    for (const auto& c : cases)
    {
        const auto input = saturationtest::programme (rate, length, c.peakDb, 6);
        std::vector<float> gainsDb (length);
        for (size_t i = 0; i < length; ++i)
        {
            const double phase = std::sin (6.283185307179586 * 2.3 * (double) i / rate);
            gainsDb[i] = phase > 0.2 ? (float) (-c.maxReductionDb * phase) : 0.0f;
        }
        enum class Path { sampleReference, sampleFast, blockFast, blockReference };
        auto render = [&] (Path path, int channel)
        {
            auto m = prepared();
            // The cutoff goes with the channel, so the paths are compared at two settings.
            m.setCutoff (channel == 0 ? 3.0f : 24.0f);
            auto y = input;
            // Stays empty for the fast paths. For the reference paths it is filled before the
            // first sample and lives until render returns.
            std::optional<dspReference::Scope> scope;
            if (path == Path::sampleReference || path == Path::blockReference)
                scope.emplace();
            if (path == Path::sampleReference || path == Path::sampleFast)
                for (size_t i = 0; i < length; ++i)
                    y[i] = m.processSample (y[i], (double) gainsDb[i], channel);
            else
                for (size_t i = 0, block = 0; i < length; ++block)
                {
                    // The block length varies with the block's index, and the minimum cuts the
                    // last block to the samples left.
                    const int n = (int) std::min<size_t> ((size_t) saturationtest::blockSize (block), length - i);
                    m.process (y.data() + i, gainsDb.data() + i, n, channel);
                    i += (size_t) n;
                }
            return y;
        };
        for (int channel : { 0, 1 })
        {
            // Single samples on the reference path are the yardstick. The fast paths may differ
            // from it by rounding, the block call on the reference path not at all.
            const auto reference = render (Path::sampleReference, channel);
            EXPECT_LT (saturationtest::differenceDb (render (Path::sampleFast, channel), reference), -200.0)
                << c.name << ", channel " << channel;
            EXPECT_LT (saturationtest::differenceDb (render (Path::blockFast, channel), reference), -200.0)
                << c.name << ", channel " << channel;
            EXPECT_EQ (render (Path::blockReference, channel), reference) << c.name << ", channel " << channel;
        }
    }
}

// Both channels in one call against the reference channel by channel: the drives step as
// processSample steps them (within an ulp), the shapers differ by rounding, so -200 dB holds; the
// drive states end where the reference's end. Mono (no right channel) is the per-channel call.
TEST (ModSaturation, TwoChannelCallMatchesTheReferenceChannelByChannel)
{
    struct Case
    {
        const char* name;
        double peakDb;
        double leftReductionDb, rightReductionDb; // bursts up to these
        double rightRateHz;                       // of the right channel's bursts
    };
    const Case cases[] = {
        { "hot, both reduce", 12.0, 60.0, 20.0, 2.3 },
        { "quiet, both reduce", -60.0, 30.0, 30.0, 1.1 },
        { "left alone reduces", 0.0, 15.0, 0.0, 2.3 },
        { "reductions that come and go at different times", 6.0, 8.0, 45.0, 7.9 },
    };
    const size_t length = 96000;
    for (const auto& c : cases)
    {
        const auto inLeft = saturationtest::programme (rate, length, c.peakDb, 8);
        const auto inRight = saturationtest::programme (rate, length, c.peakDb - 4.0, 9);
        std::vector<float> gainsLeft, gainsRight;
        // The left bursts run at 2.3 Hz in every case and only the right rate varies, so at times
        // one channel reduces while the other falls or rests.
        reductionGains (gainsLeft, gainsRight, length, c.leftReductionDb, c.rightReductionDb, 2.3, c.rightRateHz, 0.2, 0.3);

        auto reference = prepared();
        auto left = inLeft, right = inRight;
        {
            dspReference::Scope scope;
            for (size_t i = 0; i < length; ++i)
            {
                // Alternating the channels sample by sample on one object works because each
                // channel keeps its own state.
                left[i] = reference.processSample (left[i], (double) gainsLeft[i], 0);
                right[i] = reference.processSample (right[i], (double) gainsRight[i], 1);
            }
        }

        auto fast = prepared();
        auto fastLeft = inLeft, fastRight = inRight;
        for (size_t i = 0, block = 0; i < length; ++block)
        {
            const int n = (int) std::min<size_t> ((size_t) saturationtest::blockSize (block), length - i);
            fast.process (fastLeft.data() + i, fastRight.data() + i, gainsLeft.data() + i, gainsRight.data() + i, n);
            i += (size_t) n;
        }
        EXPECT_LT (saturationtest::differenceDb (fastLeft, left), -200.0) << c.name;
        EXPECT_LT (saturationtest::differenceDb (fastRight, right), -200.0) << c.name;

        // Every sample takes the same arithmetic wherever the host's blocks end.
        auto even = prepared();
        auto evenLeft = inLeft, evenRight = inRight;
        // The signal splits into 187 blocks of 512 and a last one of 256, unlike the varying
        // lengths above.
        for (size_t i = 0; i < length; i += 512)
        {
            const int n = (int) std::min<size_t> (512, length - i);
            even.process (evenLeft.data() + i, evenRight.data() + i, gainsLeft.data() + i, gainsRight.data() + i, n);
        }
        EXPECT_EQ (evenLeft, fastLeft) << c.name;
        EXPECT_EQ (evenRight, fastRight) << c.name;
        for (int ch : { 0, 1 })
        {
            // The drive accumulates rounding and gets a small tolerance; the target and the count
            // of samples left must agree exactly.
            EXPECT_NEAR (fast.channel (ch).current, reference.channel (ch).current, 1e-12) << c.name << ", channel " << ch;
            EXPECT_EQ (fast.channel (ch).target, reference.channel (ch).target) << c.name << ", channel " << ch;
            EXPECT_EQ (fast.channel (ch).remaining, reference.channel (ch).remaining) << c.name << ", channel " << ch;
        }

        // Mono: the left channel alone, as the per-channel call runs it.
        auto mono = prepared(), single = prepared();
        auto monoLeft = inLeft, singleLeft = inLeft;
        // A null right channel comes with null right gains, and the second channel's drive must
        // stay at rest.
        mono.process (monoLeft.data(), nullptr, gainsLeft.data(), nullptr, (int) length);
        single.process (singleLeft.data(), gainsLeft.data(), (int) length, 0);
        EXPECT_EQ (monoLeft, singleLeft) << c.name;
        EXPECT_EQ (mono.channel (1).current, 0.0) << c.name;
    }
}

// The two-channel call passes a non-finite sample on as the reference does and keeps the drives
// finite; the channel without the bad sample is untouched by it.
TEST (ModSaturation, TwoChannelCallKeepsANonFiniteSampleToItsChannel)
{
    const size_t length = 20000;
    auto left = saturationtest::programme (rate, length, 0.0, 10);
    auto right = saturationtest::programme (rate, length, 0.0, 11);
    std::vector<float> gains (length, -12.0f);
    // Both channels are given this vector, so the NaN gain reaches both drives, while the infinity
    // below is in the left signal alone.
    gains[7000] = std::numeric_limits<float>::quiet_NaN();
    left[5000] = std::numeric_limits<double>::infinity();
    // Copied after the infinity is planted, so both paths get the same input.
    auto referenceLeft = left, referenceRight = right;
    auto reference = prepared();
    {
        dspReference::Scope scope;
        reference.process (referenceLeft.data(), gains.data(), (int) length, 0);
        reference.process (referenceRight.data(), gains.data(), (int) length, 1);
    }
    auto fast = prepared();
    fast.process (left.data(), right.data(), gains.data(), gains.data(), (int) length);
    for (size_t i = 0; i < length; ++i)
    {
        // The left channel must be non-finite at the same samples as the reference; the right one
        // must be finite throughout, even at the NaN gain.
        ASSERT_EQ (std::isfinite (left[i]), std::isfinite (referenceLeft[i])) << i;
        ASSERT_TRUE (std::isfinite (right[i])) << i;
    }
    // Only the right channel is compared by level, because the left one holds samples for which a
    // difference has no usable level.
    EXPECT_LT (saturationtest::differenceDb (right, referenceRight), -200.0);
    EXPECT_TRUE (std::isfinite (fast.channel (0).current));
    EXPECT_TRUE (std::isfinite (fast.channel (1).current));
}

// The two-channel call's eight-lane pass gives the four-lane pass's samples and drive states bit
// for bit: reductions that come and go, deep enough to take every form of the sine chain.
TEST (ModSaturation, EightLanePassGivesTheFourLaneSamples)
{
    // Depends on the processor: without AVX-512F there is no eight-lane pass to compare.
    if (! prepared().usesWide512())
        GTEST_SKIP() << "no AVX-512F here";
    struct Case { const char* name; double peakDb; double leftReductionDb, rightReductionDb; };
    const Case cases[] = {
        { "hot, deep", 12.0, 60.0, 40.0 },
        { "quiet", -40.0, 20.0, 30.0 },
        { "left alone reduces", 6.0, 15.0, 0.0 },
    };
    const size_t length = 40000;
    for (const auto& c : cases)
    {
        const auto inLeft = saturationtest::programme (rate, length, c.peakDb, 20);
        const auto inRight = saturationtest::programme (rate, length, c.peakDb - 3.0, 21);
        std::vector<float> gainsLeft, gainsRight;
        // Within the 0.21 s of this run each channel sees a burst end and another begin, at
        // different times.
        reductionGains (gainsLeft, gainsRight, length, c.leftReductionDb, c.rightReductionDb, 9.1, 5.3, 0.1, 0.2);
        auto render = [&] (bool wide)
        {
            auto m = prepared();
            m.setWide512 (wide);
            // Confirms that the switch took effect; otherwise both renders could use the same pass
            // and agree without testing anything.
            EXPECT_EQ (m.usesWide512(), wide);
            auto left = inLeft, right = inRight;
            for (size_t i = 0, block = 0; i < length; ++block)
            {
                const int n = (int) std::min<size_t> ((size_t) saturationtest::blockSize (block), length - i);
                m.process (left.data() + i, right.data() + i, gainsLeft.data() + i, gainsRight.data() + i, n);
                i += (size_t) n;
            }
            // Samples, drives and DC states go into one tuple, so the single comparison below
            // demands that all of them match exactly.
            return std::tuple { left, right, m.channel (0).current, m.channel (1).current, m.channel (0).dcState,
                                m.channel (1).dcState };
        };
        EXPECT_EQ (render (true), render (false)) << c.name;
    }
}

// The two-channel call steps the drives exactly as the per-channel call does, block by block:
// through long stretches where both channels reduce at every sample, reductions that end and come
// back, the 40 dB cap and reductions too small to count.
TEST (ModSaturation, TwoChannelCallStepsTheDrivesAsThePerChannelCallExactly)
{
    struct Case { const char* name; double leftDb, rightDb; double gapRateHz; };
    const Case cases[] = {
        { "both reduce throughout", 12.0, 25.0, 0.0 },
        { "beyond the cap", 55.0, 70.0, 0.0 },
        { "with gaps", 18.0, 9.0, 3.7 },
        { "below the smallest reduction", 0.005, 14.0, 0.0 },
    };
    const size_t length = 30000;
    const auto inLeft = saturationtest::programme (rate, length, 0.0, 22);
    const auto inRight = saturationtest::programme (rate, length, -3.0, 23);
    for (const auto& c : cases)
    {
        std::vector<float> gainsLeft (length), gainsRight (length);
        for (size_t i = 0; i < length; ++i)
        {
            const double t = (double) i / rate;
            // Over the 0.156 s of this run the wobble rises from 1 to about 1.5, so 12 dB becomes
            // 18 dB and the drives chase a moving target. The 55 dB case stays above the cap all
            // along.
            const double wobble = 1.0 + 0.5 * std::sin (6.283185307179586 * 1.7 * t);
            // At 3.7 Hz the gap lasts from about sample 5300 to 20600, or 80 ms. That is longer
            // than the 50 ms fall, so the drives reach zero and rest before the reduction comes
            // back.
            const bool gap = c.gapRateHz > 0.0 && std::sin (6.283185307179586 * c.gapRateHz * t) > 0.6;
            gainsLeft[i] = gap ? 0.0f : (float) (-c.leftDb * wobble);
            gainsRight[i] = gap ? 0.0f : (float) (-c.rightDb * wobble);
        }
        // Both objects run on the fast path, so their drives must be equal, whereas the comparison
        // with the reference path allows 1e-12.
        auto pair = prepared(), single = prepared();
        auto pairLeft = inLeft, pairRight = inRight, singleLeft = inLeft, singleRight = inRight;
        for (size_t i = 0, block = 0; i < length; ++block)
        {
            const int n = (int) std::min<size_t> ((size_t) saturationtest::blockSize (block), length - i);
            pair.process (pairLeft.data() + i, pairRight.data() + i, gainsLeft.data() + i, gainsRight.data() + i, n);
            single.process (singleLeft.data() + i, gainsLeft.data() + i, n, 0);
            single.process (singleRight.data() + i, gainsRight.data() + i, n, 1);
            for (int ch : { 0, 1 })
            {
                const auto& a = pair.channel (ch);
                const auto& b = single.channel (ch);
                // Checked after every block, so a failure names the first block that differs. Step
                // and remaining are included, so a fall that is still under way when a block ends
                // must match too.
                ASSERT_EQ (a.current, b.current) << c.name << ", channel " << ch << ", block " << block;
                ASSERT_EQ (a.target, b.target) << c.name << ", channel " << ch << ", block " << block;
                ASSERT_EQ (a.step, b.step) << c.name << ", channel " << ch << ", block " << block;
                ASSERT_EQ (a.remaining, b.remaining) << c.name << ", channel " << ch << ", block " << block;
            }
            i += (size_t) n;
        }
    }
}
