#pragma once

#include "engine/stages/DynamicsPair.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

// The limiter at the end of the oversampled chain: a DynamicsPair at the limiter's threshold and
// release, switched on at once at the start of a host block and faded out over 20 ms at the
// oversampled rate when switched off.
//
// Per chunk (oversampled rate) the engine calls
//     limiter.process (block, limiterOn, { firstChunk, holdRampTargets, chunkOffset, blockLength });
// chunkOffset and blockLength in base-rate samples (blockLength: the split block's length when
// splitting, else the chunk's). Only the first chunk of a host block moves the fade.
class LimiterStage
{
public:
    struct Chunk
    {
        bool firstChunk = true;
        bool holdTargets = false; // the fade target stays where it is
        int chunkOffset = 0;      // first sample of the chunk within its block, base rate
        int blockLength = 0;      // base-rate samples the fade advances on the first chunk
    };

    // spec at the oversampled rate; its block size is the oversampled largest block.
    void prepare (const juce::dsp::ProcessSpec& spec, int oversamplingFactor);
    void reset() noexcept;

    void process (juce::dsp::AudioBlock<double> block, bool limiterOn, const Chunk& chunk) noexcept;

    // process in two steps, for a pass before the limiter that takes its followers along:
    // beginChunk moves the fade as process does; armTap gives the pair's tap (DynamicsPair::armTap)
    // where the chunk runs the pair over all its samples, else null; processBegun does the rest.
    void beginChunk (bool limiterOn, const Chunk& chunk) noexcept;
    dynamicsKernels::SeriesTap* armTap (int numChannels, int numSamples) noexcept;
    void processBegun (juce::dsp::AudioBlock<double> block, const Chunk& chunk) noexcept;

    // The limiter's gain reduction in dB: the sum of its two stage meters.
    float getGainReduction() const noexcept { return pair.getMeterSum(); }
    double getFadeValue() const noexcept { return fadeValueAt (position); }

    DynamicsPair pair;

private:
    double fadeValueAt (int index) const noexcept;

    juce::AudioBuffer<double> scratch; // the unprocessed signal while fading
    int factor = 1;
    // The fade: linear from start to target over length samples.
    double start = 0.0;
    double target = 0.0;
    int length = 1;
    int position = 1;
    int positionBefore = 1;
    double blockBefore = 0.0;
    double blockAfter = 0.0;
};
