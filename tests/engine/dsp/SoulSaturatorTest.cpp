/*
 * Checks the saturator's gain law, harmonics and ramps against values worked out here, then its
 * fast code against slower versions of itself. Tests start from a settled saturator and feed it
 * sines or seeded programme material in blocks. Ramps, filter state and mode live in the saturator
 * and carry over between blocks, so the renders being compared must each start from a fresh one
 * and change their settings at the same sample. Agreement with the reference path is bounded in
 * decibels, while block sizes and lane widths must not change a single bit.
 */
#include "engine/dsp/SoulSaturator.h"

#include "engine/dsp/DspReference.h"
#include "engine/dsp/Shapers.h"

#include "engine/SaturationReferenceSignals.h"
#include "engine/ToneTestSignals.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace
{
constexpr double rate = 192000.0;

// Gives a saturator with nothing gliding, so its settled sound can be measured from the first
// sample. SOUL goes in twice because updateDrive sets the make-up target and setAmounts the sine
// and clip targets. The reset has to follow both, as it lands the ramps on those targets.
SoulSaturator steadySoul (float soul, bool mod)
{
    SoulSaturator s;
    s.prepare (rate);
    s.updateDrive (mod ? 1.0f : 0.0f, soul);
    s.setAmounts (soul);
    s.reset(); // amounts and make-up at their targets
    return s;
}

// Mono: the right channel is null. The saturator is a reference, so its state runs on across the
// 1000-sample chunks, while the signal is a copy that is processed in place and returned.
std::vector<double> run (SoulSaturator& s, std::vector<double> x)
{
    for (size_t i = 0; i < x.size(); i += 1000)
    {
        const int n = (int) std::min<size_t> (1000, x.size() - i);
        s.process (x.data() + i, nullptr, n);
    }
    return x;
}

// Slope at 0 of the sine chain, from its definition.
double sineShaperSlope()
{
    // The chain rule by hand. At input 0 the first sine sees -0.1, giving s2 = -0.0998; the second
    // sees about -0.1997, giving s3 = -0.1984. The last step has the slope 2 s3 + 1, about 0.603,
    // and the whole product comes to about 0.586. A change to the shaper's offsets or powers has
    // to be repeated here.
    const double s2 = std::sin (-0.1);
    const double ds2 = std::cos (-0.1);
    const double s3 = std::sin (std::pow (s2, 4) + s2 - 0.1);
    const double ds3 = std::cos (std::pow (s2, 4) + s2 - 0.1) * (4.0 * std::pow (s2, 3) + 1.0) * ds2;
    return (2.0 * s3 + 1.0) * ds3;
}
} // namespace

TEST (SoulSaturator, SoulZeroWithoutModIsAPlainGainOfPointOneDecibel)
{
    auto s = steadySoul (0.0f, false);
    EXPECT_EQ (s.getSineAmount(), 0.0);
    EXPECT_EQ (s.getClipAmount(), 0.0);
    std::mt19937 random (7);
    std::uniform_real_distribution<double> sample (-1.5, 1.5);
    const double gain = std::pow (10.0, 0.1 / 20.0);
    for (int i = 0; i < 1000; ++i)
    {
        const double x = sample (random);
        s.advanceRamps();
        // ASSERT_DOUBLE_EQ allows a difference of four units in the last place, enough for
        // rounding but not for any shaping. The inputs reach 1.5, so the gain has to stay plain
        // above full scale too.
        ASSERT_DOUBLE_EQ (s.processSample (x, i % 2), x * gain);
    }
}

