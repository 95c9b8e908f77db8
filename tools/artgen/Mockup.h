#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <string>

// A mock-up of the main panel: every strip drawn where the panel places its control, on a flat
// ground, at a panel size of width x height pixels (the design is 1167 x 346).
namespace artgen
{
juce::Image paintMockup (int theme, int width, int height, const std::map<std::string, juce::Image>& images,
                         const juce::Font& font);
} // namespace artgen
