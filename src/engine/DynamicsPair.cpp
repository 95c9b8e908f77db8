/*
 * Runs a block in place through two compressors in series, a gentle one with fixed settings and
 * then a near-limiter with adjustable threshold and release. Here threshold and release reach the
 * second stage through configure, so it must run again after either changes.
 */
#include "engine/DynamicsPair.h"

namespace
{
constexpr double gentleThresholdDb = -1.0;
constexpr double gentleRatio = 4.0;
constexpr double gentleAttack = 2.0;
constexpr double gentleRelease = 200.0;
// A steady level 10 dB over the threshold leaves about 0.01 dB over it.
constexpr double wallRatio = 1000.0;
constexpr double wallAttack = 0.001;
} // namespace

DynamicsPair::DynamicsPair()
{
    configure();
}

void DynamicsPair::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    stage1.prepare (spec);
    stage2.prepare (spec);
    configure();
    stage1.ballistics.clearEnvelopes();
    stage2.ballistics.clearEnvelopes();
}

void DynamicsPair::reset() noexcept
{
    stage1.reset();
    stage2.reset();
}

void DynamicsPair::configure() noexcept
{
    stage1.thresholdDb = gentleThresholdDb;
    stage1.ratio = gentleRatio;
    stage1.attackMs = gentleAttack;
    stage1.releaseMs = gentleRelease;
    stage1.updateCoefficients();

    stage2.thresholdDb = threshold;
    stage2.ratio = wallRatio;
    stage2.attackMs = wallAttack;
    stage2.releaseMs = release;
    stage2.updateCoefficients();
}

void DynamicsPair::process (juce::dsp::AudioBlock<double> block) noexcept
{
    juce::dsp::ProcessContextReplacing<double> context (block);
    stage1.processBlock (context);
    stage2.processBlock (context);
}

float DynamicsPair::getMeterSum() const noexcept
{
    // Reductions in dB add where gains multiply: 2 dB and 3 dB read as 5 dB.
    return (float) stage1.getMeterValue() + (float) stage2.getMeterValue();
}

std::unique_ptr<DynamicsPair> makeDynamicsPair()
{
    return std::make_unique<DynamicsPair>();
}
