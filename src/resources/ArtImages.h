#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string_view>

// Film strips from the embedded PNG data. Images are decoded once through the image cache,
// which keys on the data's address, and shared by every user.
namespace art
{
// The name suffix of a theme's strips: "_dark", "_bright", "_grey"; empty for any other index.
juce::String themeSuffix (int theme);

using Frames = juce::Array<juce::Image>;

// The embedded image of a table entry; an invalid image for a name the table does not hold.
juce::Image loadImage (std::string_view name);

// Cuts a strip into frameCount frames stacked vertically: each strip.width x (height / frameCount)
// pixels; rows left over at the bottom are never shown. Frames share the strip's pixels.
Frames cutFrames (const juce::Image& strip, int frameCount);

// Cuts with a given frame size (frame k at y = k * frameHeight).
Frames cutFrames (const juce::Image& strip, int frameCount, int frameWidth, int frameHeight);

Frames loadFrames (std::string_view name, int frameCount);
} // namespace art
