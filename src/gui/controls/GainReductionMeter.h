/*
 * Declares a needle meter that polls its provider every 30 ms and keeps the smoothed value and the
 * frame on show. The provider is called without a null check, so it must be set.
 */
#pragma once

#include "gui/controls/MeterStrip.h"

#include <functional>

namespace meters
{
// Needle meter of the compressor's gain reduction (dB, positive).
class GainReductionMeter : public juce::Component, public juce::MultiTimer
{
public:
    static constexpr int tickMs = 30;
    static constexpr int needleFrames = 180;

    explicit GainReductionMeter (std::function<float()> grProvider);
    ~GainReductionMeter() override;

    void setNeedleStyle (int flag);
    static int frameForGainReduction (float db);

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback (int timerId) override;

    int getFrame() const { return frame; }
    float getShownValue() const { return ramp.getCurrentValue(); }
    int getNumFrames() const { return frames.size(); }

    // While nonzero, each tick holds the needle at frame 0 and the provider is not asked.
    int idle = 0;

private:
    std::function<float()> provider;
    art::LazyFrames frames;
    Ramp ramp;
    float previous = -99.0f;
    int frame = 0; // at rest until the first tick reads the engine
    // Computed in resized and reused by paint, so it must follow both the component's size and the
    // loaded strip.
    juce::Rectangle<float> imageArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainReductionMeter)
};
} // namespace meters