TEST (SoulSaturator, MakeupGlidesToItsLevelAtHundredIn50ms)
{
    struct Case { bool mod; double makeupDb; };
    for (const auto& c : { Case { false, -0.2 }, Case { true, -1.0 } })
    {
        auto s = steadySoul (0.0f, c.mod);
        // At SOUL 0 the make-up depends on MOD alone, and these levels are where the glide starts.
        EXPECT_NEAR (tonetest::toDb (s.getMakeup()), c.mod ? -0.3 : 0.1, 1e-9);
        s.updateDrive (c.mod ? 1.0f : 0.0f, 100.0f);
        s.setAmounts (100.0f);
        // 50 ms at 192 kHz is 9600 samples.
        const int length = s.getRampLength();
        EXPECT_EQ (length, 9600);
        for (int i = 0; i < length / 2; ++i)
            s.advanceRamps();
        // Halfway along a linear ramp from 0, the amounts are half of their targets of 0.1 and
        // 0.08.
        EXPECT_NEAR (s.getSineAmount(), 0.05, 1e-9);
        EXPECT_NEAR (s.getClipAmount(), 0.04, 1e-9);
        for (int i = length / 2; i < length; ++i)
            s.advanceRamps();
        EXPECT_FALSE (s.rampsRunning());
        EXPECT_NEAR (tonetest::toDb (s.getMakeup()), c.makeupDb, 1e-9);
        // The expected value is computed in float and then widened, because 0.1f and 0.1 differ as
        // doubles. Written in double, this exact comparison would fail.
        EXPECT_EQ (s.getSineAmount(), (double) (100.0f * 0.1f / 100.0f));
        EXPECT_EQ (s.getClipAmount(), (double) (100.0f * 0.08f / 100.0f));
    }
}

TEST (SoulSaturator, SmallSignalLevelAtHundredFollowsBothStages)
{
    // Linearised: stage 1 passes (sineMix h'(0) A + 1 - A) G without MOD, (3.375 B clipGain + 1 - B) G
    // with it; stage 2 adds (3.375 clipGain - sineMix h'(0)) t with t = A (3.375 B clipGain + 1 - B) y1.
    const double A = (double) (100.0f * 0.1f / 100.0f), B = (double) (100.0f * 0.08f / 100.0f);
    const double clipSlope = 3.375 * B * clipMixGain + 1.0 - B;
    const double sineSlope = sineMixGain * sineShaperSlope() * A + 1.0 - A;
    for (bool mod : { false, true })
    {
        auto s = steadySoul (100.0f, mod);
        const double G = mod ? std::pow (10.0, -1.0 / 20.0) : std::pow (10.0, -0.2 / 20.0);
        // Only the first stage changes with MOD, from the sine slope to the clip slope. The second
        // stage's term below is the same in both modes.
        const double stage1 = (mod ? clipSlope : sineSlope) * G;
        const double expected = stage1 * (1.0 + A * clipSlope * (3.375 * clipMixGain - sineMixGain * sineShaperSlope()));

        // At an amplitude of 1e-4 the curves are practically straight, so the measured gain can be
        // compared with the slopes. Reading starts at 48000, which leaves 250 whole periods of 192
        // samples.
        const auto y = run (s, tonetest::sine (1e-4, 1000.0, rate, 96000));
        EXPECT_NEAR (tonetest::amplitudeAt (y, 1000.0, rate, 48000) / 1e-4, expected, 1e-4 * expected) << "MOD " << mod;
    }
}

TEST (SoulSaturator, MostlyThirdHarmonicWithoutModSecondAndThirdWithMod)
{
    struct Harmonics { double second, third; };
    // Levels are relative to the input amplitude of 0.5. The 48000 samples read hold whole periods
    // of 1, 2 and 3 kHz (192, 96 and 64 samples), so the strong fundamental does not leak into the
    // harmonic readings.
    auto measure = [] (bool mod)
    {
        auto s = steadySoul (100.0f, mod);
        const auto y = run (s, tonetest::sine (0.5, 1000.0, rate, 96000));
        return Harmonics { tonetest::amplitudeAt (y, 2000.0, rate, 48000) / 0.5,
                           tonetest::amplitudeAt (y, 3000.0, rate, 48000) / 0.5 };
    };
    const auto plain = measure (false);
    const auto mod = measure (true);
    // Factors of 5 and 10 are about 14 and 20 dB. The -70 dB floors make sure the ratios compare
    // real harmonics and not rounding noise.
    EXPECT_GT (plain.third, 5.0 * plain.second);
    EXPECT_GT (tonetest::toDb (plain.third), -70.0);
    EXPECT_GT (mod.second, 10.0 * plain.second);
    EXPECT_GT (mod.second, mod.third);
    EXPECT_GT (tonetest::toDb (mod.third), -70.0);

    // SOUL 0 adds no harmonics at all.
    auto off = steadySoul (0.0f, true);
    // With both amounts at 0 the path is linear even with MOD on, so what is left at 2 and 3 kHz
    // is rounding, hence the tiny bound.
    const auto y = run (off, tonetest::sine (0.5, 1000.0, rate, 96000));
    EXPECT_LT (tonetest::amplitudeAt (y, 2000.0, rate, 48000), 1e-12);
    EXPECT_LT (tonetest::amplitudeAt (y, 3000.0, rate, 48000), 1e-12);
}

