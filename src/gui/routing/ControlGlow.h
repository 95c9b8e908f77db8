#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

// A transparent overlay that makes a set of rectangles pulse four times over two seconds. It never
// takes a click from the controls under it.
class ControlGlow : public juce::Component, public juce::Timer
{
public:
    static constexpr uint32_t durationMs = 2000;
    static constexpr int frameMs = 33;

    ControlGlow();

    // Starts the glow over the rectangles (own coordinates); an empty list ends it.
    void startGlow (std::vector<juce::Rectangle<float>> rects, juce::Colour colour);
    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    // Four pulses over the glow, each a little weaker: t runs from 0 to 1.
    static float intensityAt (float t);

    std::vector<juce::Rectangle<float>> rects;
    juce::Colour colour { 0xffffb547 };
    uint32_t startMs = 0;

private:
    void stop();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlGlow)
};
