#pragma once

#include "gui/controls/PillSpec.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The MATCH button: a pill with "MATCH" and the trim that MATCH proposes. Only a plain left click
// presses it.
class MatchBox : public juce::Button
{
public:
    explicit MatchBox (const juce::String& name) : juce::Button (name) {}

    void setValueText (const juce::String& text, bool isActive);
    static PillSpec matchPillSpec (const juce::String& text, bool isActive);

    const juce::String& getValueText() const { return valueText; }
    bool isActive() const { return active; }

    void paintButton (juce::Graphics&, bool over, bool down) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    juce::String valueText;
    bool active = false;

    static bool isPlainLeftClick (const juce::MouseEvent& e);
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MatchBox)
};
