/*
 * Declares a bar meter that polls its providers every 40 ms and smooths the reading through a
 * ramp. The block counter lets it tell a steady reading from stopped processing.
 */
#pragma once

#include "gui/controls/MeterStrip.h"

#include <functional>

namespace meters
{
// Bar of the clipper's clip amount (dB); it falls to 0 once processing has stopped.
class ClipMeter : public juce::Component, public juce::MultiTimer
{
public:
    static constexpr int tickMs = 40;

    // The first and third providers must be callable, as the timer calls both unchecked.
    ClipMeter (std::function<float()> clipProvider, std::function<float()> secondProvider,
               std::function<float()> blockCounterProvider);
    ~ClipMeter() override;

    void setTheme (int theme);
    // Clamps to 0 to 9 dB and returns 0 to 99.
    static int frameForClip (float db);

    void paint (juce::Graphics&) override;
    void timerCallback (int timerId) override;

    int getFrame() const { return frame; }
    float getShownValue() const { return ramp.getCurrentValue(); }
    float getTarget() const { return ramp.getTargetValue(); }
    int getNumFrames() const { return frames.size(); }
    int getTheme() const { return theme; }

    // Any nonzero value drops the bar to 0 and stops the polling of the providers.
    int idle = 0;

private:
    std::function<float()> clip, second, blockCounter;
    art::LazyFrames frames;
    Ramp ramp;
    float previous = -99.0f;
    int previousBlocks = 0;
    int unchangedTicks = 0;
    int frame = -1;
    int theme = 1;

    void updateFrame();
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipMeter)
};
} // namespace meters
