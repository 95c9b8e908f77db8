#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The layer behind an open inline panel: a blurred, dimmed picture of the browser with a shadow
// round the panel. It takes every click that misses the panel and does nothing with it.
class SaveScrim : public juce::Component
{
public:
    SaveScrim();

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override {}

    // The host as it looks without the skipped children: its own paint, its other visible children
    // and its paintOverChildren, at a quarter of its size, blurred.
    static juce::Image takeSnapshot (juce::Component& host, const juce::Array<juce::Component*>& skipped);

    juce::Image snapshot;
    juce::Rectangle<int> panelBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaveScrim)
};
