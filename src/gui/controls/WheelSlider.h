#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

// The per-user mouse-wheel flag (0 off, 1 on) that the gear menu toggles.
std::atomic<int>& wheelScrollingFlag();
bool wheelScrollingEnabled();

// True when a wheel event may turn a slider: not a momentum event, and the wheel setting is on.
bool wheelMayTurnSlider (const juce::MouseWheelDetails& wheel);

// A slider that turns with the mouse wheel only while the per-user wheel setting is on.
class WheelSlider : public juce::Slider
{
public:
    using juce::Slider::Slider;

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WheelSlider)
};
