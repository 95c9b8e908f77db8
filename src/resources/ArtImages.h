#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string_view>

// Film strips from the embedded PNG data. Images are decoded once through the image cache,
// which keys on the data's address, and shared by every user (every editor of the process).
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

// The strip a theme shows for a base name: base + themeSuffix when the table holds that variant,
// else the base strip itself (the dark look, shared by themes without a variant of their own);
// empty when the table holds neither.
juce::String themedName (const juce::String& base, int theme);

// The embedded caption font (Inter SemiBold Italic) at a height, as the art draws its captions.
juce::Font captionFont (float height);

// The frames of a table strip, decoded on first use: an owner may switch strips (theme, style)
// any number of times and decodes only the one it shows. Setting the same strip again keeps
// the frames it holds.
class LazyFrames
{
public:
    void set (const juce::String& stripName, int frameCount);
    void clear() { set ({}, 0); }

    const Frames& get() const;
    int size() const { return get().size(); }
    bool isEmpty() const { return size() == 0; }
    const juce::Image& getReference (int index) const { return get().getReference (index); }
    juce::Image operator[] (int index) const { return get()[index]; }

    const juce::String& getName() const { return name; }
    bool isDecoded() const { return decoded; }
    // Frame size from the table, without decoding; (0, 0) for no strip.
    juce::Point<int> frameSize() const;

private:
    juce::String name;
    int count = 0;
    mutable Frames frames;
    mutable bool decoded = true;
};
} // namespace art
