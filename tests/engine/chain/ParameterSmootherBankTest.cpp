/*
 * Tests the smoother bank on its own, with no engine around it. The Bank helper plays the engine's
 * part for one ratio parameter: it fetches the targets once per host block, then computes,
 * dispatches and advances from grid point to grid point. The tests look at the dispatched values
 * to check the speed limit, the snap ramp and the silence at rest. The last two use a bare bank
 * for its capacity and its grid position.
 */
#include "engine/chain/ParameterSmootherBank.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

struct Bank
{
    Bank()
    {
        parameter = std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "ratio", 1 }, "Ratio",
                                                                 juce::NormalisableRange<float> (1.0f, 50.0f, 0.01f, 0.4f), 1.0f);
        bank.add ("ratio", parameter.get(), 1.0f, 0);
        bank.prepare (rate);
    }

    // Runs one host block of n samples as the engine does; returns the outputs per sub-block.
    std::vector<float> block (int n)
    {
        std::vector<float> outputs;
        bank.refreshTargets();
        for (int done = 0; done < n;)
        {
            auto len = n - done;
            // Read once per pass, so that the length and the choice between advance and skipGrid
            // agree even if the glide ends in this pass.
            const bool moving = bank.isMoving();
            // While moving, a pass stops at the next grid point: from phase 8 it runs at most 24
            // samples. At rest the remainder goes in one pass.
            if (moving)
                len = std::min (len, ParameterSmootherBank::gridSize - bank.getGridPhase());
            if (bank.getGridPhase() == 0)
                bank.computeOutputs();
            bank.dispatch ([&] (const ParameterSmootherBank::Entry&, float v) { outputs.push_back (v); });
            if (moving)
                bank.advance (len);
            else
                bank.skipGrid (len);
            done += len;
        }
        return outputs;
    }

    std::unique_ptr<juce::AudioParameterFloat> parameter;
    ParameterSmootherBank bank;
};
} // namespace

TEST (ParameterSmootherBank, GlidesInTheNormalisedDomainWithinItsSpeedLimitsAndDispatchesTheTargetLast)
{
    Bank b;
    EXPECT_FALSE (b.bank.isMoving());
    b.bank.setTargetRaw ("ratio", 50.0f);
    const auto outputs = b.block (48000);
    ASSERT_GE (outputs.size(), 3u);

    const auto& range = b.parameter->getNormalisableRange();
    // 32 / (0.08 * 48000) = 1/120 of the normalised range per grid step.
    const auto fastestPerGrid = 32.0 / (0.08 * rate);
    // The first output is the old value (the grid point comes before the glide).
    EXPECT_EQ (outputs.front(), 1.0f);
    for (size_t i = 1; i < outputs.size(); ++i)
    {
        const auto step = range.convertTo0to1 (outputs[i]) - range.convertTo0to1 (outputs[i - 1]);
        ASSERT_GE (step, -1e-6) << i;
        ASSERT_LE (step, fastestPerGrid + 1e-5) << i;
    }
    // The full range takes 80 ms at the fastest: 120 grid steps at 48 kHz, then the tail.
    EXPECT_GE (outputs.size(), 120u);
    // One second has 1500 grid periods, so fewer outputs mean the glide ended inside the block.
    EXPECT_LT (outputs.size(), 48000u / 32u);
    EXPECT_EQ (outputs.back(), 50.0f);
    EXPECT_FALSE (b.bank.isMoving());
    EXPECT_TRUE (b.block (64).empty());
}

TEST (ParameterSmootherBank, ASnapJumpsAndCrossfadesTheOutputLinearlyOver5ms)
{
    Bank b;
    b.bank.setTargetRaw ("ratio", 4.0f);
    b.bank.requestSnap();
    const auto outputs = b.block (512);
    const auto rampLength = 240; // floor (0.005 * 48000)
    ASSERT_EQ (b.bank.getRampLength(), rampLength);
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        // The ramp ends between grid points: output 7 is at 224 of 240 samples, or 3.8, and output
        // 8 would be at 256, so it is held to 240 and gives 4.
        const auto since = std::min ((int) i * 32, rampLength);
        EXPECT_NEAR (outputs[i], 1.0 + 3.0 * since / rampLength, 1e-5) << i;
    }
    EXPECT_EQ (outputs.back(), 4.0f);
}

TEST (ParameterSmootherBank, ASnapToTheSameValueDoesNotMove)
{
    Bank b;
    b.bank.requestSnap();
    EXPECT_TRUE (b.block (256).empty());
}

TEST (ParameterSmootherBank, HoldsAtMost32ExistingParameters)
{
    ParameterSmootherBank bank;
    juce::AudioParameterFloat parameter (juce::ParameterID { "p", 1 }, "p", 0.0f, 1.0f, 0.5f);
    EXPECT_FALSE (bank.add ("missing", nullptr, 0.0f, 0));
    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE (bank.add ("p", &parameter, 0.5f, i));
    // The bank is full, so the 33rd entry is refused and the size stays at 32.
    EXPECT_FALSE (bank.add ("p", &parameter, 0.5f, 32));
    EXPECT_EQ (bank.size(), 32);

    bank.prepare (rate);
    bank.setTargetRaw ("p", 1.0f); // every entry of the ID
    bank.refreshTargets();
    EXPECT_TRUE (bank.isMoving());
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (bank.entry (i).targetRawSeen, 1.0f);
}

TEST (ParameterSmootherBank, GridPositionWrapsAt32)
{
    ParameterSmootherBank bank;
    // 40 samples leave phase 8, and 24 more reach 32, which wraps to 0. Both calls move the same
    // position.
    bank.skipGrid (40);
    EXPECT_EQ (bank.getGridPhase(), 8);
    bank.advance (24);
    EXPECT_EQ (bank.getGridPhase(), 0);
}
