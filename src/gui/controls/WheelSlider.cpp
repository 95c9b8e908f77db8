/*
 * Gates a slider's wheel events on a shared atomic flag, read afresh for every event, so a toggle
 * takes effect at once.
 */
#include "gui/controls/WheelSlider.h"

#include "presets/UserSettings.h"

// The per-user "wheel_on" setting.
std::atomic<int>& wheelScrollingFlag() { return wheelSetting; }

bool wheelScrollingEnabled() { return wheelScrollingFlag().load() != 0; }

bool wheelMayTurnSlider (const juce::MouseWheelDetails& wheel) { return ! wheel.isInertial && wheelScrollingEnabled(); }

void WheelSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A refused event ends here; it is not passed on to the parent component either.
    if (wheelMayTurnSlider (wheel))
        juce::Slider::mouseWheelMove (e, wheel);
}
