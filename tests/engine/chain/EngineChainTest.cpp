/*
 * Plays signals through the whole plug-in and compares the output with what the settings predict,
 * mostly the input delayed by the reported latency times a known gain. The rigs put neutral
 * settings in first, then a test's own, then prepare, and read the latency last, because switched
 * settings are snapped by prepare and would otherwise fade in during the measurement. Most
 * comparisons skip the first few thousand samples to leave out the start-up. Further tests read
 * the meters after rendering, count allocations and locks while settings change, and check that
 * switches made during playback cause no step.
 */
#include "engine/dsp/DspReference.h"
#include "engine/EngineFixture.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace
{
// The right channel is a cosine at 0.7 times the frequency, so swapped or merged channels cannot
// pass: at 1000 Hz left it carries 700 Hz. It starts at full amplitude, a jump that puts a
// transient at the beginning of the output.
juce::AudioBuffer<double> makeSine (int numSamples, double frequency, double rate, double amplitude = 0.5)
{
    juce::AudioBuffer<double> signal (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto phase = 2.0 * juce::MathConstants<double>::pi * frequency * i / rate;
        signal.setSample (0, i, amplitude * std::sin (phase));
        signal.setSample (1, i, amplitude * std::cos (0.7 * phase));
    }
    return signal;
}

// Main and external sidechain on four channels: main on 0-1, sidechain on 2-3.
juce::AudioBuffer<double> withSidechain (const juce::AudioBuffer<double>& main, const juce::AudioBuffer<double>& side)
{
    const auto n = main.getNumSamples();
    juce::AudioBuffer<double> in (4, n);
    for (int ch = 0; ch < 2; ++ch)
    {
        in.copyFrom (ch, 0, main, ch, 0, n);
        in.copyFrom (2 + ch, 0, side, ch, 0, n);
    }
    return in;
}

// Reads zero for samples before the latency has passed, which also keeps the index from going
// negative.
double delayed (const juce::AudioBuffer<double>& in, int ch, int i, int latency)
{
    return i >= latency ? in.getSample (ch, i - latency) : 0.0;
}

// Residual of out against gain x the input delayed by the latency, in dB relative to the
// expected signal, over [from, to).
double residualDb (const juce::AudioBuffer<double>& out, const juce::AudioBuffer<double>& in, int latency,
                   double gain, int from, int to, int channels = 2)
{
    double error = 0.0, power = 0.0;
    for (int ch = 0; ch < channels; ++ch)
        for (int i = from; i < to; ++i)
        {
            const auto expected = gain * delayed (in, ch, i, latency);
            error += juce::square (out.getSample (ch, i) - expected);
            power += juce::square (expected);
        }
    // Both sums are energies, hence 10 and not 20 times the logarithm: -90 dB means an error
    // energy of 1e-9 of the expected one. The channels are summed together, and the expected
    // signal must not be silent in the range or the division has no meaning.
    return 10.0 * std::log10 (error / power);
}

double rmsOf (const juce::AudioBuffer<double>& b, int ch, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += juce::square (b.getSample (ch, i));
    // The range must not be empty, as its length is the divisor.
    return std::sqrt (sum / (to - from));
}

// A neutral rig played past its start-up.
struct NeutralRig
{
    // Renders 50 ms before the test proper, 2400 samples at 48 kHz, and moves the start position
    // on by the same amount, so the next render continues the transport where this one stopped.
    explicit NeutralRig (double rate, int block = 512)
    {
        setNeutral (rig);
        rig.prepare (rate, block);
        rig.render (makeSignal ((int) (0.05 * rate), 3), block);
        rig.startPosition = (int64_t) (0.05 * rate);
        latency = rig.engine().getLatencySamples();
    }
    Rig rig;
    int latency = 0;
};
} // namespace

//==================================================================================================
TEST (EngineChain, NeutralSettingsGiveTheDelayedInputWithSoulsMakeUp)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const double frequency : { 20.0, 100.0, 1000.0, 5000.0, 12000.0, 18000.0 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, sine " << frequency);
            NeutralRig n (rate);
            EXPECT_EQ (n.latency > 0, rate < 100000.0); // no oversampling from 100 kHz
            EXPECT_EQ (n.latency, n.rig.processor.getLatencySamples());
            // The signal lasts 0.3 s and its last two thirds are compared: at 48 kHz samples 4800
            // to 14400, which still hold four periods of the 20 Hz sine.
            const auto total = (int) (0.3 * rate);
            const auto in = makeSine (total, frequency, rate);
            const auto out = n.rig.render (in, 512);
            EXPECT_LT (residualDb (out, in, n.latency, neutralGain, total / 3, total), -90.0);
        }
}

