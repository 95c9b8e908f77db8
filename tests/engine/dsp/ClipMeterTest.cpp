#include "engine/dsp/ClipMeter.h"

#include "engine/dsp/DspReference.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace
{
constexpr double baseRate = 48000.0;

// A clipper at -10 dB fed 0 dB DC: after settling it takes a constant amount each block.
struct Rig
{
    explicit Rig (int oversampling = 1)
        : divisor (oversampling)
    {
        pair.prepare ({ baseRate * divisor, (juce::uint32) (4800 * divisor), 1 });
        pair.setThreshold (-10.0);
        meter.prepare (baseRate);
        for (int i = 0; i < 20; ++i) // 1 s
            block (true, true, 4800);
        meter.reset();
    }

    float block (bool engaged, bool peakMode, int baseSamples = 480)
    {
        data.assign ((size_t) (baseSamples * divisor), 1.0);
        double* channels[] = { data.data() };
        return meter.process (juce::dsp::AudioBlock<double> (channels, 1, data.size()), pair, divisor, engaged,
                              peakMode);
    }

    int divisor;
    DynamicsPair pair;
    ClipMeter meter;
    std::vector<double> data;
};

// The settled amount: 4:1 above -1 dB takes 0.75 dB, then 1000:1 holds 9.25 dB of excess.
constexpr double settledAmount = 0.75 + 9.25 * 0.999;
} // namespace

TEST (ClipMeter, AmountIsTheDbDifferenceOfTheMeanChannelRms)
{
    Rig rig;
    EXPECT_NEAR (rig.block (true, true), settledAmount, 1e-3);
    EXPECT_NEAR (rig.data[100], std::pow (10.0, -settledAmount / 20.0), 1e-5);

    // Not engaged: the block passes unchanged and nothing is taken.
    EXPECT_EQ (rig.block (false, true), 0.0f);
    EXPECT_EQ (rig.data[100], 1.0);

    struct Case
    {
        std::vector<double> left, right;
        float expected;
    };
    const Case cases[] = {
        { { 1.0, -1.0, 1.0, -1.0 }, { 0.0, 0.0, 0.0, 0.0 }, 0.5f },
        { { 3.0, 4.0 }, { 0.0, 0.0 }, (float) (std::sqrt (12.5) / 2.0) },
        { {}, {}, 0.0f },
    };
    for (const auto& c : cases)
    {
        const double* channels[] = { c.left.data(), c.right.data() };
        EXPECT_NEAR (ClipMeter::meanRms (juce::dsp::AudioBlock<const double> (channels, 2, c.left.size())), c.expected,
                     1e-6f);
    }
}

TEST (ClipMeter, PeakModeJumpsUpAndFallsLinearlyWithinHalfASecond)
{
    for (int divisor : { 1, 2, 4 })
    {
        Rig rig (divisor);
        rig.block (true, true);
        EXPECT_NEAR (rig.meter.getValue(), settledAmount, 1e-3) << divisor;
        const auto top = rig.meter.getValue();

        // Clipper off: the amount is 0; the meter falls 480 base samples per block of 24000.
        for (int k = 1; k <= 60; ++k)
        {
            rig.block (false, true);
            const auto expected = top * std::max (0.0, 1.0 - 480.0 * (k - 1) / 24000.0);
            EXPECT_NEAR (rig.meter.getValue(), expected, 1e-9) << divisor << " " << k;
        }
        EXPECT_EQ (rig.meter.getValue(), 0.0);
    }
}

