#pragma once

#include "resources/ArtImages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A ring of 160 steps following a normalised value that it polls every 30 ms. Colour 0 is the
// blue ring (dark at frame 0), colour 1 the red ring whose strip runs the other way.
class CircleLEDComponent : public juce::Component, public juce::MultiTimer
{
public:
    static constexpr int pollTimerId = 0;
    static constexpr int pollIntervalMs = 30;

    CircleLEDComponent (std::function<float()> valueProvider, int colour);
    ~CircleLEDComponent() override;

    void setTheme (int theme);
    static juce::String stripNameFor (int theme, int colour);

    // The ring's value for a provider reading: clamped to 0..1 and raised to the colour's skew.
    static float mapReading (float reading, int colour, float current);
    int frameIndex() const;

    void paint (juce::Graphics&) override;
    void timerCallback (int timerId) override;

    float getValue() const { return value; }
    const art::Frames& getFrames() const { return frames.get(); }

private:
    int colour = 0;
    std::function<float()> provider;
    int frameCount = 160;
    float value = 0.0f;
    art::LazyFrames frames;
    float lastValue = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CircleLEDComponent)
};
