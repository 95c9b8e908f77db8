/*
 * Feeds the button's text and state into a pill description and filters mouse events before the
 * base button sees them.
 */
#include "gui/controls/MatchBox.h"

void MatchBox::setValueText (const juce::String& text, bool isActive)
{
    // Setting the same text and state again costs no repaint.
    if (text == valueText && isActive == active)
        return;
    valueText = text;
    active = isActive;
    repaint();
}

PillSpec MatchBox::matchPillSpec (const juce::String& text, bool isActive)
{
    PillSpec spec;
    spec.label = "MATCH";
    spec.value = text;
    spec.widthSample = "+24.0";
    spec.dim = ! isActive;
    spec.outline = true;
    return spec;
}

void MatchBox::paintButton (juce::Graphics& g, bool over, bool down)
{
    drawPill (g, getLocalBounds().toFloat(), matchPillSpec (valueText, active), over, down);
}

bool MatchBox::isPlainLeftClick (const juce::MouseEvent& e)
{
    // Both buttons held together do not count; keyboard modifiers are not looked at.
    return e.mods.isLeftButtonDown() && ! e.mods.isRightButtonDown();
}

void MatchBox::mouseDown (const juce::MouseEvent& e)
{
    if (isPlainLeftClick (e))
        juce::Button::mouseDown (e);
}

void MatchBox::mouseUp (const juce::MouseEvent& e)
{
    if (isPlainLeftClick (e))
        juce::Button::mouseUp (e);
}
