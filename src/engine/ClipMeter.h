#pragma once

#include "engine/DynamicsPair.h"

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

    // Mean over channels of each channel's RMS; 0 for a block without samples.
    static float meanRms (const juce::dsp::AudioBlock<const double>& block) noexcept;

    double getValue() const noexcept { return meter.getCurrentValue(); }
    double getTarget() const noexcept { return meter.getTargetValue(); }

private:
    // meanRms with four partial sums per channel.
    static float meanRmsBlock (const juce::dsp::AudioBlock<const double>& block) noexcept;

    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> meter;
};
