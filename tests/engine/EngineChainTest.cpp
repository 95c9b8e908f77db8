/*
 * Drives the whole processor through a Rig and compares its output with what simple arithmetic on
 * the input predicts. Tests start from a NeutralRig, which has already played its warm-up, and
 * then change a few parameters where needed. A sine or a single impulse goes through render, and
 * the result is judged by its residual, its peak position or its RMS ratio. The latency read from
 * the engine lines up input and output for these comparisons.
 */
#include "engine/EngineFixture.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace
{
// The right channel runs at 0.7 times the frequency and starts at its peak, so swapped or summed
// channels would not match the expected output.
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

double delayed (const juce::AudioBuffer<double>& in, int ch, int i, int latency)
{
    return i >= latency ? in.getSample (ch, i - latency) : 0.0;
}

// Residual of out against gain x the input delayed by the latency, in dB relative to the
// expected signal, over [from, to).
double residualDb (const juce::AudioBuffer<double>& out, const juce::AudioBuffer<double>& in, int latency,
                   double gain, int from, int to, int channels = 2)
{
    // Both channels feed one ratio, and an exact match gives log10 (0), minus infinity, which
    // still passes an upper limit. The range must hold some expected signal: with gain 0, or a
    // range that ends before the latency, power is 0 and the ratio has no meaning.
    double error = 0.0, power = 0.0;
    for (int ch = 0; ch < channels; ++ch)
        for (int i = from; i < to; ++i)
        {
            const auto expected = gain * delayed (in, ch, i, latency);
            error += juce::square (out.getSample (ch, i) - expected);
            power += juce::square (expected);
        }
    return 10.0 * std::log10 (error / power);
}

double rmsOf (const juce::AudioBuffer<double>& b, int ch, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += juce::square (b.getSample (ch, i));
    // Needs to > from, as an empty range divides by 0.
    return std::sqrt (sum / (to - from));
}

// A neutral rig played past its start-up.
struct NeutralRig
{
    explicit NeutralRig (double rate, int block = 512)
    {
        setNeutral (rig);
        rig.prepare (rate, block);
        rig.render (makeSignal ((int) (0.05 * rate), 3), block);
        // render counts play-head positions from startPosition, so moving it on lets the next
        // render continue where the warm-up stopped, at 2400 for 48 kHz.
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
            const auto total = (int) (0.3 * rate);
            const auto in = makeSine (total, frequency, rate);
            const auto out = n.rig.render (in, 512);
            // Leaving out the first 100 ms keeps the sine's onset out of the measure; the
            // remaining 200 ms still hold four periods of 20 Hz.
            EXPECT_LT (residualDb (out, in, n.latency, neutralGain, total / 3, total), -90.0);
        }
}

TEST (EngineChain, DeltaGivesTheNegatedMakeUpShareOfTheDelayedInput)
{
    NeutralRig n (48000.0);
    n.rig.setParameter ("delta", 1.0f);
    const auto in = makeSine (24000, 440.0, 48000.0);
    const auto out = n.rig.render (in, 512);
    // neutralGain is about 1.01158, so the expected signal is about -0.01158 times the input, near
    // -38.7 dB. The limit is relative to that small signal, which puts the permitted error about
    // 99 dB below the input.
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
        // The strict comparison keeps the first of equal peaks; a silent output would leave peak
        // at 0 and fail.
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
        double db;
    };
    // The levels include the make-up m = 1.01158 on the wet part: 0.5 + 0.5 m = 1.00579 is 0.050
    // dB, 1 + m = 2.01158 is 6.071 dB, and 0.7071 (1 + m) = 1.4224 is 3.060 dB.
    for (const auto& c : { Case { 0.0f, 0.050 }, Case { 1.0f, 6.071 }, Case { 2.0f, 3.060 }, Case { 3.0f, 0.050 } })
    {
        SCOPED_TRACE (c.rule);
        NeutralRig n (48000.0);
        n.rig.setParameter ("mixingrule", c.rule);
        n.rig.setParameter ("mix", 0.5f);
        const auto in = makeSine (48000, 1000.0, 48000.0);
        const auto out = n.rig.render (in, 512);

        // 1 kHz has 48 samples per period, so the window holds 500 whole periods and its RMS needs
        // no shift by the latency.
        const auto settled = 20.0 * std::log10 (rmsOf (out, 0, 24000, 48000) / rmsOf (in, 0, 24000, 48000));
        EXPECT_NEAR (settled, c.db, 0.001);

        // The gains glide over 50 ms (plus the smoothing of the mix control).
        const auto early = 20.0 * std::log10 (rmsOf (out, 0, n.latency + 240, n.latency + 480)
                                              / rmsOf (in, 0, 240, 480));
        // A target of 0.05 dB lies below the 0.1 dB the rig starts from, so a limit of half the
        // target could not hold there.
        if (std::abs (c.db - 0.05) > 0.01)
            EXPECT_LT (std::abs (early), std::abs (c.db) * 0.5);
        const auto late = 20.0 * std::log10 (rmsOf (out, 0, n.latency + 4800, n.latency + 6000)
                                             / rmsOf (in, 0, 4800, 6000));
        EXPECT_NEAR (late, c.db, 0.01);
    }
}
