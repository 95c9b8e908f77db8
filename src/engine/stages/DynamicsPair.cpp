/*
 * Runs two dynamics stages in series and in place, the first with fixed settings and the second
 * with the pair's own threshold and release. prepare sizes the stages and the tap arrays. armTap
 * may be called just before process, which uses the tap if it was filled in between and otherwise
 * takes the plain series path.
 */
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
    // Applied again once the stages have the new rate; clearing the envelopes afterwards leaves no
    // level from an earlier run.
    configure();
    stage1.ballistics.clearEnvelopes();
    stage2.ballistics.clearEnvelopes();

    constexpr int chunk = dynamicsKernels::SeriesTap::chunk;
    // The added one covers a partial last chunk and is a spare on an exact multiple. Each chunk
    // gets two state values and one over entry.
    const auto chunks = (int) std::max (1u, spec.maximumBlockSize) / chunk + 1;
    tapStates.assign ((size_t) (2 * chunks), 0.0);
    tapOver.assign ((size_t) chunks, 0);
    tap.filled = tapArmed = false;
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
    if (tapArmed && tap.filled)
        DynamicsProcessor::processSeriesTapped (stage1, stage2, io, channels, (int) block.getNumSamples(), tap);
    else
        DynamicsProcessor::processSeries (stage1, stage2, io, channels, (int) block.getNumSamples());
    // Both flags drop whichever path ran, so a filled tap never serves a second block.
    tapArmed = tap.filled = false;
}

dynamicsKernels::SeriesTap* DynamicsPair::armTap (int numChannels, int numSamples) noexcept
{
    // Pointed at this pair's arrays here, so that a copy of the pair keeps to its own.
    tap.secondStates = tapStates.data();
    tap.over = tapOver.data();
    tap.capacity = (int) tapOver.size() * dynamicsKernels::SeriesTap::chunk;
    // The channel test comes first, so a block too wide for the stages never arms them.
    tapArmed = numChannels <= DynamicsProcessor::maxBlockChannels
               && DynamicsProcessor::armSeriesTap (stage1, stage2, tap, numChannels, numSamples);
    return tapArmed ? &tap : nullptr;
}

float DynamicsPair::getMeterSum() const noexcept
{
    return (float) stage1.getMeterValue() + (float) stage2.getMeterValue();
}

std::unique_ptr<DynamicsPair> makeDynamicsPair()
{
    return std::make_unique<DynamicsPair>();
}
