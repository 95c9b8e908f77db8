/*
 * Checks that both slider classes turn with the mouse wheel just when the shared setting is on and
 * the event is not inertial. Each case sets the flag through a scope guard, sends one event to a
 * slider and compares its value with the start.
 */
#include "gui/controls/MSlider.h"
#include "gui/controls/WheelSlider.h"

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Puts the old flag back on leaving the scope, so no case leaks its setting into the test of the
// default.
struct WheelFlag
{
    explicit WheelFlag (int value) : saved (wheelScrollingFlag().load()) { wheelScrollingFlag() = value; }
    ~WheelFlag() { wheelScrollingFlag() = saved; }
    int saved;
};

juce::MouseWheelDetails wheel (bool inertial)
{
    juce::MouseWheelDetails w;
    w.deltaX = 0.0f;
    w.deltaY = 0.5f;
    w.isReversed = false;
    w.isSmooth = false;
    w.isInertial = inertial;
    return w;
}

template <typename SliderType>
double afterWheel (SliderType& s, bool inertial)
{
    s.setRange (0.0, 1.0);
    // The middle of the range leaves room both ways, so a turn in either direction changes the
    // value.
    s.setValue (0.5, juce::dontSendNotification);
    s.setSize (60, 60);
    s.mouseWheelMove (guitest::mouseEvent (s, { 30, 30 }, juce::ModifierKeys()), wheel (inertial));
    return s.getValue();
}
} // namespace

TEST (WheelSliders, TurnOnlyForNonInertialEventsWhileTheSettingIsOn)
{
    struct Case
    {
        int setting;
        bool inertial;
        bool turns;
    };
    const Case cases[] = { { 1, false, true }, { 1, true, false }, { 0, false, false }, { 0, true, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.setting) + (c.inertial ? " inertial" : ""));
        WheelFlag flag (c.setting);
        WheelSlider plain;
        MSlider shaped ("knob");
        EXPECT_EQ (afterWheel (plain, c.inertial) != 0.5, c.turns);
        EXPECT_EQ (afterWheel (shaped, c.inertial) != 0.5, c.turns);
    }
}

TEST (WheelSliders, TheSettingDefaultsToOn)
{
    EXPECT_TRUE (wheelScrollingEnabled());
}
