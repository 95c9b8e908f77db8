#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "gui/controls/ButtonLAF.h"
#include "gui/controls/LabelSliderLAF.h"
#include "gui/controls/PillToggleLAF.h"
#include "gui/controls/SliderLAF.h"

#include <functional>

class PluginProcessor;

// The main panel. Placeholder until the panel lands: a plain 1167 x 346 component holding only
// the four limiter components the editor moves into its bottom band, the theme state and the
// placement operations the editor uses for its top bar.
class Z47GUI : public juce::Component
{
public:
    static constexpr int designWidth = 1167, designHeight = 346;

    explicit Z47GUI (PluginProcessor& processor);
    ~Z47GUI() override;

    void paint (juce::Graphics&) override;

    // Placement on the 2334 x 692 grid (top-left corner and size) and the 1167 x 346 grid (centre
    // and size), at the panel's current size.
    void placeKnob (float x, float y, float w, float h, juce::Slider& slider, LAFs::SliderLAF& skin);
    void placeButton (int x, int y, int w, int h, juce::Button& button, LAFs::ButtonLAF& skin, float a = 0.0f,
                      float b = 0.0f, float c = 0.0f, float d = 0.0f);
    void placeCentred (float cx, float cy, float w, float h, juce::Component& component);

    int themeIndex = 1;              // 0 dark, 1 bright, 2 grey
    juce::Image backgroundImage;     // the theme's background picture
    std::function<void()> onThemeChanged;

    PluginProcessor& processor;

private:
    LabelSliderLAF thresholdSkin { " dB", 0 }, releaseSkin { " ms", 1 };
    PillToggleLAF limiterSkin;
    juce::Slider limiterThreshold, limiterRelease;
    juce::Component limiterMeter;
    juce::ToggleButton limiterSwitch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Z47GUI)
};
