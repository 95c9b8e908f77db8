#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PluginProcessor;

// The routing panel under the main panel. Placeholder until the view lands: an empty component
// with the stage-click callback the editor fills and the calls the editor makes.
class RoutingView : public juce::Component
{
public:
    explicit RoutingView (PluginProcessor* processor);
    ~RoutingView() override;

    void paint (juce::Graphics& g) override;

    // Forgets the recorded values, glow levels, pulses and last refresh time (the panel opens).
    void resetState();
    // Re-reads the path for the control under the mouse (an empty id for none).
    void refreshRouting (const juce::String& controlId, bool emphasis);

    std::function<void (int)> onStageClicked; // a linked stage was clicked (stage index)

    juce::String hoverHelpKey; // help key of the point under the mouse (none in the placeholder)

    int refreshCount = 0;

    // Colours taken from the editor's background picture.
    int themeIndex = -1;
    juce::Colour faceColour { 0xffe6dbd5 }, backdropColour { 0xffc0b6b0 };
    bool derivedColours = false;

private:
    PluginProcessor* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingView)
};