TEST (ClipMeter, RmsModeGlidesBothWaysTwoAndAHalfTimesFaster)
{
    for (int divisor : { 1, 2 })
    {
        Rig rig (divisor);
        // Up: the target is set after the step, so the glide starts one block late.
        for (int k = 1; k <= 12; ++k)
        {
            rig.block (true, false);
            const auto expected = settledAmount * std::min (1.0, 1200.0 * (k - 1) / 24000.0);
            EXPECT_NEAR (rig.meter.getValue(), expected, 1e-3) << divisor << " " << k;
        }
        for (int k = 13; k <= 25; ++k)
            rig.block (true, false);
        EXPECT_NEAR (rig.meter.getValue(), settledAmount, 1e-3); // within 0.2 s

        // Down as well, not at once.
        rig.block (false, false);
        EXPECT_NEAR (rig.meter.getValue(), settledAmount, 1e-3);
        rig.block (false, false);
        EXPECT_NEAR (rig.meter.getValue(), settledAmount * (1.0 - 1200.0 / 24000.0), 1e-3);
    }
}

TEST (ClipMeter, EmptyBlockLeavesTheMeterWhereItWasAndResetClearsIt)
{
    Rig rig;
    rig.block (true, true);
    const auto value = rig.meter.getValue();
    double* none[] = { rig.data.data() };
    for (bool peak : { true, false })
    {
        EXPECT_EQ (rig.meter.process (juce::dsp::AudioBlock<double> (none, 1, 0), rig.pair, 1, true, peak), 0.0f);
        EXPECT_EQ (rig.meter.getValue(), value);
    }
    rig.meter.reset();
    EXPECT_EQ (rig.meter.getValue(), 0.0);
    EXPECT_EQ (rig.meter.getTarget(), 0.0);
}

TEST (ClipMeter, ProcessesWithoutAllocating)
{
    Rig rig;
    std::vector<double> l (480, 0.9), r (480, -0.7);
    double* channels[] = { l.data(), r.data() };
    DynamicsPair stereo;
    stereo.prepare ({ baseRate, 480, 2 });
    realtime::ScopedGuard guard;
    rig.meter.process (juce::dsp::AudioBlock<double> (channels, 2, 480), stereo, 1, true, false);
    rig.meter.process (juce::dsp::AudioBlock<double> (channels, 2, 480), stereo, 1, true, true);
    EXPECT_EQ (guard.counts().allocations, 0u);
    EXPECT_EQ (guard.counts().locks, 0u);
}

TEST (ClipMeter, BlockPathMatchesTheReferencePath)
{
    // The clip amount with the pair and the RMS sums on their block paths against the reference,
    // engaged and not, both modes, stereo, quiet blocks (the pair leaves them as they are) and hot
    // ones. The amounts agree to the rounding of the sums and the pair's single precision ulps.
    for (bool peakMode : { true, false })
    {
        DynamicsPair pairs[2];
        ClipMeter meters[2];
        for (int s = 0; s < 2; ++s)
        {
            pairs[s].prepare ({ baseRate * 2, 960, 2 });
            pairs[s].setThreshold (-6.0);
            meters[s].prepare (baseRate);
        }
        std::vector<double> data[2][2];
        for (int block = 0; block < 120; ++block)
        {
            const auto amplitude = std::pow (10.0, (double) ((block * 7) % 30 - 24) / 20.0);
            const auto engaged = block % 11 != 5;
            float amounts[2] {};
            for (int s = 0; s < 2; ++s)
            {
                for (int ch = 0; ch < 2; ++ch)
                {
                    data[s][ch].resize (960);
                    for (int i = 0; i < 960; ++i)
                        data[s][ch][(size_t) i] = amplitude * std::sin (0.013 * (block * 960 + i) * (ch + 1));
                }
                double* channels[] = { data[s][0].data(), data[s][1].data() };
                std::optional<dspReference::Scope> scope;
                if (s == 1)
                    scope.emplace();
                amounts[s] = meters[s].process (juce::dsp::AudioBlock<double> (channels, 2, 960), pairs[s], 2, engaged,
                                                peakMode);
            }
            ASSERT_NEAR (amounts[0], amounts[1], 1e-4f) << block;
            ASSERT_NEAR (meters[0].getValue(), meters[1].getValue(), 1e-4) << block;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 960; ++i)
                    ASSERT_NEAR (data[0][ch][(size_t) i], data[1][ch][(size_t) i], 1e-6 * amplitude) << block;
        }
    }
}
