#pragma once

#include "gui/controls/PillSpec.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The ROUTING pill in the bottom band that shows or hides the routing panel.
class RoutingTab : public juce::Button
{
public:
    RoutingTab();

    PillSpec routingPillSpec() const;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    bool open = false; // written by the editor, followed by a repaint

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingTab)
};
