#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// Finding and measuring the panel controls that glow for a routing stage.
namespace glowtargets
{
// The bounding box of a component's drawn pixels (alpha at least 0x40), in its own coordinates.
juce::Rectangle<int> opaqueBounds (juce::Component& component);

// Adds a rectangle unless one in the list covers it (2 units of slack), dropping those it covers.
void addGlowRect (std::vector<juce::Rectangle<float>>& rects, juce::Rectangle<float> r);

using IsTied = std::function<bool (const juce::Component&)>;

// Walks the visible children of parent (not those skipped), measuring tied ones into rects in the
// overlay's coordinates and searching the others in turn.
void findTiedControls (juce::Component& parent, const IsTied& isTied, const juce::Array<const juce::Component*>& skipped,
                       const juce::Component& overlay, std::vector<juce::Rectangle<float>>& rects);
} // namespace glowtargets
