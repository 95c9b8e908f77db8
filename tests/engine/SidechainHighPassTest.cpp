/*
 * Checks the sidechain high-pass on plain sines: its level at the corner, its bypass below 10 Hz
 * and its behaviour under a moving cutoff, with one helper feeding whole signals through in
 * blocks.
 */
#include "engine/SidechainHighPass.h"

#include "ToneTestSignals.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

namespace
{
// Takes x by value because the filter works in place, so the caller's signal stays intact for
// comparison. The filter keeps its state between calls. Blocks are at most 512 samples, the
// prepared size: 176400 samples give 344 full blocks and one of 272.
std::vector<double> filtered (SidechainHighPass& filter, std::vector<double> x, int order)
{
    double* channels[] = { x.data() };
    for (size_t offset = 0; offset < x.size(); offset += 512)
    {
        juce::dsp::AudioBlock<double> block (channels, 1, x.size());
        filter.process (block.getSubBlock (offset, std::min<size_t> (512, x.size() - offset)), order);
    }
    return x;
}
} // namespace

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
        // Steps back from the end by whole periods, since a part period would skew the single-bin
        // reading. At 48 kHz and 100 Hz a period is 480 samples, half the signal holds 200 of
        // them, and from is 96000.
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
        // Exact equality is meant: an off filter must leave the samples untouched, not merely
        // close.
        EXPECT_EQ (filtered (filter, x, order), x) << order;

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
    realtime::ScopedGuard guard;
    for (int i = 0; i < 50; ++i)
    {
        // setCutoff returns true when the cutoff changes. The steps run from 20 to 951 Hz without
        // a repeat, and the call after the loop repeats 951 and must return false.
        EXPECT_TRUE (filter.setCutoff (20.0 + 19.0 * i));
        filter.process (block, i % 2);
    }
    EXPECT_FALSE (filter.setCutoff (20.0 + 19.0 * 49));
    EXPECT_EQ (guard.counts().allocations, 0u);
    EXPECT_EQ (guard.counts().locks, 0u);
}