TEST (EngineChain, DeltaGivesTheNegatedMakeUpShareOfTheDelayedInput)
{
    NeutralRig n (48000.0);
    n.rig.setParameter ("delta", 1.0f);
    const auto in = makeSine (24000, 440.0, 48000.0);
    const auto out = n.rig.render (in, 512);
    // The make-up is about 0.1 dB, a gain of 1.0116, so DELTA leaves -0.0116 times the input, some
    // 39 dB below it. The limit is relative to that small signal: -60 dB here is roughly -99 dB
    // against the input.
    EXPECT_LT (residualDb (out, in, n.latency, 1.0 - neutralGain, 12000, 24000), -60.0);
}

TEST (EngineChain, AnImpulsePeaksAtTheReportedLatency)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        NeutralRig n (rate);
        juce::AudioBuffer<double> in (2, 8192);
        in.clear();
        in.setSample (0, 1000, 1.0);
        in.setSample (1, 1000, 1.0);
        const auto out = n.rig.render (in, 512);
        int peak = 0;
        // The strict comparison keeps the first of equal maxima. Starting from index 0 is
        // harmless, since the output there precedes the impulse.
        for (int i = 0; i < out.getNumSamples(); ++i)
            if (std::abs (out.getSample (0, i)) > std::abs (out.getSample (0, peak)))
                peak = i;
        EXPECT_EQ (peak, 1000 + n.latency);
        EXPECT_EQ (n.latency, oversamplingLatencyFor (rate, false, false));
    }
}

//==================================================================================================
TEST (EngineChain, MixLawsAtHalfMixAndTheirGlide)
{
    struct Case
    {
        float rule;
        // Expected level with dry at 1 and wet at the make-up gain of 1.0116. Rule 0 gives half
        // their sum, 1.0058 or 0.050 dB; rule 1 the full sum, 2.0116 or 6.071 dB; rule 2 the sum
        // over the square root of two, 1.4224 or 3.060 dB. Rule 3 meets rule 0 at half mix.
        double db;
    };
    for (const auto& c : { Case { 0.0f, 0.050 }, Case { 1.0f, 6.071 }, Case { 2.0f, 3.060 }, Case { 3.0f, 0.050 } })
    {
        SCOPED_TRACE (c.rule);
        NeutralRig n (48000.0);
        n.rig.setParameter ("mixingrule", c.rule);
        n.rig.setParameter ("mix", 0.5f);
        const auto in = makeSine (48000, 1000.0, 48000.0);
        const auto out = n.rig.render (in, 512);

        // Both windows hold 500 whole periods of 48 samples, so the latency between input and
        // output does not change the ratio and needs no correction here.
        const auto settled = 20.0 * std::log10 (rmsOf (out, 0, 24000, 48000) / rmsOf (in, 0, 24000, 48000));
        EXPECT_NEAR (settled, c.db, 0.001);

        // The gains glide over 50 ms (plus the smoothing of the mix control).
        const auto early = 20.0 * std::log10 (rmsOf (out, 0, n.latency + 240, n.latency + 480)
                                              / rmsOf (in, 0, 240, 480));
        // Rules that settle at 0.05 dB are left out, as they barely move from the fully wet level
        // and show no glide. For rule 1 the level 5 to 10 ms after the start must still be under
        // half of 6.071 dB.
        if (std::abs (c.db - 0.05) > 0.01)
        {
            EXPECT_LT (std::abs (early), std::abs (c.db) * 0.5);
        }
        // Read 100 to 125 ms after the start, when the glide and the control smoothing have both
        // run out.
        const auto late = 20.0 * std::log10 (rmsOf (out, 0, n.latency + 4800, n.latency + 6000)
                                             / rmsOf (in, 0, 4800, 6000));
        EXPECT_NEAR (late, c.db, 0.01);
    }
}

//==================================================================================================
namespace
{
// A rig prepared with some settings taken at once (switched settings are snapped by prepare).
struct SetRig
{
    // The listed settings follow the neutral ones so that they win, and both come before prepare
    // so that the rig starts in the wanted state. No signal is rendered here, so a test has to
    // skip the start-up itself.
    SetRig (std::initializer_list<std::pair<const char*, float>> settings, double rate = 48000.0)
    {
        setNeutral (rig);
        for (const auto& [id, value] : settings)
            rig.setParameter (id, value);
        rig.prepare (rate, 512);
        latency = rig.engine().getLatencySamples();
    }
    Rig rig;
    int latency = 0;
};

double peakOf (const juce::AudioBuffer<double>& b, int ch, int from, int to)
{
    double peak = 0.0;
    // An empty range gives 0.
    for (int i = from; i < to; ++i)
        peak = juce::jmax (peak, std::abs (b.getSample (ch, i)));
    return peak;
}
} // namespace

