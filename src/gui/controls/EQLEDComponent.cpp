/*
 * Shows one frame of a two-frame strip, stretched over the whole component. setLed picks the strip
 * from theme and colour and stores the lamp state, which paint turns into a frame index. An
 * unknown theme or colour clears the frames, and paint then draws nothing.
 */
#include "gui/controls/EQLEDComponent.h"

EQLEDComponent::EQLEDComponent()
{
    frameCount = 2;
    setLed (0, 0, 0);
}

juce::String EQLEDComponent::stripNameFor (int theme, int colour)
{
    static const char* themes[] = { "dark", "bright", "grey" };
    static const char* colours[] = { "green", "yellow" };
    if (theme < 0 || theme > 2 || colour < 0 || colour > 1)
        return {};
    return juce::String ("eqled_") + colours[colour] + "_" + themes[theme];
}

void EQLEDComponent::setLed (int newTheme, int newColour, int newDark)
{
    theme = newTheme;
    colour = newColour;
    dark = newDark;

    const auto name = stripNameFor (theme, colour);
    if (name.isEmpty())
        frames.clear();
    else
        frames.set (name, frameCount);

    if (dark != lastDark)
        repaint();
    lastDark = dark;
}

void EQLEDComponent::resized() { bounds = getLocalBounds().toFloat(); }

void EQLEDComponent::paint (juce::Graphics& g)
{
    // The strip holds the dark lamp first: dark 1 maps to frame 0 and dark 0 to frame 1.
    const int index = dark == 1 ? 0 : (dark == 0 ? 1 : -1);
    if (index < 0 || index >= frames.size() || bounds.isEmpty())
        return;
    const auto& frame = frames.getReference (index);
    g.drawImage (frame, bounds, juce::RectanglePlacement::stretchToFit);
}
