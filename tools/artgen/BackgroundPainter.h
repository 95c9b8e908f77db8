#pragma once

#include "resources/ArtTable.h"

#include <juce_graphics/juce_graphics.h>

// Draws the panel's background pictures: the printed face with its sections, legends and
// scales, placed from the panel's layout table.
namespace artgen
{
juce::Image paintBackground (const art::Strip& strip, const juce::Font& captionFont);

// The colours a theme's face is printed in.
struct FaceColours
{
    juce::Colour face, backdrop, band, ink, line;
};
FaceColours faceColoursFor (int theme);
} // namespace artgen
