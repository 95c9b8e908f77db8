/*
 * Turns the name of an embedded PNG strip into an array of frames. The strip table answers whether
 * a name exists and how large it is, while loadImage fetches the pixels and cutFrames slices them
 * from top to bottom. LazyFrames joins the two: set only records a name and a count, frameSize
 * reads the table, and the first get decodes.
 */
#include "resources/ArtImages.h"

#include "resources/ArtTable.h"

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
    // Integer division drops the remainder: 100 rows in 3 frames give frames of 33 rows. Fewer
    // rows than frames give height 0, which the other overload answers with no frames.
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
        // A strip that is too short gives fewer frames than asked: 100 rows cut at 40 give two,
        // since the third would end at row 120.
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

juce::String themedName (const juce::String& base, int theme)
{
    if (base.isEmpty())
        return {};
    const auto own = base + themeSuffix (theme);
    // An unknown theme has an empty suffix, so own equals base and the plain lookup below decides.
    if (own != base && findStrip (own.toStdString()) != nullptr)
        return own;
    return findStrip (base.toStdString()) != nullptr ? base : juce::String();
}

juce::Font captionFont (float height)
{
    static const juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor (
        Z47BinaryData::InterSemiBoldItalic_otf, (size_t) Z47BinaryData::InterSemiBoldItalic_otfSize);
    return juce::Font (typeface).withHeight (height);
}

void LazyFrames::set (const juce::String& stripName, int frameCount)
{
    if (stripName == name && frameCount == count)
        return;
    name = stripName;
    count = frameCount;
    frames.clear();
    // With nothing to load, the empty array already is the result, so get skips the lookup.
    decoded = name.isEmpty() || count <= 0;
}

const Frames& LazyFrames::get() const
{
    if (! decoded)
    {
        frames = loadFrames (name.toStdString(), count);
        // Set even when loading gave no frames, so a failed load is not repeated until set
        // receives another name or count.
        decoded = true;
    }
    return frames;
}

juce::Point<int> LazyFrames::frameSize() const
{
    // The count test also guards the division below.
    const auto* strip = count > 0 ? findStrip (name.toStdString()) : nullptr;
    if (strip == nullptr)
        return {};
    return { strip->width, strip->height / count };
}
} // namespace art
