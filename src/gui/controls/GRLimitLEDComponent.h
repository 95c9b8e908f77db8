/*
 * Declares a lamp that drives itself from its own timer and gets its value from a callback, which
 * is called without a null check and so must be set.
 */
#pragma once

#include "gui/controls/MeterStrip.h"

#include <functional>

// The lamp that lights while the compressor's gain-reduction limit clamps (flag 0 or 1).
class GRLimitLEDComponent : public juce::Component, public juce::MultiTimer
{
public:
    static constexpr int tickMs = 40;

    explicit GRLimitLEDComponent (std::function<float()> flagProvider);
    ~GRLimitLEDComponent() override;

    void setTheme (int theme);

    void paint (juce::Graphics&) override;
    void timerCallback (int timerId) override;

    float getLitOpacity() const { return juce::jlimit (0.0f, 1.0f, ramp.getCurrentValue()); }
    int getPaintedOpacity() const { return paintedOpacity; }
    int getNumFrames() const { return frames.size(); }

    // While nonzero, ticks force the lamp to 0 and leave the provider uncalled.
    int idle = 0;

private:
    std::function<float()> provider;
    art::LazyFrames frames;
    meters::Ramp ramp;
    // No opacity from 0 to 255 equals -1, so the first update repaints.
    int paintedOpacity = -1;

    void update();
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GRLimitLEDComponent)
};