TEST (SoulSaturator, TinyAmountsAreZeroAndModSwitchResets)
{
    auto s = steadySoul (0.09f, false); // 0.09 x 0.08 / 100 and 0.09 x 0.1 / 100 are below 1e-4
    EXPECT_EQ (s.getSineTarget(), 0.0);
    EXPECT_EQ (s.getClipTarget(), 0.0);

    // Only 100 of the 9600 ramp steps are taken, so the amounts are still far from their targets
    // when the mode switches. Without this the landing checked below would prove nothing.
    s.setAmounts (60.0f);
    for (int i = 0; i < 100; ++i)
        s.advanceRamps();
    EXPECT_TRUE (s.rampsRunning());
    s.updateDrive (1.0f, 60.0f); // MOD on: state and ramps land at once, make-up then glides
    EXPECT_EQ (s.getModMode(), 1);
    EXPECT_EQ (s.getSineAmount(), s.getSineTarget());
    EXPECT_EQ (s.getClipAmount(), s.getClipTarget());
    // The two modes have different make-up levels, so the switch leaves the make-up on its way to
    // the new one.
    EXPECT_NE (s.getMakeup(), s.activeMakeupTarget());
}

TEST (SoulSaturator, ProcessingAndAmountChangesDoNotAllocate)
{
    auto s = steadySoul (50.0f, false);
    std::vector<double> left (512, 0.3), right (512, -0.2);
    realtime::ScopedGuard guard;
    // MOD comes on at i = 11, so the mode switch is covered as well. A block of 512 samples ends
    // long before a 9600-sample ramp, so new amounts usually arrive in mid-glide. The five cutoffs
    // take turns, and the buffers are fed back in, each pass working on the output of the one
    // before.
    for (int i = 0; i < 20; ++i)
    {
        s.setAmounts (50.0f + (float) i);
        s.updateDrive (i > 10 ? 1.0f : 0.0f, 50.0f + (float) i);
        s.setCutoff ((float) transformerHpfCutoff ((float) (i % 5)));
        s.process (left.data(), right.data(), 512);
    }
    EXPECT_EQ (guard.counts().allocations, 0u);
    EXPECT_EQ (guard.counts().locks, 0u);
}

