#include "engine/stages/DynamicsPair.h"

#include <algorithm>

namespace
{
constexpr double gentleThresholdDb = -1.0;
constexpr double gentleRatio = 4.0;
constexpr double gentleAttack = 2.0;
constexpr double gentleRelease = 200.0;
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
    stage1.setThreshold (gentleThresholdDb);
    stage1.setRatio (gentleRatio);
    stage1.setAttack (gentleAttack);
    stage1.setRelease (gentleRelease);

    stage2.setThreshold (threshold);
    stage2.setRatio (wallRatio);
    stage2.setAttack (wallAttack);
    stage2.setRelease (release);
}

void DynamicsPair::process (juce::dsp::AudioBlock<double> block) noexcept
{
    const auto channels = std::min ((int) block.getNumChannels(), DynamicsProcessor::maxBlockChannels);
    double* io[DynamicsProcessor::maxBlockChannels] {};
    for (int c = 0; c < channels; ++c)
        io[c] = block.getChannelPointer ((size_t) c);
    DynamicsProcessor::processSeries (stage1, stage2, io, channels, (int) block.getNumSamples());
}

float DynamicsPair::getMeterSum() const noexcept
{
    return (float) stage1.getMeterValue() + (float) stage2.getMeterValue();
}

std::unique_ptr<DynamicsPair> makeDynamicsPair()
{
    return std::make_unique<DynamicsPair>();
}
