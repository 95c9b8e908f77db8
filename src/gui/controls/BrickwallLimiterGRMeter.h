/*
 * Declares a self-refreshing meter: a 40 ms timer reads the first provider, and the ramp's value
 * becomes a frame number and a text that paint draws. It runs from construction to destruction, so
 * whatever the provider reads must live as long.
 */
#pragma once

#include "gui/controls/MeterStrip.h"

#include <functional>

namespace meters
{
// The limiter's gain-reduction box: a bar frame and the value as text.
class BrickwallLimiterGRMeter : public juce::Component, public juce::MultiTimer
{
public:
    static constexpr int tickMs = 40;

    // grProvider must hold a callable, as the timer calls it without a check.
    BrickwallLimiterGRMeter (std::function<float()> grProvider, std::function<float()> secondProvider,
                             std::function<float()> thirdProvider);
    ~BrickwallLimiterGRMeter() override;

    int frameForGainReduction (float db) const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback (int timerId) override;

    int getFrame() const { return frame; }
    const juce::String& getReadout() const { return readout; }
    int getNumFrames() const { return frames.size(); }
    const juce::String& getStripName() const { return frames.getName(); }

    // Loads the box of the theme (0 dark, 1 bright at construction, 2 grey).
    void setTheme (int theme);

    // Any nonzero value holds the meter at 0 and leaves the provider uncalled.
    int idle = 0;

private:
    std::function<float()> gainReduction, second, third;
    art::LazyFrames frames;
    Ramp ramp;
    float previous = -99.0f;
    float fullScaleDb = 12.0f;
    // Matches no real frame, so the first update repaints.
    int frame = -1;
    juce::String readout;
    juce::Rectangle<float> imageArea, textArea;
    juce::Font font { art::captionFont (17.0f) };

    void update();
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrickwallLimiterGRMeter)
};
} // namespace meters
