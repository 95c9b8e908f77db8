/*
 * Turns a polled gain reduction into one of 180 needle pictures. Each tick feeds the reading to a
 * ramp, maps the ramp's value to a frame and repaints only if the frame changed.
 */
#include "gui/controls/GainReductionMeter.h"

namespace meters
{
GainReductionMeter::GainReductionMeter (std::function<float()> grProvider) : provider (std::move (grProvider))
{
    resetRamp (ramp, 0.01f, 0.0f);
    setNeedleStyle (1);
    startTimer (0, tickMs);
}

GainReductionMeter::~GainReductionMeter() { stopTimer (0); }

void GainReductionMeter::setNeedleStyle (int flag)
{
    frames.set (flag != 0 ? "needle1" : "needle0", needleFrames);
    // The image area comes from the strip's frames, so it is computed again after a strip change.
    resized();
}

int GainReductionMeter::frameForGainReduction (float db)
{
    constexpr float fullScaleDb = 21.8f;
    const juce::NormalisableRange<float> range (0.0f, 1.0f, 0.0f, 1.02f);
    // 10.9 dB is half of full scale; the skew gives 0.5^1.02 = 0.493, and times 179 that is frame
    // 88. Values from 21.8 dB up stay on frame 179.
    const auto x = range.convertTo0to1 (juce::jlimit (0.0f, 1.0f, juce::jmin (db, fullScaleDb) / fullScaleDb));
    return roundHalfAway (179.0 * (double) x);
}

void GainReductionMeter::timerCallback (int timerId)
{
    if (timerId != 0)
        return;

    if (idle != 0)
    {
        ramp.setCurrentAndTargetValue (0.0f);
        if (frame != 0)
        {
            frame = 0;
            repaint();
        }
        // Readings are at least 0.001, so the first one after idle differs from -99 and sets the
        // target.
        previous = -99.0f;
        return;
    }

    const auto value = juce::jmax (provider(), 0.001f);
    if (value != previous)
        ramp.setTargetValue (value);
    ramp.getNextValue();
    ramp.skip (100);
    previous = value;

    const auto next = frameForGainReduction (ramp.getCurrentValue());
    if (next != frame)
    {
        frame = next;
        repaint();
    }
}

void GainReductionMeter::resized()
{
    imageArea = frameArea (frames, getLocalBounds());
}

void GainReductionMeter::paint (juce::Graphics& g)
{
    drawFrame (g, frames, frame, imageArea);
}
} // namespace meters
