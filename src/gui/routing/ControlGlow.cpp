#include "gui/routing/ControlGlow.h"

ControlGlow::ControlGlow()
{
    setName ("ControlGlow");
    setInterceptsMouseClicks (false, false);
    setVisible (false);
}

void ControlGlow::startGlow (std::vector<juce::Rectangle<float>> newRects, juce::Colour newColour)
{
    rects = std::move (newRects);
    colour = newColour;
    setVisible (! rects.empty());
}
