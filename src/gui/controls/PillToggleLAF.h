#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws a toggle button as a pill with a fixed label, lit while the button is on.
class PillToggleLAF : public juce::LookAndFeel_V4
{
public:
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;

    juce::String label;
    bool outline = false;
};