TEST (EngineChainMidSide, MidModeWithAPureSideInputPassesTheDelayedInput)
{
    SetRig s ({ { "msbtn", 1.0f } });
    auto in = makeSine (24000, 700.0, 48000.0);
    // With right the negative of left the mid is zero, which leaves nothing for the processed
    // half. The expected signal carries no make-up gain, so the side must bypass the processing at
    // unity, merely delayed.
    for (int i = 0; i < in.getNumSamples(); ++i)
        in.setSample (1, i, -in.getSample (0, i));
    const auto out = s.rig.render (in, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 2000; i < in.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (ch, i), delayedSample (in, ch, i, s.latency), 1e-9) << i;
}

TEST (EngineChainMidSide, SoloPlaysTheProcessedHalfOnBothSides)
{
    struct Case
    {
        float mode;
        // With L 0.4 and R 0.2, mode 1 weighs them to the mid, 0.3, and mode 2 to the side, 0.1.
        // The expected output is that value times the make-up: 0.3 on both sides for mode 1, 0.1
        // left and -0.1 right for mode 2.
        double left, right; // weights of L and R in the expected output of the left side
    };
    for (const auto& c : { Case { 1.0f, 0.5, 0.5 }, Case { 2.0f, 0.5, -0.5 } })
    {
        SCOPED_TRACE (c.mode);
        SetRig s ({ { "msbtn", c.mode }, { "solomidsidebtn", 1.0f } });
        const auto in = makeSine (24000, 700.0, 48000.0);
        const auto out = s.rig.render (in, 512);
        for (int i = 4000; i < in.getNumSamples(); ++i)
        {
            const auto half = neutralGain * (c.left * delayedSample (in, 0, i, s.latency)
                                             + c.right * delayedSample (in, 1, i, s.latency));
            ASSERT_NEAR (out.getSample (0, i), half, 1e-4) << i;
            // MID plays the mid on both sides; SIDE plays +side left and -side right.
            ASSERT_NEAR (out.getSample (1, i), c.mode == 1.0f ? half : -half, 1e-4) << i;
        }
    }
}

TEST (EngineChainMidSide, SideModeWithoutSoloAddsTheDelayedMid)
{
    SetRig s ({ { "msbtn", 2.0f }, { "ratio", 1.0f } });
    const auto in = makeSine (24000, 700.0, 48000.0);
    const auto out = s.rig.render (in, 512);
    for (int i = 4000; i < in.getNumSamples(); ++i)
    {
        const auto l = delayedSample (in, 0, i, s.latency), r = delayedSample (in, 1, i, s.latency);
        // The make-up applies to the side alone, while the mid returns at unity and must be
        // delayed by the same latency to recombine. With L 0.4 and R 0.2 the mid is 0.3 and the
        // side 0.1 times the make-up, giving about 0.401 left and 0.199 right.
        const auto mid = 0.5 * (l + r), side = neutralGain * 0.5 * (l - r);
        ASSERT_NEAR (out.getSample (0, i), mid + side, 1e-4) << i;
        ASSERT_NEAR (out.getSample (1, i), mid - side, 1e-4) << i;
    }
}

//==================================================================================================
TEST (EngineChainListen, PlaysTheDetectorDelayedByTheLatency)
{
    {
        // The tolerance of 1e-12 leaves room for rounding only. What is heard must therefore be
        // the input times the trim gain, delayed by whole samples, without the make-up of the
        // processed path.
        SetRig s ({ { "scbtn", 1.0f }, { "intrim", 6.0f } });
        const auto in = makeSine (12000, 300.0, 48000.0);
        const auto out = s.rig.render (in, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 2000; i < in.getNumSamples(); ++i)
                ASSERT_NEAR (out.getSample (ch, i), engineGain (s.rig.slot ("intrim")) * delayedSample (in, ch, i, s.latency),
                             1e-12)
                    << i;
    }
    {
        // An external sidechain is the detector.
        SetRig s ({ { "scbtn", 1.0f }, { "sidechain", 1.0f } });
        ASSERT_EQ (s.rig.processor.getTotalNumInputChannels(), 4);
        // Another frequency and half the level of the main signal, so any main signal leaking into
        // the listened output would break the comparison.
        const auto side = makeSine (12000, 1100.0, 48000.0, 0.25);
        const auto in = withSidechain (makeSine (12000, 300.0, 48000.0), side);
        const auto out = s.rig.render (in, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 2000; i < in.getNumSamples(); ++i)
                ASSERT_NEAR (out.getSample (ch, i), delayedSample (side, ch, i, s.latency), 1e-12) << i;
    }
}

