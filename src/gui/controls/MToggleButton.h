#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A toggle button that takes clicks only inside a rectangle given as fractions of its size.
class MToggleButton : public juce::ToggleButton
{
public:
    explicit MToggleButton (const juce::String& name) : juce::ToggleButton (name) { setName (name); }

    bool hitTest (int x, int y) override;

    float hitX = 0.0f, hitY = 0.0f, hitW = 1.0f, hitH = 1.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MToggleButton)
};