//==================================================================================================
// The fast path against the reference path. The fast sines are within 5e-16 of the true value and
// everything else is the same arithmetic, so the outputs differ by rounding (about -310 dB on hot
// material, -250 dB at -60 dBFS): the bound is -200 dB relative to the reference's level.
TEST (SoulSaturator, FastPathMatchesTheReferenceOnHotAndQuietMaterial)
{
    struct Case
    {
        const char* name;
        float soul;
        float laterSoul; // from the second half on: the ramps run, to 0 and back included
        bool mod;
        bool stereo;
        double peakDb;
        float cutoffHz;
    };
    const Case cases[] = {
        { "hot, SOUL 100", 100.0f, 100.0f, false, true, 12.0, 3.0f },
        { "hot, SOUL 100, MOD", 100.0f, 100.0f, true, true, 12.0, 3.0f },
        { "quiet, SOUL 60", 60.0f, 60.0f, false, true, -60.0, 3.0f },
        { "quiet, SOUL 60, MOD", 60.0f, 60.0f, true, true, -60.0, 48.0f },
        { "gliding down to 0", 80.0f, 0.0f, false, true, 0.0, 12.0f },
        { "gliding up from 0, MOD", 0.0f, 90.0f, true, true, -6.0, 3.0f },
        { "mono", 100.0f, 30.0f, false, false, 0.0, 24.0f },
        { "mono, MOD", 100.0f, 30.0f, true, false, 6.0, 3.0f },
        { "SOUL 0", 0.0f, 0.0f, false, true, 0.0, 3.0f },
    };
    const size_t length = 96000;
    for (const auto& c : cases)
    {
        const auto inLeft = saturationtest::programme (rate, length, c.peakDb, 1);
        // The right channel has its own seed and is 3 dB lower, so swapped or mixed channels would
        // show up as a difference.
        const auto inRight = saturationtest::programme (rate, length, c.peakDb - 3.0, 2);
        auto render = [&] (bool reference)
        {
            // Each render starts from a fresh saturator and copies of the input, so nothing of the
            // first reaches the second.
            auto s = steadySoul (c.soul, c.mod);
            s.setCutoff (c.cutoffHz);
            auto left = inLeft, right = inRight;
            size_t block = 0;
            for (size_t i = 0; i < length; ++block)
            {
                const int n = (int) std::min<size_t> ((size_t) saturationtest::blockSize (block), length - i);
                // A block that straddles the middle keeps the old SOUL, and the change waits for
                // the next block. Both renders use the same block sizes, so it falls on the same
                // sample in each.
                const float soul = i < length / 2 ? c.soul : c.laterSoul;
                s.updateDrive (c.mod ? 1.0f : 0.0f, soul);
                s.setAmounts (soul);
                if (reference)
                {
                    dspReference::Scope scope;
                    s.process (left.data() + i, c.stereo ? right.data() + i : nullptr, n);
                }
                else
                    s.process (left.data() + i, c.stereo ? right.data() + i : nullptr, n);
                i += (size_t) n;
            }
            return std::pair { left, right };
        };
        const auto fast = render (false);
        const auto reference = render (true);
        // -200 dB is a ratio of 1e-10, far above the rounding expected and far below any real
        // difference in the curves.
        EXPECT_LT (saturationtest::differenceDb (fast.first, reference.first), -200.0) << c.name;
        if (c.stereo)
            EXPECT_LT (saturationtest::differenceDb (fast.second, reference.second), -200.0) << c.name;
        else
            EXPECT_EQ (fast.second, inRight) << c.name << ": the right channel is left alone";
    }
}

TEST (SoulSaturator, PathsCanAlternateAtBlockBoundariesAndAgreeOnNonFiniteInput)
{
    const size_t length = 48000;
    auto input = saturationtest::programme (rate, length, 0.0, 3);
    // Both channels are copies of this input, so both meet the NaN at the same sample, in block
    // 41. In the alternating render that is an odd block, so the reference path takes it in and
    // the fast path inherits the state.
    input[20000] = std::numeric_limits<double>::quiet_NaN();
    auto render = [&] (int pattern) // 0 fast, 1 reference, 2 alternating per block
    {
        auto s = steadySoul (100.0f, false);
        auto left = input;
        auto right = input;
        for (size_t i = 0, block = 0; i < length; i += 480, ++block)
        {
            const bool reference = pattern == 1 || (pattern == 2 && block % 2 == 1);
            // The amounts change at sample 24000 (50 x 480), after the NaN, so the finite part
            // compared below runs with settled amounts.
            s.setAmounts (block < 50 ? 100.0f : 40.0f);
            if (reference)
            {
                dspReference::Scope scope;
                s.process (left.data() + i, right.data() + i, 480);
            }
            else
                s.process (left.data() + i, right.data() + i, 480);
        }
        return left;
    };
    const auto fast = render (0), reference = render (1), alternating = render (2);
    // The level comparison stops just before the NaN, since a difference that contains one has no
    // meaningful level. From there on the paths only have to agree on whether a sample is finite,
    // checked at every 101st one.
    const std::vector<double> finiteFast (fast.begin(), fast.begin() + 20000);
    const std::vector<double> finiteReference (reference.begin(), reference.begin() + 20000);
    const std::vector<double> finiteAlternating (alternating.begin(), alternating.begin() + 20000);
    EXPECT_LT (saturationtest::differenceDb (finiteFast, finiteReference), -200.0);
    EXPECT_LT (saturationtest::differenceDb (finiteAlternating, finiteReference), -200.0);
    for (size_t i = 20000; i < length; i += 101)
    {
        ASSERT_EQ (std::isfinite (fast[i]), std::isfinite (reference[i])) << i;
        ASSERT_EQ (std::isfinite (alternating[i]), std::isfinite (reference[i])) << i;
    }
}