//==================================================================================================
TEST (EngineChainClipper, EachPositionClipsWhereTheChainPutsIt)
{
    // T. IN, T. OUT and M. OUT each +6 dB around the clip points; a -20 dB threshold (0.1) on a
    // 0.5 sine. "CLIP > OUT" sits before the T. OUT drive, "OUT > CLIP" after it, before M. OUT.
    struct Case
    {
        float position;
        // Counted with 6 dB as a factor of 2 and the 0.5 sine as 5 units. Clipping first gives 1 x
        // 2 x 2 x 2 = 8. After T. IN, 10 is cut to 1 and two gains remain, giving 4. After T. OUT,
        // 20 is cut to 1 and one gain remains, giving 2. Without clipping the output is 5 x 8 =
        // 40.
        double outputPeak; // in units of the threshold gain
        double listenPeak; // the detector heard through LISTEN, same units
    };
    const double threshold = 0.1;
    const Case cases[] = {
        { 0.0f, 8.0, 5.0 },  // RAW > CLIP: clipped, then all three gains; the detector is the raw input
        { 0.5f, 8.0, 1.0 },  // RAW > CLIP > S/C: the detector hears the clipped signal too
        { 1.0f, 4.0, 5.0 },  // CLIP > OUT: after T. IN
        { 2.0f, 2.0, 5.0 },  // OUT > CLIP: after T. OUT, before M. OUT
        { 3.0f, 40.0, 1.0 }, // CLIP > S/C: only the detector
        { 4.0f, 40.0, 5.0 }, // OFF
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        for (const bool listen : { false, true })
        {
            SetRig s ({ { "clipposbtn", c.position }, { "clipper", -20.0f }, { "invol", 6.0f }, { "outvol", 6.0f },
                        { "masvol", 6.0f }, { "scbtn", listen ? 1.0f : 0.0f } });
            const auto in = makeSine (24000, 500.0, 48000.0);
            const auto out = s.rig.render (in, 512);
            // The make-up is divided out for the normal output alone, because the listened
            // detector does not pass through it. The second half of the signal is read, well after
            // the start.
            const auto peak = peakOf (out, 0, 12000, 24000) / threshold / (listen ? 1.0 : neutralGain);
            const auto expected = listen ? c.listenPeak : c.outputPeak;
            // The margin is 12 percent of the expected value, 0.96 for a peak of 8. It scales with
            // the case because the expected peaks range from 1 to 40.
            EXPECT_NEAR (peak, expected, 0.12 * expected) << (listen ? "listen" : "output");
        }
    }
}

//==================================================================================================
TEST (EngineMeters, HeldPeaksReadInDbUntilAResetIsServed)
{
    platform::TestClock clock;
    // Installed before the rig is built and declared after the clock, so the clock outlives its
    // installation. The fixed time of 7000 ms makes the peak's time stamp predictable.
    const platform::ScopedTestClock installed (clock);
    clock.milliseconds.store (7000);

    SetRig s ({});
    auto& engine = s.rig.engine();
    s.rig.render (makeSine (4800, 500.0, 48000.0, 0.5), 480);
    // A 0.5 peak is 20 log10 (0.5) = -6.02 dB. Bus 0 reads the input and bus 1 the output.
    EXPECT_NEAR (engine.heldPeakDb (0, 0), -6.02, 0.01);
    EXPECT_NEAR (engine.heldPeakDb (0, 1), -6.02, 0.01);
    EXPECT_NEAR (engine.heldPeakDb (1, 0), -6.02 + 0.1, 0.01); // after SOUL's make-up
    EXPECT_EQ (s.rig.processor.lastPeakTimeMs.load(), 7000u);

    // Silence keeps the peaks held.
    s.rig.render (makeConstant (4800, 0.0), 480);
    EXPECT_NEAR (engine.heldPeakDb (0, 0), -6.02, 0.01);

    // While the reset is pending every peak reader gives -100, whatever the engine holds.
    s.rig.processor.peaksResetting.store (1);
    EXPECT_EQ (engine.heldPeakDb (0, 0), -100.0f);
    s.rig.processor.peakResetRequest.store (1);
    // Silence is rendered so that the block serving the reset brings no new peak of its own.
    s.rig.render (makeConstant (480, 0.0), 480);
    EXPECT_EQ (s.rig.processor.peaksResetting.load(), 0);
    for (int bus = 0; bus < 2; ++bus)
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (engine.heldPeakDb (bus, ch), -100.0f);

    // Half the earlier amplitude: -12.04 dB can only show if the old -6.02 dB peak is truly gone,
    // since a held peak would hide the lower one.
    s.rig.render (makeSine (4800, 500.0, 48000.0, 0.25), 480);
    EXPECT_NEAR (engine.heldPeakDb (0, 0), -12.04, 0.01);
}

