/*
 * Polls a level and a peak in dB, smooths each with its own ramp and draws a bar frame with a
 * marker frame over it. Rises show at once and falls glide towards the floor. Both frames are
 * compared with the last ones before a repaint.
 */
#include "gui/controls/IOMeter.h"

#include <cmath>

namespace meters
{
IOMeter::IOMeter (std::function<float()> levelProvider, std::function<float()> peakProvider)
    : level (std::move (levelProvider)), peak (std::move (peakProvider))
{
    setTheme (1);
    const auto barSize = barFrames.frameSize();
    // The marker is cut to the bar's frame size, so setTheme must have loaded the bar first.
    peakFrames = art::cutFrames (art::loadImage ("meter_peak"), 33, barSize.x, barSize.y);
    resetRamp (levelRamp, 0.005f, floorDb);
    resetRamp (peakRamp, 0.005f, floorDb);
    startTimer (0, tickMs);
}

IOMeter::~IOMeter() { stopTimer (0); }

void IOMeter::setTheme (int theme)
{
    barFrames.set (art::themedName ("meter_bar", theme), 65);
    repaint();
}

void IOMeter::dropPeak()
{
    peakRamp.setCurrentAndTargetValue (floorDb);
    updateFrames();
}

int IOMeter::frameForLevel (float levelDb, float frameCount, float exponent)
{
    const auto clamped = juce::jlimit (-60.0f, 0.0f, levelDb);
    // For -30 dB x is 0.5: the bar gets 64 * 0.5^2.2 = frame 14, the marker 31.5 * 0.5^1.8 = frame
    // 9.
    auto x = juce::jlimit (0.0f, 1.0f, (clamped + 60.0f) / 60.0f);
    if (exponent != 1.0f)
        x = std::pow (x, exponent);
    return roundHalfAway ((double) (frameCount - 1.0f) * (double) x);
}

void IOMeter::timerCallback (int timerId)
{
    if (timerId != 0)
        return;

    if (idle != 0)
    {
        levelRamp.setCurrentAndTargetValue (floorDb);
        peakRamp.setCurrentAndTargetValue (floorDb);
        updateFrames();
        return;
    }

    const auto polledLevel = level();
    if (levelRamp.getCurrentValue() > polledLevel)
        levelRamp.setTargetValue (floorDb);
    else
        levelRamp.setCurrentAndTargetValue (polledLevel);

    peakRamp.getNextValue();
    // With the marker at the floor the level ramp takes two steps per tick instead of one, so the
    // bar falls faster.
    if (! (peakRamp.getCurrentValue() > floorDb))
        levelRamp.getNextValue();
    levelRamp.getNextValue();

    const auto polledPeak = peak();
    if (peakRamp.getCurrentValue() > polledPeak)
        peakRamp.setTargetValue (floorDb);
    else
        peakRamp.setCurrentAndTargetValue (polledPeak);
    peakRamp.getNextValue();

    updateFrames();
}

void IOMeter::updateFrames()
{
    const auto bar = frameForLevel (levelRamp.getCurrentValue(), 65.0f, 2.2f);
    const auto marker = frameForLevel (peakRamp.getCurrentValue(), 32.5f, 1.8f);
    if (bar != barFrame || marker != peakFrame)
    {
        barFrame = bar;
        peakFrame = marker;
        repaint();
    }
}

void IOMeter::paint (juce::Graphics& g)
{
    const auto area = frameArea (barFrames, getLocalBounds());
    drawFrame (g, barFrames, barFrame, area);
    drawFrame (g, peakFrames, peakFrame, area);
}
} // namespace meters
