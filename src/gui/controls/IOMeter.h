#pragma once

#include "gui/controls/MeterStrip.h"

#include <functional>

namespace meters
{
// Level meter of one channel: an LED bar for the RMS level and a peak marker over it.
class IOMeter : public juce::Component, public juce::MultiTimer
{
public:
    static constexpr int tickMs = 40;
    static constexpr float floorDb = -60.0f;

    IOMeter (std::function<float()> levelProvider, std::function<float()> peakProvider);
    ~IOMeter() override;

    void paint (juce::Graphics&) override;
    void timerCallback (int timerId) override;

    // Frame for a level in dB: n frames (a float: the marker uses half the bar's count) and an exponent.
    static int frameForLevel (float levelDb, float frameCount, float exponent);

    int getBarFrame() const { return barFrame; }
    int getPeakFrame() const { return peakFrame; }
    float getShownLevel() const { return levelRamp.getCurrentValue(); }
    float getShownPeak() const { return peakRamp.getCurrentValue(); }
    int getNumBarFrames() const { return barFrames.size(); }
    int getNumPeakFrames() const { return peakFrames.size(); }
    const juce::String& getBarStripName() const { return barFrames.getName(); }

    // Loads the bar of the theme (0 dark, 1 bright at construction, 2 grey); the peak marker is
    // one image for every theme.
    void setTheme (int theme);

    // Drops the shown peak to the floor at once: marker, ramp target and the ramp's steps.
    void dropPeak();

    int idle = 0;

private:
    std::function<float()> level, peak;
    art::LazyFrames barFrames;
    art::Frames peakFrames;
    Ramp levelRamp, peakRamp;
    int barFrame = -1, peakFrame = -1;

    void updateFrames();
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IOMeter)
};
} // namespace meters