TEST (EngineMeters, RmsRisesAtOnceAndFallsAlongA59SecondLine)
{
    SetRig s ({});
    auto& engine = s.rig.engine();
    EXPECT_EQ (engine.rmsDb (0, 0), -100.0f);

    // Whole periods in every chunk (chunks are cut at multiples of 1024 transport samples).
    s.rig.render (makeSine (48000, 375.0, 48000.0, 0.5), 512);
    // An RMS of 0.5 over the square root of two is -9.03 dB. At 375 Hz a period is 128 samples, so
    // 1024 samples hold eight whole periods and the reading does not ripple.
    const auto level = 20.0 * std::log10 (0.5 / std::sqrt (2.0));
    EXPECT_NEAR (engine.rmsDb (0, 0), level, 0.01);
    EXPECT_NEAR (engine.rmsDb (1, 0), level + 0.1, 0.01);

    // One second of silence: the same target each chunk, so the line is straight.
    s.rig.render (makeConstant (48000, 0.0), 512);
    // The line runs from the level to -100 dB in 5.9 s. After one second it has fallen by 90.97 /
    // 5.9 = 15.4 dB, from -9.03 to about -24.4 dB.
    EXPECT_NEAR (engine.rmsDb (0, 0), level + (-100.0 - level) / 5.9, 0.5); // less a chunk or two of tail
    EXPECT_EQ (engine.rmsDb (2, 0), -100.0f);

    engine.resetLevelMeters();
    for (int bus = 0; bus < 2; ++bus)
        EXPECT_EQ (engine.rmsDb (bus, 1), -100.0f);
}

// The optimised RMS sum adds four partial sums, the reference sample by sample: the readings
// agree to rounding (far inside a thousandth of a decibel) on hot and quiet material, with block
// lengths that leave a tail after the groups of four.
TEST (EngineMeters, RmsReadingsOfTheOptimisedSumAreTheReferenceOnes)
{
    for (const double amplitude : { 0.5, 1.0e-4 })
    {
        // Indexed by path (0 optimised, 1 reference), bus and channel.
        float readings[2][2][2] {};
        for (const bool reference : { false, true })
        {
            SetRig s ({});
            // The scope is optional so that it exists in the reference pass alone. It ends with
            // the loop body, so the reference path cannot carry over into the next amplitude's
            // optimised pass.
            std::optional<dspReference::Scope> scope;
            if (reference)
                scope.emplace();
            // 509 is 4 x 127 + 1, which leaves a tail of one. The cut at sample 1024 splits the
            // third block, which starts at 1018, into 6 and 503 samples, with tails of two and
            // three.
            s.rig.render (makeSine (12000, 375.0, 48000.0, amplitude), 509);
            for (int bus = 0; bus < 2; ++bus)
                for (int ch = 0; ch < 2; ++ch)
                    readings[reference ? 1 : 0][bus][ch] = s.rig.engine().rmsDb (bus, ch);
        }
        for (int bus = 0; bus < 2; ++bus)
            for (int ch = 0; ch < 2; ++ch)
            {
                // Rules out agreement at the floor, where two meters that measured nothing would
                // both read -100.
                EXPECT_GT (readings[1][bus][ch], -100.0f) << amplitude;
                EXPECT_NEAR (readings[0][bus][ch], readings[1][bus][ch], 1.0e-3)
                    << "amplitude " << amplitude << " bus " << bus << " ch " << ch;
            }
    }
}

TEST (EngineMeters, AMonoBusReadsTheLeftChannelForTheRight)
{
    Rig rig;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.inputBuses.add (juce::AudioChannelSet::disabled());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (rig.processor.setBusesLayout (layout));
    setNeutral (rig);
    rig.prepare (48000.0, 512);
    rig.render (makeSine (9600, 500.0, 48000.0, 0.5), 512);
    auto& engine = rig.engine();
    EXPECT_NEAR (engine.heldPeakDb (0, 1), -6.02, 0.01);
    // Exact equality, because the right reading of a mono bus is the left one and not a second
    // measurement.
    EXPECT_EQ (engine.heldPeakDb (0, 1), engine.heldPeakDb (0, 0));
    EXPECT_EQ (engine.rmsDb (1, 1), engine.rmsDb (1, 0));
}

