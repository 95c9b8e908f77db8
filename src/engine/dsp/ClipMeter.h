#pragma once

#include "engine/simd/Sse2.h"
#include "engine/stages/DynamicsPair.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

// Runs a clipper pair and shows how much it took away: the difference in dB between the mean
// channel RMS before and after. Peak mode rises at once and falls linearly within 0.5 s; RMS mode
// glides both ways 2.5 times faster than a plain 0.5 s ramp.
//
// The engine keeps one (its clip amount meter) for both clipper pairs and calls
//     clipMeter.process (block, pair, divisor, clipperEngaged, clipMeterMode != 0)
// with divisor 1 at the base rate and the oversampling factor inside the oversampled core.
class ClipMeter
{
public:
    // The meter counts base-rate samples.
    void prepare (double baseRate) noexcept;
    // Current, target and remaining steps to 0 (also the clip position "OFF").
    void reset() noexcept;

    // Returns the amount measured for this block (dB, single precision).
    float process (juce::dsp::AudioBlock<double> block, DynamicsPair& pair, int divisor, bool engaged,
                   bool peakMode) noexcept;

    // process() over a block given in consecutive pieces (one or two channels; every piece but the
    // last a multiple of four samples long): the same samples, amount and meter as the whole block
    // in one call, the sums carried from piece to piece. Returns the amount on the last piece, 0
    // before it. Not for the reference path.
    float processPiece (juce::dsp::AudioBlock<double> block, DynamicsPair& pair, int divisor, bool engaged,
                        bool peakMode, bool first, bool last) noexcept;

    // Mean over channels of each channel's RMS; 0 for a block without samples.
    static float meanRms (const juce::dsp::AudioBlock<const double>& block) noexcept;

    double getValue() const noexcept { return meter.getCurrentValue(); }
    double getTarget() const noexcept { return meter.getTargetValue(); }

private:
    // meanRms with four partial sums per channel.
    static float meanRmsBlock (const juce::dsp::AudioBlock<const double>& block) noexcept;

    float updateMeter (float before, float after, int n, int divisor, bool peakMode) noexcept;

    // meanRmsBlock's partial sums of one measurement (before or after the pair), per channel.
    struct Sums
    {
        __m128d a[2], b[2];
        void clear() noexcept;
        void add (const juce::dsp::AudioBlock<const double>& block, int channels) noexcept;
        float finish (const juce::dsp::AudioBlock<const double>& lastPiece, int channels, int total) const noexcept;
    };

    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> meter;
    Sums beforeSums {}, afterSums {};
    int pieceTotal = 0;
    bool piecesTransparent = true;
};
