#pragma once

#include "resources/ArtImages.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Two-state lamp of an input-EQ band, green or yellow, switched from outside.
class EQLEDComponent : public juce::Component, public juce::LookAndFeel_V4, public juce::MultiTimer
{
public:
    EQLEDComponent();

    // dark: 1 the dark lamp, 0 the lit lamp, anything else nothing. Repaints only when dark changes.
    void setLed (int theme, int colour, int dark);

    static juce::String stripNameFor (int theme, int colour);

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback (int) override {}

    int getDark() const { return dark; }
    const art::Frames& getFrames() const { return frames.get(); }

private:
    int theme = 0;
    int colour = 0;
    int dark = 0;
    int lastDark = 0;
    art::LazyFrames frames;
    juce::Rectangle<float> bounds;
    int frameCount = 2;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQLEDComponent)
};