TEST (EngineMeters, GainReductionShowsOnALoudSignalAndFallsInSilence)
{
    SetRig s ({ { "trshld", -20.0f }, { "ratio", 4.0f }, { "attck", 0.001f }, { "rls", 0.05f } });
    auto& engine = s.rig.engine();
    s.rig.render (makeSine (24000, 500.0, 48000.0, 0.9), 480);
    // A 0.9 sine peaks 19 dB above the threshold: about 14 dB of reduction at 4:1.
    EXPECT_GT (engine.grDb(), 8.0f);
    // 0.9 is -0.9 dB, 19.1 dB over the threshold, and 4:1 takes three quarters of that, 14.3 dB.
    // The bounds are wide because the reduction moves with the waveform under such short time
    // settings.
    EXPECT_LT (engine.grDb(), 16.0f);
    EXPECT_EQ (engine.grDb(), engine.grPublished.load());

    // A full second without signal lets the reduction release, so the meter must come back to
    // almost zero rather than hold its last value.
    s.rig.render (makeConstant (48000, 0.0), 480);
    EXPECT_LT (engine.grDb(), 0.01f);
}

TEST (EngineMeters, TheClipAndLimiterMetersShowWhatTheirStagesTake)
{
    SetRig s ({ { "clipposbtn", 1.0f }, { "clipper", -12.0f }, { "brickbtn", 1.0f }, { "brickthreshold", -12.0f } });
    auto& engine = s.rig.engine();
    s.rig.render (makeSine (9600, 500.0, 48000.0, 0.9), 480);
    // The sine peaks at -0.9 dB against a clip point of -12 dB, so about 11 dB is cut at the
    // peaks. The bound of 3 dB checks that the meter responds, not its exact reading.
    EXPECT_GT (engine.clipDb(), 3.0f);
    // The clipper already took the peaks down to the limiter's threshold: little is left for it.
    EXPECT_GE (engine.limiterDb(), 0.0f);

    // "OFF" clears the clip meter.
    s.rig.setParameter ("clipposbtn", 4.0f);
    // 960 samples are two blocks, 20 ms: the meter must read exactly zero by then and not decay
    // slowly towards it.
    s.rig.render (makeSine (960, 500.0, 48000.0, 0.9), 480);
    EXPECT_EQ (engine.clipDb(), 0.0f);

    // A second rig without the clipper gives the limiter the full 11 dB of excess, which shows
    // that the small reading above came from the clipper and not from an idle meter.
    SetRig limited ({ { "brickbtn", 1.0f }, { "brickthreshold", -12.0f } });
    limited.rig.render (makeSine (9600, 500.0, 48000.0, 0.9), 480);
    EXPECT_GT (limited.rig.engine().limiterDb(), 6.0f);
}

//==================================================================================================
TEST (EngineChainRealtime, ATypicalSettingAllocatesNothingAndTakesNoLock)
{
    // The rig is prepared for 512 samples, so 1500 also covers a host block larger than announced,
    // and 64 covers many small ones.
    for (const int block : { 64, 512, 1500 })
    {
        SCOPED_TRACE (block);
        Rig rig;
        for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
                 { "trshld", -20.0f }, { "ratio", 4.0f }, { "knee", 6.0f }, { "qv_z47_attackgroove_btn", 1.0f },
                 { "qv_z47_releasegroove_btn", 1.0f }, { "link", 1.0f }, { "inclass", 1.0f }, { "outclass", 2.0f },
                 { "ineq1onoff", 1.0f }, { "ineq2onoff", 1.0f }, { "inlpbellgain", 0.4f }, { "hpass", 80.0f },
                 { "sceq1onoff", 1.0f }, { "modvin", 1.0f }, { "o2", 0.5f }, { "mix", 0.3f }, { "mixingrule", 1.0f },
                 { "brickbtn", 1.0f }, { "brickthreshold", -1.0f }, { "autoat", 1.0f } })
            rig.setParameter (id, value);
        rig.prepare (44100.0, 512);

        Rig::Options options;
        options.guarded = true;
        // The marks use "at or after" because block starts do not fall on them exactly: with
        // blocks of 1500 the first start past 4000 is 4500. Setting the same value again in later
        // blocks does no harm, and the changes pile up so that late blocks run with all of them.
        options.beforeBlock = [&rig] (int start) {
            // Switches and fades of every kind on the way.
            if (start >= 4000)
                rig.setParameter ("msbtn", 1.0f);
            if (start >= 8000)
                rig.setParameter ("solomidsidebtn", 1.0f);
            if (start >= 10000)
                rig.setParameter ("delta", 1.0f);
            if (start >= 12000)
                rig.setParameter ("scbtn", 1.0f);
            if (start >= 14000)
                rig.setParameter ("mixpos", 1.0f);
            if (start >= 16000)
                rig.setParameter ("o2pos", 1.0f);
            if (start >= 18000)
                rig.setParameter ("brickbtn", 0.0f);
            if (start >= 20000)
                rig.setParameter ("inbandsw1", 2.0f);
            // Moves the bell frequency from block to block, so the filter has to follow a changing
            // setting during the whole render.
            rig.setParameter ("inlpbellfreq", 100.0f + (float) (start % 3000));
        };
        const auto out = rig.render (makeSignal (26000), block, options);
        EXPECT_EQ (rig.allocations, 0u);
        EXPECT_EQ (rig.locks, 0u);
        // The bound of 4.0 is a coarse check for runaway filters or fades; NaN and infinity are
        // caught by isfinite.
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (0, i)) && std::abs (out.getSample (0, i)) < 4.0) << i;
    }
}

