#include "engine/EngineFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace enginetest;

namespace
{
float dbOf (double linear)
{
    const auto x = (float) std::abs (linear);
    return x > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (x)) : -100.0f;
}
} // namespace

// The input peak is the largest magnitude wherever in a block it falls: at the start, inside the
// first register, across register edges and in the samples after the last whole group of eight,
// positive or negative, on either channel.
TEST (EnginePeakMeter, InputPeakFindsTheLargestSampleAtEveryPlaceInABlock)
{
    constexpr int block = 483; // 60 groups of eight and three samples after them
    struct Case { int position; double left, right; };
    const Case cases[] = {
        { 0, 0.8125, -0.6875 },   { 1, -0.8125, 0.6875 },  { 3, 0.5, -0.75 },     { 7, -0.9375, 0.25 },
        { 8, 0.8125, 0.5625 },    { 13, -0.625, -0.875 },  { 479, 0.75, -0.8125 }, { 480, -0.6875, 0.9375 },
        { 482, 0.875, -0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        Rig rig;
        setNeutral (rig);
        rig.prepare (48000.0, block);

        // quiet noise below every spike, the spike in the second block
        juce::AudioBuffer<double> in (2, 2 * block);
        juce::Random random (17);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < in.getNumSamples(); ++i)
                in.setSample (ch, i, 0.1 * (2.0 * random.nextDouble() - 1.0));
        in.setSample (0, block + c.position, c.left);
        in.setSample (1, block + (block - 1 - c.position), c.right);
        rig.render (in, block);

        auto& engine = rig.engine();
        EXPECT_NEAR (engine.heldPeakDb (0, 0), dbOf (c.left), 1.0e-4);
        EXPECT_NEAR (engine.heldPeakDb (0, 1), dbOf (c.right), 1.0e-4);
    }
}
