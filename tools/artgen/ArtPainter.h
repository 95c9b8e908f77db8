#pragma once

#include "resources/ArtTable.h"

#include <juce_graphics/juce_graphics.h>

// Draws the film strips of the art table.
namespace artgen
{
// The whole strip of one table entry, width x height pixels, frames stacked vertically.
juce::Image paintStrip (const art::Strip& strip, const juce::Font& captionFont);

// One frame of a strip, frameWidth x (height / frames) pixels.
void paintFrame (juce::Graphics& g, const art::Strip& strip, int frame, juce::Rectangle<float> area,
                 const juce::Font& captionFont);
} // namespace artgen