//==================================================================================================
TEST (EngineChainMix, MixPositionSwitchesWithoutAStepInTheDry)
{
    // Fully dry, M. OUT -6 dB: before the mix (POST) M. OUT scales only the wet, after it (PRE)
    // the dry as well.
    SetRig s ({ { "mix", 1.0f }, { "masvol", -6.0f } });
    const auto g = engineGain (s.rig.slot ("masvol"));
    // 200 ms of the constant settle the output before the first switch, so that check can demand
    // the old level at its first sample.
    s.rig.render (makeConstant (9600, 0.25), 480);

    // Follows one switch on a constant input, where any change in the output is the fade itself.
    // The gains are relative to 0.25: the first call goes from about 0.5 to 1, the second back
    // again.
    const auto check = [&] (const juce::AudioBuffer<double>& out, double from, double to) {
        const auto l = s.latency;
        // The loop below compares samples within this render only, so a jump at the seam with the
        // previous one would be caught here.
        EXPECT_NEAR (out.getSample (0, 0), 0.25 * from, 1e-5);
        double largestStep = 0.0;
        for (int i = 1; i < out.getNumSamples(); ++i)
            largestStep = juce::jmax (largestStep, std::abs (out.getSample (0, i) - out.getSample (0, i - 1)));
        // Allows twice the slope of a straight 960-sample fade, which leaves room for a curved
        // one. With gains of 0.5 and 1 that is about 0.00026 per sample, against 0.125 for a hard
        // switch.
        EXPECT_LT (largestStep, 0.25 * 2.0 * std::abs (to - from) / 960.0); // 20 ms at 48 kHz
        // Ten milliseconds in, at least a fifth of the way must be covered. This fails a switch
        // that waits, just as the step limit fails one that jumps.
        EXPECT_GT (std::abs (out.getSample (0, l + 480) - 0.25 * from), 0.25 * 0.2 * std::abs (to - from));
        // 1000 samples after the latency lies just past the 960 of the fade, so the new level must
        // have been reached.
        EXPECT_NEAR (out.getSample (0, l + 1000), 0.25 * to, 1e-5);
        EXPECT_NEAR (out.getSample (0, out.getNumSamples() - 1), 0.25 * to, 1e-5);
    };

    s.rig.setParameter ("mixpos", 1.0f);
    check (s.rig.render (makeConstant (4800, 0.25), 480), g, 1.0);

    s.rig.setParameter ("mixpos", 0.0f);
    check (s.rig.render (makeConstant (4800, 0.25), 480), 1.0, g);
}

TEST (EngineChainClipper, ClippingBeforeTheSidechainLeavesAnExternalDetectorAlone)
{
    SetRig s ({ { "clipposbtn", 0.5f }, { "clipper", -20.0f }, { "sidechain", 1.0f }, { "scbtn", 1.0f } });
    // A peak of 0.8 is eight times the clip point of 0.1, so a clipper acting on the external
    // detector would be plainly visible.
    const auto side = makeSine (12000, 1100.0, 48000.0, 0.8);
    const auto in = withSidechain (makeSine (12000, 300.0, 48000.0), side);
    const auto out = s.rig.render (in, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 2000; i < in.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (ch, i), delayedSample (side, ch, i, s.latency), 1e-12) << i;

    // The wet is clipped all the same.
    s.rig.setParameter ("scbtn", 0.0f);
    const auto wet = s.rig.render (in, 512);
    // The wet peak is near 0.1 times the make-up; 0.12 leaves room for overshoot. Reading from
    // sample 6000 skips the switch away from LISTEN.
    EXPECT_LT (peakOf (wet, 0, 6000, 12000), 0.12);
}

