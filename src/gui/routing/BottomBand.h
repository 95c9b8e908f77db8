#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The opaque strip under the main panel: the limiter controls, the ROUTING tab and the help and
// message strips sit on it.
class BottomBand : public juce::Component
{
public:
    BottomBand() { setOpaque (true); }

    void paint (juce::Graphics& g) override { g.fillAll (colour); }

    juce::Colour colour { 0xff131313 };
};
