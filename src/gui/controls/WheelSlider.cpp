#include "gui/controls/WheelSlider.h"

namespace
{
std::atomic<int> wheelFlag { 1 };
}

std::atomic<int>& wheelScrollingFlag() { return wheelFlag; }

bool wheelScrollingEnabled() { return wheelScrollingFlag().load() != 0; }

bool wheelMayTurnSlider (const juce::MouseWheelDetails& wheel) { return ! wheel.isInertial && wheelScrollingEnabled(); }

void WheelSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (wheelMayTurnSlider (wheel))
        juce::Slider::mouseWheelMove (e, wheel);
}