TEST (EngineChainMix, O2PositionSwitchFadesOneStageOutAndTheOtherIn)
{
    SetRig pre ({ { "soul", 100.0f }, { "o2", 1.0f }, { "mix", 0.5f }, { "o2pos", 0.0f } });
    SetRig post ({ { "soul", 100.0f }, { "o2", 1.0f }, { "mix", 0.5f }, { "o2pos", 1.0f } });
    // Starts exactly like the first rig and is switched on the way, so the two unswitched rigs
    // show what it must sound like before and long after the switch.
    SetRig switched ({ { "soul", 100.0f }, { "o2", 1.0f }, { "mix", 0.5f }, { "o2pos", 0.0f } });

    const auto in = makeSine (48000, 200.0, 48000.0, 0.8);
    Rig::Options options;
    options.beforeBlock = [&] (int start) {
        // The equality test works because 4608 is 9 x 512, the start of a block. With another
        // block length the switch might not happen at all.
        if (start == 4608)
            switched.rig.setParameter ("o2pos", 1.0f);
    };
    const auto a = pre.rig.render (in, 512);
    const auto b = post.rig.render (in, 512);
    const auto c = switched.rig.render (in, 512, options);

    double difference = 0.0, largestStep = 0.0, referenceStep = 0.0;
    for (int i = 4000; i < 48000; ++i)
    {
        difference = juce::jmax (difference, std::abs (a.getSample (0, i) - b.getSample (0, i)));
        largestStep = juce::jmax (largestStep, std::abs (c.getSample (0, i) - c.getSample (0, i - 1)));
        // The largest step of either unswitched rig sets the limit, since the sine itself moves
        // from sample to sample. A click would exceed it by more than the 5 percent allowed.
        referenceStep = juce::jmax (referenceStep, std::abs (a.getSample (0, i) - a.getSample (0, i - 1)),
                                    std::abs (b.getSample (0, i) - b.getSample (0, i - 1)));
    }
    ASSERT_GT (difference, 1e-3); // the two positions sound different
    EXPECT_LT (largestStep, 1.05 * referenceStep); // no click at the switch
    // Bit-exact equality up to the switch shows that the rigs are deterministic and that the later
    // difference comes from the switch alone.
    for (int i = 4000; i < 4608; ++i)
        ASSERT_EQ (c.getSample (0, i), a.getSample (0, i)) << i;
    // By now the faded-in stage must have settled to the rig that ran in that position from the
    // start. The tolerance is 5 percent of the largest difference between the two positions, so
    // staying in the old one would fail.
    for (int i = 36000; i < 48000; ++i)
        ASSERT_NEAR (c.getSample (0, i), b.getSample (0, i), 0.05 * difference) << i;
}

TEST (EngineChainMidSide, DeltaUnderMidSoloWeighsTheInputLikeTheOutput)
{
    // Full solo: the input is weighed to its mid as the output is, so DELTA is (1 - g) x mid.
    SetRig s ({ { "msbtn", 1.0f }, { "solomidsidebtn", 1.0f }, { "delta", 1.0f } });
    const auto in = makeSine (24000, 700.0, 48000.0);
    const auto out = s.rig.render (in, 512);
    for (int i = 4000; i < in.getNumSamples(); ++i)
    {
        // With L 0.4 and R 0.2 the mid is 0.3 and DELTA is -0.0116 x 0.3, about -0.0035 on both
        // sides. Were the input not weighed, the left side would give 0.4 - 0.303, about 0.097.
        const auto mid = 0.5 * (delayedSample (in, 0, i, s.latency) + delayedSample (in, 1, i, s.latency));
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_NEAR (out.getSample (ch, i), (1.0 - neutralGain) * mid, 1e-4) << i;
    }
}

TEST (EngineChainListen, AMonoSidechainPlaysOnBothSidesOfAStereoBus)
{
    Rig rig;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // The layout has to be accepted before prepare, and the test stops here otherwise, since the
    // three-channel input below would not match the buses.
    ASSERT_TRUE (rig.processor.setBusesLayout (layout));
    setNeutral (rig);
    rig.setParameter ("sidechain", 1.0f);
    rig.setParameter ("scbtn", 1.0f);
    rig.prepare (48000.0, 512);
    const auto latency = rig.engine().getLatencySamples();

    // Filled by hand because the helper for external sidechains builds four channels. Here the
    // main signal takes 0 and 1 and the single sidechain channel is 2.
    juce::AudioBuffer<double> in (3, 12000);
    const auto main = makeSine (12000, 300.0, 48000.0);
    const auto side = makeSine (12000, 1100.0, 48000.0, 0.3);
    for (int ch = 0; ch < 2; ++ch)
        in.copyFrom (ch, 0, main, ch, 0, 12000);
    in.copyFrom (2, 0, side, 0, 0, 12000);
    const auto out = rig.render (in, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 2000; i < 12000; ++i)
            ASSERT_NEAR (out.getSample (ch, i), delayedSample (side, 0, i, latency), 1e-12) << i;
}
