/*
 * Checks the O2 stage's gain ramps, fades, harmonics and real-time behaviour, and then compares
 * its processing paths with one another. Stages come from a helper that sets the gain targets and
 * then resets, so a test starts with no ramp running. Targets are renewed ahead of a block and the
 * block then glides towards them, so the sample at which a block starts decides where a glide
 * starts. The comparison tests render the same programme twice, change one thing between the
 * renders (reference scope, block sizes or lane width), and compare the outputs.
 */
#include "engine/stages/O2Stage.h"

#include "engine/dsp/DspReference.h"

#include "engine/SaturationReferenceSignals.h"
#include "engine/ToneTestSignals.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 192000.0;
constexpr double soulClip = 0.08, soulSine = 0.1; // SOUL 100

O2Stage prepared (double o2)
{
    O2Stage stage;
    stage.prepare (rate);
    // The O2 value goes in twice: the third argument sets the amount added, the fourth the make-up
    // gain. A later test passes different values to separate the two.
    stage.updateGains (soulClip, soulSine, o2, (float) o2);
    stage.reset(); // ramps at their targets
    return stage;
}

// Runs a stereo pair through the stage in blocks of 512; returns the left channel.
std::vector<double> run (O2Stage& stage, std::vector<double> x, double o2 = -1.0)
{
    // Both channels carry the same samples. The input was taken by value, so the caller's vector
    // stays dry for comparison.
    auto right = x;
    for (size_t i = 0; i < x.size(); i += 512)
    {
        // A negative o2, the default, leaves the targets as they are; zero is a real target and is
        // sent before each block.
        if (o2 >= 0.0)
            stage.updateGains (soulClip, soulSine, o2, (float) o2);
        // The last block may be short: 20000 samples give 39 blocks of 512 and one of 32.
        const int n = (int) std::min<size_t> (512, x.size() - i);
        stage.process (x.data() + i, right.data() + i, n);
    }
    return x;
}
} // namespace

TEST (O2Stage, AtZeroTheSignalPassesFromTheStart)
{
    auto stage = prepared (0.0);
    const auto x = tonetest::sine (0.7, 60.0, rate, 20000);
    // The comparison is exact and covers sample 0, so latency, a start-up transient or a rounding
    // error would fail it.
    EXPECT_EQ (run (stage, x), x);
}

