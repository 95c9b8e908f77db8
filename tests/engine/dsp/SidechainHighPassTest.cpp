/*
 * Checks the side-chain high-pass against theory, against its own reference path and against
 * JUCE's state-variable filter. One helper runs a single channel at a fixed cutoff, for the corner
 * and bypass tests. The other renders seeded material in uneven blocks with a moving cutoff, and
 * the last two tests build on it. The JUCE comparison repeats that material, block sequence and
 * cutoff schedule by hand, so a change to either side has to be made in both or the exact
 * comparison fails.
 */
#include "engine/dsp/SidechainHighPass.h"

#include "engine/dsp/DspReference.h"
#include "engine/ReferencePathSignals.h"
#include "engine/ToneTestSignals.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

namespace
{
// The signal is taken by value, so the caller's vector stays intact for comparison. The filter is
// taken by reference, so its state carries over from chunk to chunk and into the next call.
std::vector<double> filtered (SidechainHighPass& filter, std::vector<double> x, int order)
{
    double* channels[] = { x.data() };
    // Chunks stay within the 512 samples given to prepare. The last may be shorter: 176400 samples
    // (four seconds at 44.1 kHz) make 344 full chunks and one of 272.
    for (size_t offset = 0; offset < x.size(); offset += 512)
    {
        juce::dsp::AudioBlock<double> block (channels, 1, x.size());
        filter.process (block.getSubBlock (offset, std::min<size_t> (512, x.size() - offset)), order);
    }
    return x;
}
} // namespace

// At its corner a two-pole high-pass has a gain equal to its resonance, so this also pins
// SidechainHighPass::resonance close to 0.7071.
TEST (SidechainHighPass, CornerIsMinus3dBForBothOrders)
{
    struct Case { int order; double cutoffHz; double rate; };
    const Case cases[] = { { 0, 100.0, 48000.0 }, { 1, 100.0, 48000.0 }, { 0, 1000.0, 44100.0 },
                           { 1, 1000.0, 44100.0 }, { 0, 10.0, 96000.0 }, { 1, 10.0, 96000.0 } };
    for (const auto& c : cases)
    {
        SidechainHighPass filter;
        filter.prepare ({ c.rate, 512, 1 });
        filter.setCutoff (c.cutoffHz);
        const auto length = (size_t) (4.0 * c.rate);
        const auto y = filtered (filter, tonetest::sine (1.0, c.cutoffHz, c.rate, length), c.order);
        // Read over whole periods of the second half.
        const auto period = c.rate / c.cutoffHz;
        // Example: 100 Hz at 48 kHz has a period of 480 samples, so the second half of 192000
        // samples holds 200 periods and reading starts at 96000. The first half gives the start-up
        // transient time to decay.
        const auto from = length - (size_t) (std::floor ((double) (length / 2) / period) * period);
        EXPECT_NEAR (tonetest::toDb (tonetest::amplitudeAt (y, c.cutoffHz, c.rate, from)), -3.0103, 0.01)
            << "order " << c.order << " at " << c.cutoffHz;
    }
}

TEST (SidechainHighPass, IsOffBelowTenHertz)
{
    for (int order : { 0, 1 })
    {
        SidechainHighPass filter;
        filter.prepare ({ 48000.0, 512, 1 });
        filter.setCutoff (9.0);
        EXPECT_FALSE (filter.isOn());
        const auto x = tonetest::sine (0.5, 20.0, 48000.0, 4096);
        // Exact equality: a filter that is off must return its input untouched, not merely nearly
        // so.
        EXPECT_EQ (filtered (filter, x, order), x) << order;

        // The limit is inclusive: 10 Hz itself switches the filter on.
        filter.setCutoff (10.0);
        EXPECT_TRUE (filter.isOn());
        EXPECT_NE (filtered (filter, x, order), x) << order;
    }
}

