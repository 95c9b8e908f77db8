/*
 * Polls the gain reduction on a timer, smooths it with a ramp and shows the result as a bar frame
 * with a number on top. timerCallback moves the ramp, update turns its current value into frame
 * and text, and paint draws what update stored.
 */
#include "gui/controls/BrickwallLimiterGRMeter.h"

#include <cmath>

namespace meters
{
BrickwallLimiterGRMeter::BrickwallLimiterGRMeter (std::function<float()> grProvider,
                                                  std::function<float()> secondProvider,
                                                  std::function<float()> thirdProvider)
    : gainReduction (std::move (grProvider)), second (std::move (secondProvider)), third (std::move (thirdProvider))
{
    setTheme (1);
    resetRamp (ramp, 0.005f, 0.0f);
    startTimer (0, tickMs);
}

BrickwallLimiterGRMeter::~BrickwallLimiterGRMeter() { stopTimer (0); }

void BrickwallLimiterGRMeter::setTheme (int theme)
{
    frames.set (art::themedName ("limiter_box", theme), 99);
    repaint();
}

int BrickwallLimiterGRMeter::frameForGainReduction (float db) const
{
    // The power lifts small values: 3 dB of 12 is 0.25, which becomes 0.287 and gives frame 28
    // instead of 24.5. At 12 dB and above the result stays at 98, the last of the 99 frames.
    const auto x = juce::jlimit (0.0f, 1.0f, juce::jmin (fullScaleDb, db) / fullScaleDb);
    return roundHalfAway (98.0 * std::pow ((double) x, 0.9));
}

void BrickwallLimiterGRMeter::timerCallback (int timerId)
{
    if (timerId != 0)
        return;

    if (idle != 0)
    {
        ramp.setCurrentAndTargetValue (0.0f);
        // No reading can equal this, so the first one after idling sets the target again.
        previous = -99.0f;
        update();
        return;
    }

    const auto value = juce::jmax (gainReduction(), 0.001f);
    if (value != previous)
        ramp.setTargetValue (value);
    // Together these two calls move the ramp 101 steps per tick.
    ramp.getNextValue();
    ramp.skip (100);
    previous = value;
    update();
}

void BrickwallLimiterGRMeter::update()
{
    const auto nextFrame = frameForGainReduction (ramp.getCurrentValue());
    const auto nextText = juce::String (ramp.getCurrentValue(), 1);
    // Both are compared because the text still changes above full scale, where the frame stays at
    // 98.
    if (nextFrame != frame || nextText != readout)
    {
        frame = nextFrame;
        readout = nextText;
        repaint();
    }
}

void BrickwallLimiterGRMeter::resized()
{
    imageArea = textArea = getLocalBounds().toFloat();
}

void BrickwallLimiterGRMeter::paint (juce::Graphics& g)
{
    drawFrame (g, frames, frame, imageArea);
    // The minimum keeps the font height above zero while the component has no size.
    font.setHeightWithoutChangingWidth (juce::jmax (0.1f, 0.86f * (float) getHeight()));
    font.setHorizontalScale (0.65f);
    g.setFont (font);
    g.setColour (juce::Colour (0xff32cd32));
    g.drawText (readout, textArea, juce::Justification::centred, true);
}
} // namespace meters