TEST (O2Stage, BackAtZeroTheSignalIsUnchangedOnceTheDcStatesSettle)
{
    auto stage = prepared (0.5);
    const auto x = tonetest::sine (0.7, 80.0, rate, 96000);
    const auto wet = run (stage, x);
    // Shows that the stage really altered the signal at 0.5; without this, a stage that did
    // nothing would pass the rest of the test.
    ASSERT_GT (std::abs (wet[90000] - x[90000]), 1e-4);

    const auto settling = run (stage, x, 0.0); // 50 ms ramp to 0, then the DC states converge
    // One pass is 0.5 s, or 40 whole periods of 80 Hz, so consecutive passes join without a phase
    // jump that would disturb the DC states. With the settling pass, 2.5 s go by before the
    // measured one.
    for (int i = 0; i < 4; ++i)
        run (stage, x, 0.0);
    const auto settled = run (stage, x, 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR (settled[i], x[i], 1e-9) << i;
    // Sample 1000 lies about 5 ms into the 50 ms ramp, so the output must still differ there. This
    // proves that the return to zero is gradual.
    EXPECT_GT (std::abs (settling[1000] - x[1000]), 1e-9);
}

TEST (O2Stage, AtOneTheAmountsRiseBy022AndTheAddedSignalIs2Point5dBDown)
{
    auto stage = prepared (1.0);
    EXPECT_NEAR (stage.o2Ramp().current, 0.22, 1e-15);
    EXPECT_NEAR (tonetest::toDb (stage.makeupRamp().current), -2.5, 1e-12);

    // The added difference scales with the make-up: compare with a stage whose make-up is 0 dB
    // (the "o2" control at 0 with the same amount).
    O2Stage unity;
    unity.prepare (rate);
    unity.updateGains (soulClip, soulSine, 1.0, 0.0f);
    unity.reset();
    const auto x = tonetest::sine (0.6, 1000.0, rate, 20000);
    const auto a = run (stage, x), b = run (unity, x);
    // The tone's period is 192 samples, which shares no factor with the step of 97, so the 206
    // checked samples cover all phases of the wave.
    for (size_t i = 100; i < x.size(); i += 97)
        EXPECT_NEAR (a[i] - x[i], (b[i] - x[i]) * std::pow (10.0, -2.5 / 20.0), 1e-12) << i;
}

TEST (O2Stage, LowFrequenciesReachTheNonlinearityTwelveDecibelsLower)
{
    // The same level at 40 Hz and at 2 kHz: the low tone is shelved down before the saturation
    // and restored after it, so it gains far weaker harmonics.
    struct Harmonics { double second, third; };
    auto added = [] (double frequencyHz)
    {
        // A fresh stage for each tone keeps filter states of one measurement out of the next.
        auto stage = prepared (1.0);
        const auto x = tonetest::sine (0.8, frequencyHz, rate, 192000);
        const auto y = run (stage, x);
        return Harmonics { tonetest::toDb (tonetest::amplitudeAt (y, 2.0 * frequencyHz, rate, 96000)),
                           tonetest::toDb (tonetest::amplitudeAt (y, 3.0 * frequencyHz, rate, 96000)) };
    };
    const auto low = added (40.0), high = added (2000.0);
    // In dB, a second-order product falls twice as fast as its input and a third-order one three
    // times as fast, so the third harmonic is held to the wider margin.
    EXPECT_LT (low.second, high.second - 6.0);
    EXPECT_LT (low.third, high.third - 12.0);
}

TEST (O2Stage, FadeInResetsAStageThatWasOutAndTakes20ms)
{
    auto stage = prepared (0.5);
    stage.silence();
    EXPECT_FALSE (stage.isFadedIn());
    stage.fadeIn();
    // The flag tells which way the fade is heading, not its level: it is already true while the
    // ramp still stands at 0.
    EXPECT_TRUE (stage.isFadedIn());
    EXPECT_EQ (stage.fadeRamp().current, 0.0);
    // 20 ms at 192 kHz is 0.02 * 192000 = 3840 samples.
    EXPECT_EQ (stage.getFadeLength(), 3840);

    // Half the fade length, 1920 samples, so one call ends at the midpoint and the second ends the
    // fade.
    std::vector<double> left ((size_t) stage.getFadeLength() / 2, 0.3), right = left;
    stage.process (left.data(), right.data(), (int) left.size());
    EXPECT_NEAR (stage.fadeRamp().current, 0.5, 1e-9);
    EXPECT_TRUE (stage.isActive());
    stage.process (left.data(), right.data(), (int) left.size());
    // The ramp must land on exactly 1, not merely near it, and the stage then reports that it is
    // no longer active.
    EXPECT_EQ (stage.fadeRamp().current, 1.0);
    EXPECT_FALSE (stage.isActive()) << "faded in and no ramp running";

    stage.fadeOut();
    stage.process (left.data(), right.data(), (int) left.size());
    stage.process (left.data(), right.data(), (int) left.size());
    EXPECT_EQ (stage.fadeRamp().current, 0.0);
    EXPECT_FALSE (stage.isFadedIn());
}

TEST (O2Stage, ProcessingAndGainUpdatesDoNotAllocate)
{
    auto stage = prepared (0.3);
    std::vector<double> left (512, 0.3), right (512, -0.4);
    // The guard starts after the stage and the buffers exist, so their own allocations are not
    // counted.
    realtime::ScopedGuard guard;
    for (int i = 0; i < 20; ++i)
    {
        // The target moves on each pass, from 0 to 0.95, so the ramps keep being restarted while
        // the guard is counting.
        stage.updateGains (soulClip, soulSine, 0.05 * i, 0.05f * (float) i);
        stage.setCutoff (6.0f);
        stage.process (left.data(), right.data(), 512);
        // A null right pointer selects mono, which has to stay free of allocations and locks too.
        stage.process (left.data(), nullptr, 512);
    }
    EXPECT_EQ (guard.counts().allocations, 0u);
    EXPECT_EQ (guard.counts().locks, 0u);
}

//==================================================================================================
// The fast path against the reference path: the same arithmetic but for the fast sines (within
// 5e-16), so the outputs differ by rounding; the bound is -200 dB relative to the reference.
TEST (O2Stage, FastPathMatchesTheReferenceOnHotAndQuietMaterial)
{
    struct Case
    {
        const char* name;
        double o2, laterO2;          // from the second half on
        double clip, sine;           // the SOUL targets
        bool stereo;
        double peakDb;
        int fade;                    // 0 none, 1 fade out then in, 2 fade in from silence
    };
    const Case cases[] = {
        { "hot, O2 1, SOUL 100", 1.0, 1.0, soulClip, soulSine, true, 12.0, 0 },
        { "hot, O2 0.5, SOUL 0", 0.5, 0.5, 0.0, 0.0, true, 6.0, 0 },
        { "quiet, O2 0.5", 0.5, 0.5, soulClip, soulSine, true, -60.0, 0 },
        { "gliding to 0", 0.7, 0.0, 0.04, 0.05, true, 0.0, 0 },
        { "gliding up from 0", 0.0, 0.8, 0.04, 0.05, true, 0.0, 0 },
        { "fading", 0.5, 0.5, soulClip, soulSine, true, 0.0, 1 },
        { "from silence", 0.5, 0.3, soulClip, soulSine, true, 0.0, 2 },
        { "mono", 1.0, 0.2, soulClip, soulSine, false, 3.0, 0 },
    };
    const size_t length = 96000;
    for (const auto& c : cases)
    {
        const auto inLeft = saturationtest::programme (rate, length, c.peakDb, 4);
        const auto inRight = saturationtest::programme (rate, length, c.peakDb - 6.0, 5);
        auto render = [&] (bool reference)
        {
            auto stage = prepared (c.o2);
            // The helper settled the stage on the SOUL 100 values, so the case's own targets are
            // set and the ramps reset once more before rendering.
            stage.updateGains (c.clip, c.sine, c.o2, (float) c.o2);
            stage.reset();
            if (c.fade == 2)
            {
                // This follows the reset, so that the fade-in starts from silence with the gains
                // already at their targets.
                stage.silence();
                stage.fadeIn();
            }
            auto left = inLeft, right = inRight;
            size_t block = 0;
            for (size_t i = 0; i < length; ++block)
            {
                const int n = (int) std::min<size_t> ((size_t) saturationtest::blockSize (block), length - i);
                // The new target comes with the first block that starts in the second half. Both
                // renders use the same block sizes, so they glide from the same sample.
                const double o2 = i < length / 2 ? c.o2 : c.laterO2;
                stage.updateGains (c.clip, c.sine, o2, (float) o2);
                if (c.fade == 1 && block == 20)
                    stage.fadeOut();
                if (c.fade == 1 && block == 40)
                    stage.fadeIn();
                if (reference)
                {
                    // The scope lasts for this one call; gain updates and fades are made outside
                    // it in both renders.
                    dspReference::Scope scope;
                    stage.process (left.data() + i, c.stereo ? right.data() + i : nullptr, n);
                }
                else
                    stage.process (left.data() + i, c.stereo ? right.data() + i : nullptr, n);
                i += (size_t) n;
            }
            return std::pair { left, right };
        };
        const auto fast = render (false);
        const auto reference = render (true);
        // -200 dB is a ratio of 1e-10, which leaves room for rounding but not for a difference in
        // the arithmetic.
        EXPECT_LT (saturationtest::differenceDb (fast.first, reference.first), -200.0) << c.name;
        if (c.stereo)
            EXPECT_LT (saturationtest::differenceDb (fast.second, reference.second), -200.0) << c.name;
        else
            EXPECT_EQ (fast.second, inRight) << c.name << ": the right channel is left alone";
    }
}

// The fast path gives every sample the same arithmetic wherever the host's blocks end, with the
// amounts gliding or settled, stereo and mono.
TEST (O2Stage, FastPathIsTheSameForAnyBlockSizes)
{
    const size_t length = 40000;
    const auto inLeft = saturationtest::programme (rate, length, 3.0, 14);
    const auto inRight = saturationtest::programme (rate, length, 0.0, 15);
    for (bool stereo : { true, false })
    {
        auto render = [&] (bool varied)
        {
            auto stage = prepared (0.6);
            auto left = inLeft, right = inRight;
            for (size_t i = 0, block = 0; i < length; ++block)
            {
                // The amounts glide from the middle on, a block starting there.
                const size_t end = i < length / 2 ? length / 2 : length;
                // Cutting at the midpoint makes the target change at sample 20000 in both renders;
                // with blocks of 512 the 40th is shortened to 32 samples. Otherwise the glides
                // would start at different samples and the exact comparison would fail.
                const int n = (int) std::min<size_t> (varied ? (size_t) saturationtest::blockSize (block) : 512, end - i);
                const double o2 = i < length / 2 ? 0.6 : 0.2;
                stage.updateGains (soulClip, soulSine, o2, (float) o2);
                stage.process (left.data() + i, stereo ? right.data() + i : nullptr, n);
                i += (size_t) n;
            }
            return std::pair { left, right };
        };
        EXPECT_EQ (render (true), render (false)) << (stereo ? "stereo" : "mono");
    }
}

// The eight-lane pass gives the four-lane pass's samples bit for bit: hot material takes every
// form of the sine chain, the amounts glide from the middle on, stereo and mono, faded or not.
TEST (O2Stage, EightLanePassGivesTheFourLaneSamples)
{
    // A prepared stage is asked whether it uses the wide pass, and the test is skipped when it
    // does not.
    if (! prepared (0.5).usesWide512())
        GTEST_SKIP() << "no AVX-512F here";
    struct Case { const char* name; double o2, laterO2; double clip, sine; bool stereo; double peakDb; bool fade; };
    const Case cases[] = {
        { "hot, O2 1", 1.0, 0.3, soulClip, soulSine, true, 12.0, false },
        { "hot, SOUL 0", 0.5, 0.5, 0.0, 0.0, true, 6.0, false },
        { "quiet, gliding to 0", 0.6, 0.0, soulClip, soulSine, true, -40.0, false },
        { "fading", 0.5, 0.8, 0.04, 0.05, true, 0.0, true },
        { "mono", 0.8, 0.2, soulClip, soulSine, false, 6.0, false },
    };
    const size_t length = 40000;
    for (const auto& c : cases)
    {
        const auto inLeft = saturationtest::programme (rate, length, c.peakDb, 18);
        const auto inRight = saturationtest::programme (rate, length, c.peakDb - 2.0, 19);
        auto render = [&] (bool wide)
        {
            auto stage = prepared (c.o2);
            stage.updateGains (c.clip, c.sine, c.o2, (float) c.o2);
            stage.reset();
            stage.setWide512 (wide);
            // Confirms that the switch took effect; if it were ignored, both renders would run the
            // same pass and agree without proving anything.
            EXPECT_EQ (stage.usesWide512(), wide);
            auto left = inLeft, right = inRight;
            for (size_t i = 0, block = 0; i < length; ++block)
            {
                const int n = (int) std::min<size_t> ((size_t) saturationtest::blockSize (block), length - i);
                const double o2 = i < length / 2 ? c.o2 : c.laterO2;
                stage.updateGains (c.clip, c.sine, o2, (float) o2);
                // The fade reverses at block 30, so the compared output includes both directions
                // of the fade.
                if (c.fade && block == 10)
                    stage.fadeOut();
                if (c.fade && block == 30)
                    stage.fadeIn();
                stage.process (left.data() + i, c.stereo ? right.data() + i : nullptr, n);
                i += (size_t) n;
            }
            return std::pair { left, right };
        };
        // The pairs are compared with exact equality, so a single differing sample in either
        // channel fails the case.
        EXPECT_EQ (render (true), render (false)) << c.name;
    }
}
