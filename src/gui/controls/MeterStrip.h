#pragma once

#include "resources/ArtImages.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

// Helpers shared by the meters: the ballistic ramp and the frame placement.
namespace meters
{
using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

// Ramps run at a nominal 44100 steps per second; the length is held in single precision, so
// 0.01 s gives 440 steps and 0.005 s gives 220.
inline void resetRamp (Ramp& ramp, float lengthSeconds, float startValue)
{
    ramp.reset (44100.0, (double) lengthSeconds);
    ramp.setCurrentAndTargetValue (startValue);
}

// The rectangle that keeps a frame's aspect across the full width, centred vertically.
inline juce::Rectangle<float> frameArea (const art::Frames& frames, juce::Rectangle<int> bounds)
{
    if (frames.isEmpty() || frames.getReference (0).getWidth() <= 0)
        return {};
    const auto& first = frames.getReference (0);
    const auto w = (float) bounds.getWidth();
    const auto h = (float) first.getHeight() * w / (float) first.getWidth();
    return { 0.0f, ((float) bounds.getHeight() - h) / 2.0f, w, h };
}

// The same for a strip not decoded yet: the frame size comes from the art table.
inline juce::Rectangle<float> frameArea (const art::LazyFrames& frames, juce::Rectangle<int> bounds)
{
    const auto size = frames.frameSize();
    if (size.x <= 0)
        return {};
    const auto w = (float) bounds.getWidth();
    const auto h = (float) size.y * w / (float) size.x;
    return { 0.0f, ((float) bounds.getHeight() - h) / 2.0f, w, h };
}

inline void drawFrame (juce::Graphics& g, const art::Frames& frames, int index, juce::Rectangle<float> area)
{
    if (index < 0 || index >= frames.size() || area.isEmpty())
        return;
    const auto& image = frames.getReference (index);
    g.drawImageTransformed (image, juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                                       .getTransformToFit (image.getBounds().toFloat(), area));
}

inline void drawFrame (juce::Graphics& g, const art::LazyFrames& frames, int index, juce::Rectangle<float> area)
{
    drawFrame (g, frames.get(), index, area);
}

inline int roundHalfAway (double x) { return (int) std::round (x); }
} // namespace meters
