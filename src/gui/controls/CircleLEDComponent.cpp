/*
 * Follows a polled value with a ring of film strip frames. timerCallback reads the provider,
 * mapReading bends the reading into 0 to 1, and a changed value triggers a repaint, in which
 * frameIndex picks the frame.
 */
#include "gui/controls/CircleLEDComponent.h"

#include <cmath>

// Colour 1 starts at the far end of its reversed strip, at frame 159.
CircleLEDComponent::CircleLEDComponent (std::function<float()> valueProvider, int ringColour)
    : colour (ringColour), provider (std::move (valueProvider)), value (ringColour == 1 ? 1.0f : 0.0f)
{
    jassert (provider != nullptr);
    setTheme (1);
    startTimer (pollTimerId, pollIntervalMs);
}

CircleLEDComponent::~CircleLEDComponent() { stopTimer (pollTimerId); }

juce::String CircleLEDComponent::stripNameFor (int theme, int ringColour)
{
    static const char* themes[] = { "dark", "bright", "grey" };
    // An unknown theme or colour has no name; setTheme then clears the frames and paint draws
    // nothing.
    if (theme < 0 || theme > 2 || ringColour < 0 || ringColour > 1)
        return {};
    return "ring" + juce::String (ringColour) + "_" + themes[theme];
}

void CircleLEDComponent::setTheme (int theme)
{
    const auto name = stripNameFor (theme, colour);
    if (name.isEmpty())
        frames.clear();
    else
        frames.set (name, frameCount);
}

float CircleLEDComponent::mapReading (float reading, int ringColour, float current)
{
    // A reading of 0.5 becomes 0.503 here, frame 80; the 1.09 skew of colour 1 makes it 0.470,
    // frame 75.
    if (ringColour == 0)
        return juce::NormalisableRange<float> (0.0f, 1.0f, 0.001f, 0.99f).convertTo0to1 (reading);
    if (ringColour == 1)
        return juce::NormalisableRange<float> (0.0f, 1.0f, 0.001f, 1.09f).convertTo0to1 (reading);
    return current;
}

int CircleLEDComponent::frameIndex() const
{
    const auto x = (double) (frameCount - 1) * (double) value;
    // Rounds halves away from zero.
    return (int) (x < 0.0 ? -std::floor (-x + 0.5) : std::floor (x + 0.5));
}

void CircleLEDComponent::timerCallback (int timerId)
{
    if (timerId != pollTimerId || provider == nullptr)
        return;
    value = mapReading (provider(), colour, value);
    // lastValue starts at -1, outside the mapped range, so the first poll repaints.
    if (value != lastValue)
    {
        repaint();
        lastValue = value;
    }
}

void CircleLEDComponent::paint (juce::Graphics& g)
{
    const auto index = frameIndex();
    if (index < 0 || index >= frames.size())
        return;
    const auto& frame = frames.getReference (index);
    if (frame.getWidth() <= 0)
        return;
    const auto w = (float) getWidth();
    // Full width at the frame's own proportions, centred vertically: a square frame in 100 x 120
    // is drawn 100 x 100 at y = 10.
    const auto h = w * (float) frame.getHeight() / (float) frame.getWidth();
    g.drawImage (frame, juce::Rectangle<float> (0.0f, ((float) getHeight() - h) / 2.0f, w, h),
                 juce::RectanglePlacement::stretchToFit);
}