TEST (SidechainHighPass, GlidingCutoffAndProcessingDoNotAllocate)
{
    SidechainHighPass filter;
    filter.prepare ({ 48000.0, 512, 2 });
    juce::AudioBuffer<double> buffer (2, 512);
    buffer.clear();
    juce::dsp::AudioBlock<double> block (buffer);
    // Everything that may allocate, such as prepare and the buffer, comes before the guard.
    realtime::ScopedGuard guard;
    for (int i = 0; i < 50; ++i)
    {
        EXPECT_TRUE (filter.setCutoff (20.0 + 19.0 * i));
        filter.process (block, i % 2);
    }
    // This repeats the cutoff of the last pass, 951 Hz, so setCutoff has to report that nothing
    // changed.
    EXPECT_FALSE (filter.setCutoff (20.0 + 19.0 * 49));
    EXPECT_EQ (guard.counts().allocations, 0u);
    EXPECT_EQ (guard.counts().locks, 0u);
}

namespace
{
// Stereo (or mono) material through the high-pass in host-like blocks, gliding the cutoff.
std::vector<std::vector<double>> renderHighPass (int channels, int order, bool reference)
{
    constexpr size_t length = 8000;
    SidechainHighPass filter;
    filter.prepare ({ 48000.0, 512, (juce::uint32) channels });
    filter.setCutoff (80.0);
    std::vector<std::vector<double>> x;
    for (int ch = 0; ch < channels; ++ch)
        x.push_back (referencepath::hotThenQuiet (length, 11u + (uint32_t) ch));
    size_t index = 0;
    for (size_t offset = 0; offset < length; ++index)
    {
        const auto n = std::min ((size_t) referencepath::blockLength (index), length - offset);
        // The first moves come at block 4, to 88 Hz, and block 9, to 98 Hz.
        if (index % 5 == 4)
            filter.setCutoff (80.0 + 2.0 * (double) index);
        std::vector<double*> pointers;
        for (auto& channel : x)
            pointers.push_back (channel.data() + offset);
        const juce::dsp::AudioBlock<double> block (pointers.data(), (size_t) channels, n);
        if (reference)
        {
            // The scope ends with this branch, so setCutoff above runs outside it in both renders.
            dspReference::Scope scope;
            filter.process (block, order);
        }
        else
        {
            filter.process (block, order);
        }
        offset += n;
    }
    return x;
}
} // namespace

// The two-lane path does per lane what the one-channel loop does, in the same order, so the bits
// match; -100 dB is the chain's bound.
TEST (SidechainHighPass, OptimisedPathRendersTheReferenceForBothOrders)
{
    for (const int channels : { 1, 2 })
        for (const int order : { 0, 1 })
        {
            const auto optimised = renderHighPass (channels, order, false);
            const auto reference = renderHighPass (channels, order, true);
            for (int ch = 0; ch < channels; ++ch)
            {
                EXPECT_LT (referencepath::differenceDb (optimised[(size_t) ch], reference[(size_t) ch]), -100.0)
                    << "order " << order << ", " << channels << " channels";
                EXPECT_EQ (optimised[(size_t) ch], reference[(size_t) ch]) << "order " << order << ", ch " << ch;
            }
        }
}

// The two-pole is the framework's topology-preserving state-variable high-pass, sample for sample.
TEST (SidechainHighPass, TwoPoleIsTheFrameworkStateVariableHighPass)
{
    const auto reference = renderHighPass (2, 1, true);
    juce::dsp::StateVariableTPTFilter<double> svf;
    svf.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    svf.setResonance (SidechainHighPass::resonance);
    svf.prepare ({ 48000.0, 512, 2 });
    svf.setCutoffFrequency (80.0);
    constexpr size_t length = 8000;
    std::vector<std::vector<double>> x;
    for (int ch = 0; ch < 2; ++ch)
        x.push_back (referencepath::hotThenQuiet (length, 11u + (uint32_t) ch));
    size_t index = 0;
    for (size_t offset = 0; offset < length; ++index)
    {
        const auto n = std::min ((size_t) referencepath::blockLength (index), length - offset);
        // Same blocks and same cutoffs as in renderHighPass, set before the block is filtered.
        if (index % 5 == 4)
            svf.setCutoffFrequency (80.0 + 2.0 * (double) index);
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = offset; i < offset + n; ++i)
                x[ch][i] = svf.processSample ((int) ch, x[ch][i]);
        // Called once per block because processSample does not flush tiny state values itself.
        svf.snapToZero();
        offset += n;
    }
    EXPECT_EQ (x[0], reference[0]);
    EXPECT_EQ (x[1], reference[1]);
}
