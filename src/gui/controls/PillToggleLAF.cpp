/*
 * Copies the button's state and the configured label into a fresh spec at each paint and leaves
 * the rest to drawPill.
 */
#include "gui/controls/PillToggleLAF.h"

#include "gui/controls/PillSpec.h"

void PillToggleLAF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    PillSpec spec;
    spec.label = label;
    spec.on = button.getToggleState();
    spec.outline = outline;
    drawPill (g, button.getLocalBounds().toFloat(), spec, highlighted, down);
}
