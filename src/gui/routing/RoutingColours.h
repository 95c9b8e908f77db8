#pragma once

#include <juce_graphics/juce_graphics.h>

// The colours of the patchbay for one theme: fixed sets for the dark and grey themes, derived from
// the two colours sampled from the background picture in the bright theme.
struct RoutingColours
{
    juce::Colour background, panelTop, panelBottom, boxTop, boxBottom, boxOutline, title, subtitle, label, shadow, ink,
        track;

    juce::Colour amber, audio, dry, detector, otherHalf, clipper, soul, soulMod, o2, autoMark, grooveMark, ledOn,
        ledOff, bypassLine, cableGlow, tapDot;
};

namespace routing
{
// The colour with the hue of c, its saturation times s (clamped), brightness b and c's alpha.
juce::Colour shade (juce::Colour c, float brightness, float saturationFactor);

RoutingColours makeRoutingColours (bool derivedColours, int themeIndex, juce::Colour backdropColour,
                                   juce::Colour faceColour);

// The glow colour of the bright theme and of the others.
juce::Colour amberFor (bool derivedColours);
} // namespace routing
