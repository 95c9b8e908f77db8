/*
 * Shows the clip amount as a bar that a timer keeps up to date. timerCallback sets the ramp's
 * target from the reading, or to 0 once reading and block counter both stand still, and
 * updateFrame repaints when the frame changes.
 */
#include "gui/controls/ClipMeter.h"

#include <cmath>

namespace meters
{
// Loads no strip; setTheme has to be called for that.
ClipMeter::ClipMeter (std::function<float()> clipProvider, std::function<float()> secondProvider,
                      std::function<float()> blockCounterProvider)
    : clip (std::move (clipProvider)), second (std::move (secondProvider)), blockCounter (std::move (blockCounterProvider))
{
    resetRamp (ramp, 0.005f, 0.0f);
    startTimer (0, tickMs);
}

ClipMeter::~ClipMeter() { stopTimer (0); }

void ClipMeter::setTheme (int newTheme)
{
    theme = newTheme;
    if (theme == 0 || theme == 2)
        frames.set ("clip_dark", 100);
    else if (theme == 1)
        frames.set ("clip_bright", 100);
    else
        frames.clear();
    repaint();
}

int ClipMeter::frameForClip (float db)
{
    // The power lifts small values: 3 dB of 9 gives frame 37 instead of 33.
    return roundHalfAway (99.0 * std::pow ((double) juce::jlimit (0.0f, 9.0f, db) / 9.0, 0.9));
}

void ClipMeter::timerCallback (int timerId)
{
    if (timerId != 0)
        return;

    if (idle != 0)
    {
        ramp.setCurrentAndTargetValue (0.0f);
        previous = -99.0f;
        updateFrame();
        return;
    }

    const auto blocks = (int) blockCounter();
    const auto value = juce::jmax (clip(), 0.001f);
    if (value != previous)
    {
        ramp.setTargetValue (value);
        unchangedTicks = 0;
    }
    else if (++unchangedTicks > 10 && blocks == previousBlocks)
    {
        ramp.setTargetValue (0.0f);
        unchangedTicks = 0;
    }

    ramp.getNextValue();
    ramp.getNextValue();
    ramp.skip (100);
    previous = value;
    previousBlocks = blocks;
    updateFrame();
}

void ClipMeter::updateFrame()
{
    const auto next = frameForClip (ramp.getCurrentValue());
    if (next != frame)
    {
        frame = next;
        repaint();
    }
}

void ClipMeter::paint (juce::Graphics& g)
{
    drawFrame (g, frames, frame, frameArea (frames, getLocalBounds()));
}
} // namespace meters
