#pragma once

#include <juce_graphics/juce_graphics.h>

// The shapes of the patchbay's cables, in design units.
namespace routing
{
// One cubic from `from` to `to` that droops with the distance: a cable hanging between two jacks.
juce::Path makeSagPath (juce::Point<float> from, juce::Point<float> to, float extraSag);

// Up or down from `from` to a cable row, along it with a slight droop, and into `to`, with round
// corners of the given radius.
juce::Path makeBracketPath (juce::Point<float> from, float rowY, juce::Point<float> to, float radius);
} // namespace routing
