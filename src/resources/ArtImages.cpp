#include "resources/ArtImages.h"

#include "Z47BinaryData.h"

#include <string>

namespace art
{
juce::String themeSuffix (int theme)
{
    switch (theme)
    {
        case 0: return "_dark";
        case 1: return "_bright";
        case 2: return "_grey";
        default: return {};
    }
}

juce::Image loadImage (std::string_view name)
{
    if (name.empty())
        return {};

    const auto resource = std::string (name) + "_png";
    int size = 0;
    const auto* data = Z47BinaryData::getNamedResource (resource.c_str(), size);
    if (data == nullptr || size <= 0)
        return {};
    return juce::ImageCache::getFromMemory (data, size);
}

Frames cutFrames (const juce::Image& strip, int frameCount)
{
    if (! strip.isValid() || frameCount <= 0)
        return {};
    return cutFrames (strip, frameCount, strip.getWidth(), strip.getHeight() / frameCount);
}

Frames cutFrames (const juce::Image& strip, int frameCount, int frameWidth, int frameHeight)
{
    Frames frames;
    if (! strip.isValid() || frameCount <= 0 || frameWidth <= 0 || frameHeight <= 0)
        return frames;

    for (int k = 0; k < frameCount; ++k)
    {
        const auto area = juce::Rectangle<int> (0, k * frameHeight, frameWidth, frameHeight);
        if (! strip.getBounds().contains (area))
            break;
        frames.add (strip.getClippedImage (area));
    }
    return frames;
}

Frames loadFrames (std::string_view name, int frameCount)
{
    return cutFrames (loadImage (name), frameCount);
}
} // namespace art
