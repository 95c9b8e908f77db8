#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Links two sliders so that a drag with the modifier keys held on one moves the other by the
// opposite amount; the sum of the two values stays. An invisible component: it listens to the
// mouse of both sliders and drives the follower from a 100 ms timer while the gesture lasts.
class CrossMovement : public juce::Component, public juce::MultiTimer, public juce::Slider::Listener
{
public:
    static constexpr int stepTimerId = 11;
    static constexpr int stepIntervalMs = 100;

    // Modifier combinations that start a gesture.
    static constexpr int shiftOnly = 1, ctrlOnly = 2, shiftAndCtrl = 6;

    CrossMovement (juce::Slider& sliderA, juce::Slider& sliderB, bool bidirectional);
    ~CrossMovement() override;

    std::function<void (bool)> onActive;
    bool gainMode = false; // the sliders carry linear gains; mirror in dB
    int modifiers = shiftOnly;

    bool isActive() const { return active; }
    const juce::String& getSourceName() const { return sourceName; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void timerCallback (int timerId) override;
    void sliderValueChanged (juce::Slider*) override {}

    static double toDecibels (double gain);

private:
    juce::Slider& sliderA;
    juce::Slider& sliderB;
    bool bidirectional = false;
    bool active = false;
    double lastSource = 0.0;
    double lastFollower = 0.0;
    juce::String sourceName { "empty" };

    bool modifiersMatch (const juce::ModifierKeys& mods) const;
    double readValue (const juce::Slider& s) const;
    void step();
    bool drive (juce::Slider& source, juce::Slider& follower);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CrossMovement)
};