// The fast path gives every sample the same arithmetic wherever the host's blocks end, ramps
// running or settled, with MOD and without, stereo and mono.
TEST (SoulSaturator, FastPathIsTheSameForAnyBlockSizes)
{
    struct Case { const char* name; bool mod; bool stereo; };
    const Case cases[] = { { "plain", false, true }, { "MOD", true, true }, { "mono", false, false }, { "mono, MOD", true, false } };
    const size_t length = 40000;
    const auto inLeft = saturationtest::programme (rate, length, 3.0, 12);
    const auto inRight = saturationtest::programme (rate, length, 0.0, 13);
    for (const auto& c : cases)
    {
        auto render = [&] (bool varied)
        {
            auto s = steadySoul (100.0f, c.mod);
            auto left = inLeft, right = inRight;
            for (size_t i = 0, block = 0; i < length; ++block)
            {
                // The ramps glide from the middle on, a block starting there.
                const size_t end = i < length / 2 ? length / 2 : length;
                // Blocks are cut at the middle so that the amounts change at sample 20000 in both
                // renders. With 512-sample blocks, 39 full ones end at 19968 and the next has just
                // 32 samples. Without the cut, the two renders would start their ramps at
                // different samples and could not match.
                const int n = (int) std::min<size_t> (varied ? (size_t) saturationtest::blockSize (block) : 512, end - i);
                s.setAmounts (i < length / 2 ? 100.0f : 35.0f);
                s.process (left.data() + i, c.stereo ? right.data() + i : nullptr, n);
                i += (size_t) n;
            }
            return std::pair { left, right };
        };
        EXPECT_EQ (render (true), render (false)) << c.name;
    }
}

// The eight-lane passes give the four-lane passes' samples bit for bit: hot material takes every
// form of the sine chain, the ramps glide from the middle on, with MOD and without, stereo and mono.
TEST (SoulSaturator, EightLanePassesGiveTheFourLaneSamples)
{
    if (! steadySoul (100.0f, false).usesWide512())
        GTEST_SKIP() << "no AVX-512F here";
    struct Case { const char* name; bool mod; bool stereo; double peakDb; float laterSoul; };
    const Case cases[] = {
        { "hot", false, true, 12.0, 35.0f },
        { "hot, MOD", true, true, 12.0, 70.0f },
        { "quiet, gliding to 0", false, true, -30.0, 0.0f },
        { "mono", false, false, 6.0, 60.0f },
        { "mono, MOD", true, false, 6.0, 0.0f },
    };
    const size_t length = 40000;
    for (const auto& c : cases)
    {
        const auto inLeft = saturationtest::programme (rate, length, c.peakDb, 16);
        const auto inRight = saturationtest::programme (rate, length, c.peakDb - 2.0, 17);
        auto render = [&] (bool wide)
        {
            auto s = steadySoul (100.0f, c.mod);
            s.setWide512 (wide);
            // Confirms that the switch took effect; otherwise the test could compare one width
            // with itself and pass.
            EXPECT_EQ (s.usesWide512(), wide);
            auto left = inLeft, right = inRight;
            for (size_t i = 0, block = 0; i < length; ++block)
            {
                // Blocks may straddle the middle here, unlike in the block-size test. Both widths
                // get the same block sequence, so the amounts still change at the same sample.
                const int n = (int) std::min<size_t> ((size_t) saturationtest::blockSize (block), length - i);
                s.setAmounts (i < length / 2 ? 100.0f : c.laterSoul);
                s.process (left.data() + i, c.stereo ? right.data() + i : nullptr, n);
                i += (size_t) n;
            }
            return std::pair { left, right };
        };
        // Compares both channels exactly. In the mono cases the right one is never passed in, so
        // it is the same untouched input on both sides.
        EXPECT_EQ (render (true), render (false)) << c.name;
    }
}
