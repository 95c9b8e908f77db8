/*
 * Runs the dynamics pair in place and crossfades to the dry signal when the limiter is switched
 * off; switching on acts at once. beginChunk settles the fade for a whole host block on its first
 * chunk, and later chunks find their place in it by offset. It therefore has to come before armTap
 * and processBegun.
 */
#include "engine/stages/LimiterStage.h"

#include <cmath>

namespace
{
constexpr double fadeSeconds = 0.02;
}

void LimiterStage::prepare (const juce::dsp::ProcessSpec& spec, int oversamplingFactor)
{
    factor = std::max (1, oversamplingFactor);
    pair.prepare (spec);
    scratch.setSize ((int) std::max (1u, spec.numChannels), (int) std::max (1u, spec.maximumBlockSize));
    scratch.clear();
    length = std::max (1, (int) std::floor (spec.sampleRate * fadeSeconds));
    start = target;
    position = positionBefore = length;
    blockBefore = blockAfter = target;
}

void LimiterStage::reset() noexcept
{
    pair.reset();
    // Ends a running fade at its target; the on or off state itself is kept.
    start = target;
    position = positionBefore = length;
    blockBefore = blockAfter = target;
}

double LimiterStage::fadeValueAt (int index) const noexcept
{
    return index < length ? start + (target - start) * (double) index / (double) length : target;
}

void LimiterStage::process (juce::dsp::AudioBlock<double> block, bool limiterOn, const Chunk& chunk) noexcept
{
    beginChunk (limiterOn, chunk);
    processBegun (block, chunk);
}

dynamicsKernels::SeriesTap* LimiterStage::armTap (int numChannels, int numSamples) noexcept
{
    // Only a block that is fully on passes whole through the pair; in a fade the pair may get a
    // shortened one.
    if (! (blockBefore >= 1.0 && blockAfter >= 1.0))
        return nullptr;
    return pair.armTap (numChannels, numSamples);
}

void LimiterStage::beginChunk (bool limiterOn, const Chunk& chunk) noexcept
{
    if (chunk.firstChunk)
    {
        // Holding blocks new switches only; a fade under way still advances below.
        if (! chunk.holdTargets)
        {
            if (! limiterOn)
            {
                if (target != 0.0)
                {
                    start = fadeValueAt (position);
                    target = 0.0;
                    position = 0;
                }
            }
            else if (fadeValueAt (position) < 1.0 || target < 1.0)
            {
                start = target = 1.0; // on at once
                position = length;
            }
        }

        positionBefore = position;
        blockBefore = fadeValueAt (position);
        // Advances over the whole host block at the oversampled rate: factor 4 and 128 samples
        // move it by 512. The 64-bit sum cannot overflow before it is capped.
        position = (int) std::min ((int64_t) position + (int64_t) factor * chunk.blockLength, (int64_t) length);
        blockAfter = fadeValueAt (position);
    }
}

void LimiterStage::processBegun (juce::dsp::AudioBlock<double> block, const Chunk& chunk) noexcept
{
    const auto channels = (int) block.getNumChannels();
    const auto n = (int) block.getNumSamples();

    if (blockBefore >= 1.0 && blockAfter >= 1.0)
    {
        pair.process (block);
        return;
    }
    // The pair does not run at all while off, so its state stands still.
    if (blockBefore <= 0.0 && blockAfter <= 0.0)
        return;

    const auto copied = std::min (channels, scratch.getNumChannels());
    const auto count = std::min (n, scratch.getNumSamples());
    for (int c = 0; c < copied; ++c)
        std::copy (block.getChannelPointer ((size_t) c), block.getChannelPointer ((size_t) c) + count,
                   scratch.getWritePointer (c));

    const auto first = factor * chunk.chunkOffset + positionBefore; // fade index of sample -1
    auto processed = count;
    // With length 1920, first 1900 and count 64, 19 samples are processed; sample 19 has index
    // 1920, where the fade is 0.
    if (target <= 0.0)
        processed = std::clamp (length - first - 1, 0, count); // the rest fades out anyway
    if (processed > 0)
        pair.process (block.getSubBlock (0, (size_t) processed));

    for (int c = 0; c < copied; ++c)
    {
        auto* out = block.getChannelPointer ((size_t) c);
        const auto* dry = scratch.getReadPointer (c);
        for (int j = 0; j < count; ++j)
        {
            const auto v = fadeValueAt (first + j + 1);
            out[j] = v <= 0.0 ? dry[j] : v >= 1.0 ? out[j] : dry[j] + v * (out[j] - dry[j]);
        }
    }
}
