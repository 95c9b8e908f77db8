#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The overlay that makes the panel controls tied to a routing stage glow. Placeholder until the
// glow lands: hidden, transparent to the mouse, keeps the rectangles it is given.
class ControlGlow : public juce::Component
{
public:
    ControlGlow();

    void startGlow (std::vector<juce::Rectangle<float>> rects, juce::Colour colour);

    std::vector<juce::Rectangle<float>> rects;
    juce::Colour colour { 0xffffb547 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlGlow)
};
